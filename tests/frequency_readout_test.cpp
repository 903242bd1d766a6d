// The frequency readout's model without Qt: how a frequency is shown and
// said, the digit the operator points at, and what a digit step makes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/AppError.h"
#include "support/FakePlatform.h"
#include "ui/FrequencyReadout.h"

namespace {

using Kind = ui::ReadoutCell::Kind;

// unitPlace is the unit's power of ten in hertz: 6 for MHz, 3 for kHz, 0 for Hz. The lowest place
// shown is unitPlace minus decimals, so 6 and 6 end at single hertz, 6 and 7 at tenths (place -1),
// and 6 and 3 at whole kHz (place 3).
constexpr ui::ReadoutFormat InMHz{.unitPlace = 6, .decimals = 6};
constexpr ui::ReadoutFormat InMHzToTenths{.unitPlace = 6, .decimals = 7};
constexpr ui::ReadoutFormat InMHzToKHz{.unitPlace = 6, .decimals = 3};
constexpr ui::ReadoutFormat InKHz{.unitPlace = 3, .decimals = 3};
constexpr ui::ReadoutFormat InHz{.unitPlace = 0, .decimals = 0};
constexpr ui::ReadoutFormat InHzToHundredths{.unitPlace = 0, .decimals = 2};
// highestPlace pads a low frequency with blanks up to that place: 7050000 Hz gets two blanks,
// places 8 and 7, before its 7.
constexpr ui::ReadoutFormat InMHzFrom100MHz{.unitPlace = 6, .decimals = 6, .highestPlace = 8};

// The drawn text keeps blanks, group marks and trailing zeros; the spoken one drops them and adds
// the unit.
struct Shown {
    double hz;
    ui::ReadoutFormat format;
    const char* text;    // as drawn
    const char* spoken;  // as a screen reader says it
};

// Rounding happens at the lowest place shown: 14074532 Hz to whole kHz is 14.075, and -0.2 Hz
// rounds to a zero that must lose its sign. Above the unit there are no group marks, so 1.2e9 Hz
// reads 1200 and not 1.200.
const Shown ShownCases[] = {
    {0, InMHz, "0.000.000", "0 MHz"},
    {1, InMHz, "0.000.001", "0.000001 MHz"},
    {999, InMHz, "0.000.999", "0.000999 MHz"},
    {1000, InMHz, "0.001.000", "0.001 MHz"},
    {14074000, InMHz, "14.074.000", "14.074 MHz"},
    {160e6, InMHz, "160.000.000", "160 MHz"},
    {1.2e9, InMHz, "1200.000.000", "1200 MHz"},
    {14074000.4, InMHz, "14.074.000", "14.074 MHz"},    // rounded to the hertz shown
    {14074000.6, InMHz, "14.074.001", "14.074001 MHz"},
    {7050012.5, InMHzToTenths, "7.050.012.5", "7.0500125 MHz"},
    {14074532, InMHzToKHz, "14.075", "14.075 MHz"},
    {14074000, InKHz, "14074.000", "14074 kHz"},
    {14074000, InHz, "14074000", "14074000 Hz"},
    {14074000.25, InHzToHundredths, "14074000.25", "14074000.25 Hz"},
    {0.5, InHzToHundredths, "0.50", "0.5 Hz"},
    {7050000, InMHzFrom100MHz, "  7.050.000", "7.05 MHz"},
    {160e6, InMHzFrom100MHz, "160.000.000", "160 MHz"},
    {-1500, InMHz, "-0.001.500", "-0.0015 MHz"},
    {-0.2, InMHz, "0.000.000", "0 MHz"},  // no sign on a zero
    {std::numeric_limits<double>::infinity(), InMHz, "INF", "INF MHz"},
};

TEST(ReadoutFormatting, GroupsOfThreeBelowTheUnit) {
    for (const Shown& c : ShownCases) {
        SCOPED_TRACE(c.text);
        // Both texts are made from the same cells, and SpokenReadout does not get the frequency at
        // all. What is said therefore carries the rounding that is drawn.
        const std::vector<ui::ReadoutCell> cells = ui::ReadoutCells(c.hz, c.format);
        EXPECT_EQ(ui::ReadoutText(cells), c.text);
        EXPECT_EQ(ui::SpokenReadout(cells, c.format.unitPlace), c.spoken);
    }
}

// Each digit knows its place, counted in hertz from the unit's point; the
// marks have none.
TEST(ReadoutFormatting, EveryDigitHasItsPlace) {
    const std::vector<ui::ReadoutCell> cells = ui::ReadoutCells(7050013, InMHzFrom100MHz);
    struct Expected {
        Kind kind;
        char shown;
        int place = 0;  // for a digit or a blank
    };
    // 7050013 Hz with highestPlace 8 gives nine cells with a place, 8 down to 0, and two marks:
    // the unit's point after place 6 and a group mark after place 3, eleven cells in all.
    const Expected expected[] = {
        {Kind::Blank, ' ', 8},      {Kind::Blank, ' ', 7},  {Kind::Digit, '7', 6},
        {Kind::Point, '.', 0},      {Kind::Digit, '0', 5},  {Kind::Digit, '5', 4},
        {Kind::Digit, '0', 3},      {Kind::GroupMark, '.'}, {Kind::Digit, '0', 2},
        {Kind::Digit, '1', 1},      {Kind::Digit, '3', 0},
    };
    // This has to stop the test on a mismatch, because the loop uses the index of a cell to read
    // the expected table.
    ASSERT_EQ(cells.size(), std::size(expected));
    for (std::size_t i = 0; i < cells.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cells[i].kind, expected[i].kind);
        EXPECT_EQ(cells[i].shown, expected[i].shown);
        EXPECT_EQ(cells[i].HasPlace(),
                  expected[i].kind == Kind::Digit || expected[i].kind == Kind::Blank);
        // The place of a mark is not compared; the zeros the table holds for marks only fill the
        // field.
        if (cells[i].HasPlace()) {
            EXPECT_EQ(cells[i].place, expected[i].place);
        }
    }
}

