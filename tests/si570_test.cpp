/*
 * Checks the arithmetic that turns an output frequency into Si570 divider codes, a reference
 * multiplier (RFREQ) and six register bytes, and back again. One table of worked results drives
 * both directions: FindDividers feeds PackRegisters, and UnpackRegisters must recover the same
 * dividers and frequency from the same bytes. The remaining tests pin the edges: the oscillator
 * range, unusable crystals, the alternative N1 estimate and the exact bit positions. The tests
 * share only constant data, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <cmath>

#include "common/AppError.h"
#include "si570/RegisterEngine.h"

namespace {

struct Worked {
    // Output frequency in MHz.
    double f;
    // The divider itself, not its register code; HsDivTable maps code to divider, for example code
    // 7 to 11.
    int hsDiv;
    // Also the real divider; the register holds n1 - 1.
    int n1;
    // Oscillator frequency in MHz, f * hsDiv * n1: 14.0 * 6 * 62 = 5208.
    double dco;
    RegisterImage image;
};

// Worked results on the nominal crystal.
const Worked kWorked[] = {
    {56.32, 11, 8, 4956.16, {0xE1, 0xC2, 0xB5, 0xDD, 0xE2, 0x74}},
    {14.0, 6, 62, 5208.0, {0x4F, 0x42, 0xD9, 0x1F, 0xE2, 0xF8}},
    {10.0, 4, 128, 5120.0, {0x1F, 0xC2, 0xCC, 0xCD, 0xF2, 0x67}},
    {7.0, 11, 68, 5236.0, {0xF0, 0xC2, 0xDD, 0x0B, 0x69, 0xB2}},
    {100.0, 5, 10, 5000.0, {0x22, 0x42, 0xBC, 0x01, 0x1E, 0xB9}},
    {220.0, 4, 6, 5280.0, {0x01, 0x42, 0xE3, 0x34, 0x61, 0xFA}},
    {1000.0, 5, 1, 5000.0, {0x20, 0x02, 0xBC, 0x01, 0x1E, 0xB9}},
    {1417.5, 4, 1, 5670.0, {0x00, 0x03, 0x19, 0xCE, 0x11, 0xF1}},
};

TEST(FindDividers, WorkedTable) {
    for (const auto& w : kWorked) {
        const auto d = FindDividers(w.f, NominalCrystal);
        // Must abort rather than continue, because the lines below dereference the optional.
        ASSERT_TRUE(d) << w.f;
        EXPECT_EQ(HsDivTable[d->hsDivCode], w.hsDiv) << w.f;
        EXPECT_EQ(d->n1Code + 1, w.n1) << w.f;
        EXPECT_NEAR(d->rfreq * NominalCrystal, w.dco, 1e-9) << w.f;
        EXPECT_EQ(PackRegisters(d->hsDivCode, d->n1Code, d->rfreq), w.image) << w.f;
    }
}

TEST(UnpackRegisters, GivesBackTheWorkedFrequencies) {
    for (const auto& w : kWorked) {
        const auto d = UnpackRegisters(w.image);
        EXPECT_EQ(d.hsDiv, w.hsDiv);
        EXPECT_EQ(d.n1, w.n1);
        // 28 fraction bits of RFREQ bound the error to about 4e-11 of f.
        EXPECT_NEAR(d.frequencyMHz, w.f, w.f * 1e-10) << w.f;
    }
}

TEST(UnpackRegisters, FieldsOfTheStartupImage) {
    const auto d = UnpackRegisters({0xE1, 0xC2, 0xB5, 0xDD, 0xE2, 0x74});
    EXPECT_EQ(d.hsDivCode, 7);
    EXPECT_EQ(d.n1Code, 7);
    // One step of RFREQ is 2^-28, about 3.7e-9, so this tolerance catches an error in even the
    // lowest bit.
    EXPECT_NEAR(d.rfreq, 43.3666710406542, 1e-12);
    EXPECT_NEAR(d.frequencyMHz, 56.3199999986496, 1e-12);
}

TEST(UnpackRegisters, CodesWithoutDividerDecodeNegative) {
    for (std::uint8_t code : {4, 6}) {
        // The code sits in the top three bits of the first byte. The shift yields an int, which
        // braces would refuse to narrow without the cast.
        const auto d = UnpackRegisters({static_cast<std::uint8_t>(code << 5), 0xC2, 0xB5, 0, 0, 0});
        EXPECT_EQ(d.hsDiv, -1);
        // The -1 divider carries through the division, so a negative frequency marks an invalid
        // image.
        EXPECT_LT(d.frequencyMHz, 0);
    }
}

TEST(FindDividers, FailureBounds) {
    struct Case {
        double f;
        bool found;
        int hsDiv;
        int n1;
    };
    // The oscillator must lie within 4850 to 5670 MHz, both ends included. 945 * 6 = 5670 just
    // fits; 960 falls in a gap, as 960 * 5 = 4800 is too low and 960 * 6 = 5760 too high.
    const Case cases[] = {
        {3.45, true, 11, 128}, {3.44, false, 0, 0},   {945, true, 6, 1},
        {945.001, false, 0, 0}, {960, false, 0, 0},   {970, true, 5, 1},
        {1134, true, 5, 1},    {1134.001, false, 0, 0}, {1200, false, 0, 0},
        {1212.5, true, 4, 1},  {1417.5, true, 4, 1},  {1418, false, 0, 0},
        {0.5, false, 0, 0},    {1.0, false, 0, 0},    {0, false, 0, 0},
        {-7.1, false, 0, 0},   {NAN, false, 0, 0},
    };
    for (const auto& c : cases) {
        const auto d = FindDividers(c.f, NominalCrystal);
        ASSERT_EQ(d.has_value(), c.found) << c.f;
        if (!c.found) continue;
        EXPECT_EQ(HsDivTable[d->hsDivCode], c.hsDiv) << c.f;
        EXPECT_EQ(d->n1Code + 1, c.n1) << c.f;
    }
}

TEST(FindDividers, CrystalOnlyScalesRfreq) {
    const auto nominal = FindDividers(14.0, NominalCrystal);
    const auto other = FindDividers(14.0, 114.2852);
    ASSERT_TRUE(nominal && other);
    EXPECT_EQ(other->hsDivCode, nominal->hsDivCode);
    EXPECT_EQ(other->n1Code, nominal->n1Code);
    // Dividers depend on the frequency alone; the crystal enters only when 5208 MHz is divided by
    // it.
    EXPECT_DOUBLE_EQ(other->rfreq, 5208.0 / 114.2852);
}

TEST(FindDividers, ACrystalNoRegisterCanHoldReachesNothing) {
    // A settings file can carry any crystal; none of these may reach the chip.
    const double infinity = std::numeric_limits<double>::infinity();
    // With 4.0 even the lowest oscillator frequency needs 4850 / 4 = 1212.5, beyond RFREQ's ten
    // integer bits.
    for (double crystal : {0.0, -114.285, 1e-300, 4.0, std::nan(""), infinity, -infinity}) {
        SCOPED_TRACE(crystal);
        EXPECT_FALSE(FindDividers(14.074, crystal).has_value());
    }
    // The whole oscillator range fits here: 5670 / 5.6 = 1012.5.
    const auto largest = FindDividers(14.074, 5.6);
    ASSERT_TRUE(largest.has_value()) << "an RFREQ just below 1024 still fits";
    EXPECT_GT(largest->rfreq, 860);
}

TEST(FindDividers, ExactEstimateOfTheConsole) {
    // 125 MHz: 4 x 10 and 5 x 8 both give 5000 MHz; the lower code wins.
    auto d = FindDividers(125, NominalCrystal, N1Estimate::ExactFrequency);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->hsDivCode, 0);
    EXPECT_EQ(d->n1Code, 9);
    d = FindDividers(1417, NominalCrystal, N1Estimate::ExactFrequency);
    ASSERT_TRUE(d);
    EXPECT_EQ(HsDivTable[d->hsDivCode], 4);
    EXPECT_EQ(d->n1Code, 0);
    EXPECT_TRUE(FindDividers(3.45, NominalCrystal, N1Estimate::ExactFrequency));
    EXPECT_FALSE(FindDividers(3, NominalCrystal, N1Estimate::ExactFrequency));
    EXPECT_FALSE(FindDividers(-56.32, NominalCrystal, N1Estimate::ExactFrequency));
    // Zero throws in this mode, whereas the default estimate returns no result for it.
    EXPECT_THROW(FindDividers(0, NominalCrystal, N1Estimate::ExactFrequency), AppError);
}

TEST(PackRegisters, FieldsLandInTheirBits) {
    // All-ones fields must fill exactly their bits.
    const RegisterImage image = PackRegisters(7, 127, 1023 + (268435455.0 / 268435456.0));
    EXPECT_EQ(image, (RegisterImage{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(PackRegisters(0, 0, 0), RegisterImage{});
    // N1 code 2 straddles two bytes: its low two bits, 10, become the 0x80. The integer 1 of RFREQ
    // lands at bit 28, giving 0x10, and the smallest fraction in the last bit.
    const RegisterImage one = PackRegisters(1, 2, 1.0 + 1.0 / 268435456.0);
    EXPECT_EQ(one, (RegisterImage{0x20, 0x80, 0x10, 0x00, 0x00, 0x01}));
}

}  // namespace
