#pragma once
// The SI570 divider search and its six-register image.
#include <array>
#include <cstdint>
#include <optional>

// SI570 registers 7 to 12, byte k holding register 7 + k.
using RegisterImage = std::array<std::uint8_t, 6>;

// HS_DIV for each 3-bit register code; -1 where the code has no divider.
constexpr std::array<int, 8> HsDivTable = {4, 5, 6, 7, -1, 9, -1, 11};
constexpr double DcoTarget = 5260;  // MHz
constexpr double DcoMin = 4850;     // MHz, inclusive
constexpr double DcoMax = 5670;     // MHz, inclusive
constexpr int N1Limit = 128;
// The crystal assumed when an image is decoded, and the default calibration.
constexpr double NominalCrystal = 114.285;  // MHz
// The crystals an SI570 is built with, both bounds excluded: a crystal
// frequency outside comes from a wrong measurement or a wrong value.
constexpr double CrystalLowMHz = 110;
constexpr double CrystalHighMHz = 120;
constexpr bool InCrystalRange(double crystalMHz) {
    return crystalMHz > CrystalLowMHz && crystalMHz < CrystalHighMHz;
}

// The output frequencies the dividers reach, in MHz: the lowest DCO
// frequency through the largest dividers, the highest through the smallest
// (N1 = 1).
double LowestOutputMHz();
double HighestOutputMHz();

struct Dividers {
    int hsDivCode;  // 0..7
    int n1Code;     // N1 - 1
    double rfreq;   // fDCO / crystal
};

// How the N1 estimate treats small frequencies. The controller raises f to
// at least 1 MHz; the test console divides by f itself, so 0 MHz is a
// division error there.
enum class N1Estimate { AtLeastOneMHz, ExactFrequency };

// Chooses the dividers for f MHz on the given crystal: among the HS_DIV
// codes in order, the lowest DCO frequency inside the DCO window wins.
// Empty when no divider setting reaches f. Throws AppError "Floating point
// division by zero" for f = 0 with ExactFrequency.
std::optional<Dividers> FindDividers(double fMHz, double crystalMHz,
                                     N1Estimate estimate = N1Estimate::AtLeastOneMHz);

RegisterImage PackRegisters(int hsDivCode, int n1Code, double rfreq);

struct DecodedRegisters {
    int hsDivCode;
    int hsDiv;         // -1 for the codes without a divider
    int n1Code;
    int n1;
    double rfreq;
    double frequencyMHz;  // with NominalCrystal
};

DecodedRegisters UnpackRegisters(const RegisterImage& image);
