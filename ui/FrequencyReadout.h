#pragma once
// A large frequency readout tuned digit by digit: the frequency shown with
// its digits grouped by three below the unit (14.074.000 in MHz reads as
// 14 MHz, 074 kHz, 000 Hz), the digit the operator points at, and the steps
// the operator makes on a digit. The readout only shows; what a step does
// to the frequency is the window logic's to decide (SteppedFrequency).
#include <string>
#include <vector>

#include "ui/Controls.h"

namespace ui {

// How a readout shows a frequency. A place is a power of ten of hertz: the
// digit at place 3 counts kHz.
struct ReadoutFormat {
    // The unit: 0 Hz, 3 kHz, 6 MHz.
    int unitPlace = 6;
    // Digits shown below the unit: 6 in MHz reaches the hertz, 7 the tenth.
    int decimals = 6;
    // The highest place shown however small the frequency, left blank above
    // its first digit, so that the digits keep their places while tuning.
    int highestPlace = 0;

    int lowestPlace() const { return unitPlace - decimals; }
};

// One character cell of the readout.
struct ReadoutCell {
    enum class Kind {
        Digit,      // a digit of the frequency; `shown` is it
        Blank,      // a place above the frequency's first digit
        Point,      // after the unit's ones
        GroupMark,  // between groups of three below the unit
        Other,      // a sign, or the letters of a frequency that is no number
    };
    Kind kind;
    char shown;     // what the cell shows: a digit, '.', '-', a letter, or ' '
    int place = 0;  // a digit's or blank's place
    bool HasPlace() const { return kind == Kind::Digit || kind == Kind::Blank; }
    bool operator==(const ReadoutCell&) const = default;
};

// The readout's cells for a frequency in hertz, rounded to the lowest place
// shown, from the highest place shown down to the lowest.
std::vector<ReadoutCell> ReadoutCells(double hz, const ReadoutFormat& format);
// The cells' characters: "14.074.000".
std::string ReadoutText(const std::vector<ReadoutCell>& cells);
// The shown frequency as a person says it, with its unit and without the
// marks between groups or trailing zeros: "14.074 MHz".
std::string SpokenReadout(const std::vector<ReadoutCell>& cells, int unitPlace);
// A place's step as a person says it: "1 kHz", "10 MHz", "0.1 Hz".
std::string PlaceStepText(int place);

// The operator's step of one digit: `count` steps of its place, up when
// positive.
struct DigitStep {
    int place;
    int count;
    bool operator==(const DigitStep&) const = default;
};

// `hz` moved by `stepHz` (below 0: down); snapping to the grid of the
// step's multiples, onto the next one in that direction. No lower limit.
double SteppedBy(double hz, double stepHz, bool snapToGrid);

// The frequency after a digit step, never below 0 Hz. Snapping to the grid
// of the step's place, the first step ends on the grid: the kHz digit
// stepped up from 14.074.532 gives 14.075.000, down 14.074.000.
double SteppedFrequency(double hz, DigitStep step, bool snapToGrid);

class FrequencyReadout : public Control {
public:
    FrequencyReadout(Dispatcher& d, std::string name, ReadoutFormat format = {});

    double frequency() const { return frequency_; }
    // Program change: what the synthesizer is on, or will be sent. Raises
    // no event.
    void setFrequency(double hz);
    const ReadoutFormat& format() const { return format_; }
    void setFormat(ReadoutFormat format);

    std::vector<ReadoutCell> cells() const { return ReadoutCells(frequency_, format_); }
    std::string text() const { return ReadoutText(cells()); }
    std::string spokenValue() const { return SpokenReadout(cells(), format_.unitPlace); }
    // "step 1 kHz": the chosen digit's step.
    std::string spokenStep() const { return "step " + PlaceStepText(chosenPlace_); }

    // The places of the digits shown now, blanks included.
    int highestShownPlace() const;
    int lowestShownPlace() const { return format_.lowestPlace(); }
    // The digit the operator points at, the one Up and Down step: the one
    // chosen, or the nearest shown while the frequency does not reach it.
    int chosenPlace() const;

    // Operator actions. A place chosen is kept within the shown ones.
    void choosePlace(int place);
    // Left is one place up, Right one down.
    void moveChoice(int places);
    // Chooses the place, then raises onStep.
    void stepDigit(int place, int count);
    void stepChosenDigit(int count) { stepDigit(chosenPlace_, count); }

    Event<DigitStep> onStep;

private:
    int ShownPlace(int place) const;

    double frequency_ = 0;
    ReadoutFormat format_;
    int chosenPlace_ = 3;
};

}  // namespace ui