TEST(ReadoutFormatting, APlaceStepInTheLargestUnitItFills) {
    // The unit changes at places 3 and 6 and no further, so place 9 is 1000 MHz. A place below 0
    // is a decimal of one hertz.
    const std::pair<int, const char*> cases[] = {
        {-1, "0.1 Hz"}, {0, "1 Hz"}, {2, "100 Hz"}, {3, "1 kHz"},
        {5, "100 kHz"}, {6, "1 MHz"}, {8, "100 MHz"}, {9, "1000 MHz"},
    };
    for (const auto& [place, text] : cases) EXPECT_EQ(ui::PlaceStepText(place), text) << place;
}

TEST(DigitSteps, ByThePlaceOrToItsGrid) {
    struct Case {
        double hz;
        ui::DigitStep step;
        bool snap;
        double expected;
    };
    // Without snapping, count times ten to the place is added: 7050000 + 3 x 1000000 = 10050000.
    // With snapping, the first step only reaches the next multiple in its direction and the others
    // are whole steps: 14074532 by -2 at place 3 goes to 14074000, then 14073000. 14074000.3
    // counts as on the tenths grid although a double cannot hold it exactly, so it must go a whole
    // step up to .4.
    const Case cases[] = {
        {14074532, {3, 1}, true, 14075000},
        {14074532, {3, -1}, true, 14074000},
        {14074532, {3, -2}, true, 14073000},
        {14074532, {3, 1}, false, 14075532},
        {14074532, {3, -1}, false, 14073532},
        {14074000, {3, 1}, true, 14075000},  // on the grid: a whole step
        {14074000, {3, -1}, true, 14073000},
        {14074532, {0, 1}, true, 14074533},
        {7050000, {6, 3}, false, 10050000},
        {14074000.3, {-1, 1}, true, 14074000.4},
        {14074000.3, {-1, 1}, false, 14074000.4},
        {14074000.35, {-1, -1}, true, 14074000.3},
        {500, {3, -1}, false, 0},  // never below 0 Hz
        {500, {3, -1}, true, 0},
        {std::nan(""), {3, 1}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hz) + " by " + std::to_string(c.step.count) + " at 10^" +
                     std::to_string(c.step.place) + (c.snap ? " snapped" : ""));
        // The tolerance of a few units in the last place is needed for the rows in tenths of a
        // hertz, which have no exact binary form.
        EXPECT_DOUBLE_EQ(ui::SteppedFrequency(c.hz, c.step, c.snap), c.expected);
    }
}

// The listener here only records, so the frequency stays at 14074000 Hz until a test sets it. The
// members are declared in the order they depend on each other: the dispatcher takes the platform,
// the readout takes the dispatcher.
class ReadoutModel : public ::testing::Test {
protected:
    FakePlatform platform;
    ui::Dispatcher dispatcher{platform, "test"};
    ui::FrequencyReadout readout{dispatcher, "frequencyReadout", InMHzFrom100MHz};
    std::vector<ui::DigitStep> steps;

    void SetUp() override {
        readout.setFrequency(14074000);
        readout.onStep.add([this](ui::DigitStep step) { steps.push_back(step); });
    }
};

