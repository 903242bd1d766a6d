// The SI570 divider search and its six-register image.
#include "si570/RegisterEngine.h"

#include <algorithm>
#include <cmath>

#include "common/AppError.h"

namespace {

constexpr double UnusableDco = 1e100;
constexpr double TwoPow28 = 268435456.0;
constexpr double RfreqLimit = 1024;  // RFREQ's integer part has ten bits

// N1 for one HS_DIV: 1 or the even number nearest to the DCO target.
int EstimateN1(double divisor, int hsDiv) {
    const double n = DcoTarget / divisor / hsDiv;
    if (!(n >= 1.5)) return 1;  // also for NaN
    // Capping n / 2 at 64 caps N1 at its limit of 128.
    return 2 * static_cast<int>(std::min(std::nearbyint(n / 2), N1Limit / 2.0));
}

int LargestHsDiv() { return *std::max_element(HsDivTable.begin(), HsDivTable.end()); }

}  // namespace

double LowestOutputMHz() { return DcoMin / (LargestHsDiv() * N1Limit); }

double HighestOutputMHz() {
    int smallest = LargestHsDiv();
    for (int hsDiv : HsDivTable)
        if (hsDiv > 0) smallest = std::min(smallest, hsDiv);  // the codes without a divider aside
    return DcoMax / smallest;
}

std::optional<Dividers> FindDividers(double fMHz, double crystalMHz, N1Estimate estimate) {
    double divisor = std::max(fMHz, 1.0);
    if (estimate == N1Estimate::ExactFrequency) {
        if (fMHz == 0) throw AppError(DivisionByZeroMessage);
        divisor = fMHz;
    }
    std::optional<Dividers> best;
    double bestDco = UnusableDco;
    for (int code = 0; code < static_cast<int>(HsDivTable.size()); ++code) {
        const int hsDiv = HsDivTable[code];
        if (hsDiv < 0) continue;  // no divider: its DCO is the unusable marker
        const int n1 = EstimateN1(divisor, hsDiv);
        const double dco = fMHz * n1 * hsDiv;
        const double rfreq = dco / crystalMHz;
        // A crystal of 0, below 0 or not finite gives an RFREQ the registers
        // cannot hold: such a setting reaches no frequency.
        if (!(rfreq > 0 && rfreq < RfreqLimit)) continue;
        if (dco >= DcoMin && dco <= DcoMax && dco < bestDco) {
            bestDco = dco;
            best = Dividers{code, n1 - 1, rfreq};
        }
    }
    return best;
}

RegisterImage PackRegisters(int hsDivCode, int n1Code, double rfreq) {
    const auto integer = static_cast<std::uint32_t>(std::trunc(rfreq)) & 0x3FF;
    const auto fraction =
        static_cast<std::uint32_t>(std::nearbyint((rfreq - std::trunc(rfreq)) * TwoPow28));
    return {
        static_cast<std::uint8_t>(hsDivCode * 32 + n1Code / 4),
        static_cast<std::uint8_t>((n1Code % 4) * 64 + integer / 16),
        static_cast<std::uint8_t>((integer % 16) * 16 + (fraction >> 24)),
        static_cast<std::uint8_t>(fraction >> 16),
        static_cast<std::uint8_t>(fraction >> 8),
        static_cast<std::uint8_t>(fraction),
    };
}

DecodedRegisters UnpackRegisters(const RegisterImage& b) {
    DecodedRegisters d{};
    d.hsDivCode = b[0] / 32;
    d.hsDiv = HsDivTable[d.hsDivCode];
    d.n1Code = (b[0] % 32) * 4 + b[1] / 64;
    d.n1 = d.n1Code + 1;
    const int integer = (b[1] % 64) * 16 + b[2] / 16;
    const double fraction = (b[2] % 16) * 16777216.0 + b[3] * 65536.0 + b[4] * 256.0 + b[5];
    d.rfreq = integer + fraction / TwoPow28;
    d.frequencyMHz = NominalCrystal * d.rfreq / (d.hsDiv * d.n1);
    return d;
}
