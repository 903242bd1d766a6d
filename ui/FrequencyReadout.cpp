#include "ui/FrequencyReadout.h"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <optional>
#include <stdexcept>

#include "common/NumberText.h"

namespace ui {

namespace {

const char* UnitName(int unitPlace) {
    switch (unitPlace) {
    case 0: return "Hz";
    case 3: return "kHz";
    case 6: return "MHz";
    default: throw std::invalid_argument("a readout's unit is Hz, kHz or MHz");
    }
}

// Exact for the places above the hertz a frequency has.
long double PowerOfTen(int exponent) { return std::pow(10.0L, exponent); }

// The magnitude as a count of the lowest place, in decimal digits, without
// leading zeros.
std::string DigitsAt(double magnitude, int lowestPlace) {
    // Below the hertz the decimal expansion of the double itself is rounded,
    // so that no scaling error shows in the last digit.
    const int decimals = std::max(0, -lowestPlace);
    const double scaled =
        lowestPlace > 0 ? static_cast<double>(magnitude / PowerOfTen(lowestPlace)) : magnitude;
    // Room for the 309 integer digits of the largest double; to_chars,
    // unlike printf, writes the point whatever the locale says.
    std::string digits(312 + static_cast<std::size_t>(decimals), '\0');
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), scaled,
                                       std::chars_format::fixed, decimals);
    digits.resize(static_cast<std::size_t>(written.ptr - digits.data()));
    std::erase(digits, '.');
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    return digits;
}

// The mark that follows the digit at a place, if one does.
std::optional<ReadoutCell::Kind> MarkAfter(int place, const ReadoutFormat& format) {
    if (place <= format.lowestPlace()) return std::nullopt;
    if (place == format.unitPlace) return ReadoutCell::Kind::Point;
    if (place < format.unitPlace && (format.unitPlace - place) % 3 == 0)
        return ReadoutCell::Kind::GroupMark;
    return std::nullopt;
}

}  // namespace

std::vector<ReadoutCell> ReadoutCells(double hz, const ReadoutFormat& format) {
    std::vector<ReadoutCell> cells;
    if (!std::isfinite(hz)) {
        for (const char c : FormatNumber(hz)) cells.push_back({ReadoutCell::Kind::Other, c});
        return cells;
    }
    const int lowest = format.lowestPlace();
    const std::string digits = DigitsAt(std::fabs(hz), lowest);
    const int leading = lowest + static_cast<int>(digits.size()) - 1;
    const int highest = std::max({format.highestPlace, format.unitPlace, leading});
    const bool negative = hz < 0 && digits != "0";
    for (int place = highest; place >= lowest; --place) {
        if (place > leading && place > format.unitPlace) {
            cells.push_back({ReadoutCell::Kind::Blank, ' ', place});
            continue;
        }
        if (negative && (cells.empty() || cells.back().kind == ReadoutCell::Kind::Blank))
            cells.push_back({ReadoutCell::Kind::Other, '-'});
        const int index = place - lowest;
        const char digit =
            index < static_cast<int>(digits.size()) ? digits[digits.size() - 1 - index] : '0';
        cells.push_back({ReadoutCell::Kind::Digit, digit, place});
        if (const auto mark = MarkAfter(place, format)) cells.push_back({*mark, '.'});
    }
    return cells;
}

std::string ReadoutText(const std::vector<ReadoutCell>& cells) {
    std::string text;
    for (const ReadoutCell& cell : cells) text += cell.shown;
    return text;
}

std::string SpokenReadout(const std::vector<ReadoutCell>& cells, int unitPlace) {
    std::string number;
    for (const ReadoutCell& cell : cells)
        if (cell.kind != ReadoutCell::Kind::Blank && cell.kind != ReadoutCell::Kind::GroupMark)
            number += cell.shown;
    if (number.find('.') != std::string::npos) {
        number.erase(number.find_last_not_of('0') + 1);
        if (number.back() == '.') number.pop_back();
    }
    return number + " " + UnitName(unitPlace);
}

std::string PlaceStepText(int place) {
    const int unit = place >= 6 ? 6 : place >= 3 ? 3 : 0;
    return FormatNumber(static_cast<double>(PowerOfTen(place - unit))) + " " + UnitName(unit);
}

double SteppedBy(double hz, double stepHz, bool snapToGrid) {
    const long double step = stepHz;
    if (!snapToGrid || step == 0) return static_cast<double>(hz + step);
    const long double size = std::fabs(step);
    // A step below the hertz that divides it (a tenth) counts by how many
    // make a hertz, so that a frequency on its grid counts exactly.
    const long double perHz = size < 1 ? std::round(1 / size) : 0;
    const bool divides = perHz > 0 && std::fabs(perHz * size - 1) < 1e-12L;
    const long double steps = divides ? hz * perHz : hz / size;
    const long double grid = step > 0 ? std::floor(steps) + 1 : std::ceil(steps) - 1;
    return static_cast<double>(divides ? grid / perHz : grid * size);
}

double SteppedFrequency(double hz, DigitStep step, bool snapToGrid) {
    const double size = static_cast<double>(PowerOfTen(step.place));
    double result = hz;
    for (int i = 0; i < std::abs(step.count); ++i)
        result = SteppedBy(result, step.count > 0 ? size : -size, snapToGrid);
    // A frequency that is no number steps to 0 Hz, as one below it does.
    return result >= 0 ? result : 0;
}

// --- FrequencyReadout --------------------------------------------------------

FrequencyReadout::FrequencyReadout(Dispatcher& d, std::string name, ReadoutFormat format)
    : Control(d, std::move(name)), format_(format) {
    UnitName(format_.unitPlace);
}

void FrequencyReadout::setFrequency(double hz) {
    if (frequency_ == hz) return;
    frequency_ = hz;
    notify();
}

void FrequencyReadout::setFormat(ReadoutFormat format) {
    UnitName(format.unitPlace);
    format_ = format;
    notify();
}

int FrequencyReadout::highestShownPlace() const {
    for (const ReadoutCell& cell : cells())
        if (cell.HasPlace()) return cell.place;
    return format_.unitPlace;
}

int FrequencyReadout::chosenPlace() const { return ShownPlace(chosenPlace_); }

int FrequencyReadout::ShownPlace(int place) const {
    return std::clamp(place, lowestShownPlace(), std::max(lowestShownPlace(), highestShownPlace()));
}

void FrequencyReadout::choosePlace(int place) {
    operate([&] {
        const int shown = ShownPlace(place);
        if (shown == chosenPlace_) return;
        chosenPlace_ = shown;
        notify();
    });
}

void FrequencyReadout::moveChoice(int places) { choosePlace(chosenPlace() + places); }

void FrequencyReadout::stepDigit(int place, int count) {
    operate([&] {
        choosePlace(place);
        onStep(DigitStep{chosenPlace(), count});
    });
}

}  // namespace ui