TEST_F(ReadoutModel, AStepChoosesItsDigitAndTellsThePlaceAndCount) {
    // No place has been chosen yet, so this is the choice a new readout starts with.
    EXPECT_EQ(readout.chosenPlace(), 3);
    EXPECT_EQ(readout.spokenStep(), "step 1 kHz");
    readout.stepDigit(6, -2);
    // stepDigit(6, -2) has made place 6 the chosen one, so this step is told as {6, 1} and not as
    // {3, 1}.
    readout.stepChosenDigit(1);
    EXPECT_EQ(steps, (std::vector<ui::DigitStep>{{6, -2}, {6, 1}}));
    EXPECT_EQ(readout.chosenPlace(), 6);
    EXPECT_EQ(readout.spokenStep(), "step 1 MHz");
    EXPECT_EQ(readout.frequency(), 14074000) << "the logic tunes; the readout only tells";
}

// The choice stays on the places shown: the blanks above the frequency
// count, nothing beyond them.
TEST_F(ReadoutModel, TheChoiceStaysOnTheShownPlaces) {
    struct Case {
        int move;  // by Left (+1) and Right (-1); 0: choose place `to`
        int to;
        int chosen;
    };
    // The rows run on one model, each from the choice the row before left: 3 moves to 4, 8 is
    // chosen, a further Left stays at 8, 12 is held to 8 and -3 to 0, Right stays at 0, Left goes
    // to 1.
    const Case cases[] = {
        {+1, 0, 4}, {0, 8, 8}, {+1, 0, 8}, {0, 12, 8}, {0, -3, 0}, {-1, 0, 0}, {+1, 0, 1},
    };
    for (const Case& c : cases) {
        if (c.move != 0)
            readout.moveChoice(c.move);
        else
            readout.choosePlace(c.to);
        EXPECT_EQ(readout.chosenPlace(), c.chosen) << c.move << " " << c.to;
    }
    EXPECT_EQ(readout.highestShownPlace(), 8);
    EXPECT_EQ(readout.lowestShownPlace(), 0);
}

// Without blank places, a digit the frequency no longer reaches is not
// stepped unseen: the nearest shown one is, until the frequency is back.
TEST_F(ReadoutModel, AChosenDigitTheFrequencyLeaves) {
    // This format has no highestPlace, so the highest place shown follows the frequency: 7 at
    // 14.074 MHz, 6 at 7.05 MHz.
    ui::FrequencyReadout tight(dispatcher, "tightReadout", InMHz);
    tight.setFrequency(14074000);
    tight.choosePlace(7);
    tight.setFrequency(7050000);
    EXPECT_EQ(tight.chosenPlace(), 6);
    tight.setFrequency(21000000);
    // The wish for place 7 was kept while 6 stood in for it; had the model overwritten it, 6 would
    // remain here.
    EXPECT_EQ(tight.chosenPlace(), 7);
}

TEST_F(ReadoutModel, ViewsHearOfRealChangesOnly) {
    int changes = 0;
    readout.changed.add([&] { ++changes; });
    // Both calls repeat what the model already holds, the frequency from SetUp and the starting
    // choice, and must not notify.
    readout.setFrequency(14074000);
    readout.choosePlace(3);
    EXPECT_EQ(changes, 0);
    readout.setFrequency(7000000);
    readout.choosePlace(4);
    // The new format has no blank places, so the text below starts with the 7 and not with two
    // blanks.
    readout.setFormat(InMHz);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(readout.text(), "7.000.000");
    EXPECT_EQ(readout.spokenValue(), "7 MHz");
}

TEST_F(ReadoutModel, ADisabledReadoutTakesNoAction) {
    readout.setEnabled(false);
    readout.stepDigit(6, 1);
    readout.choosePlace(5);
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(readout.chosenPlace(), 3);
}

// A step is an operator action: what its handler cannot do is shown.
TEST_F(ReadoutModel, AStepsErrorReachesTheErrorBox) {
    // This handler runs after the recording one from SetUp. Its AppError must not leave stepDigit:
    // it ends up in the platform's errors.
    readout.onStep.add([](ui::DigitStep) { throw AppError("cannot tune"); });
    readout.stepDigit(3, 1);
    EXPECT_EQ(platform.errors, (std::vector<std::string>{"cannot tune"}));
}

TEST_F(ReadoutModel, OnlyHzKHzOrMHz) {
    EXPECT_THROW(ui::FrequencyReadout(dispatcher, "oddReadout", {.unitPlace = 4}),
                 std::invalid_argument);
    // The format has to be checked before it is stored, so that the refused one leaves the old
    // format in use.
    EXPECT_THROW(readout.setFormat({.unitPlace = 9}), std::invalid_argument);
    EXPECT_EQ(readout.format().unitPlace, InMHzFrom100MHz.unitPlace);
}

}  // namespace
