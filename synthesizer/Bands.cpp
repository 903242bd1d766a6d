/*
 * Looks up the amateur bands in one constant table, by frequency or by name. Both lookups share
 * FirstWhere, whose result points into that table, so it stays valid for the whole run and is not
 * the caller's to free.
 */
#include "synthesizer/Bands.h"

#include <algorithm>

namespace {

constexpr Band Bands[] = {
    {"160 m", 1800000, 2000000, 1800000},    {"80 m", 3500000, 4000000, 3500000},
    {"60 m", 5351500, 5366500, 5351500},     {"40 m", 7000000, 7300000, 7000000},
    {"30 m", 10100000, 10150000, 10100000},  {"20 m", 14000000, 14350000, 14000000},
    {"17 m", 18068000, 18168000, 18068000},  {"15 m", 21000000, 21450000, 21000000},
    {"12 m", 24890000, 24990000, 24890000},  {"10 m", 28000000, 29700000, 28000000},
    {"6 m", 50000000, 54000000, 50000000},
};

const Band* FirstWhere(auto matches) {
    const auto found = std::find_if(std::begin(Bands), std::end(Bands), matches);
    return found == std::end(Bands) ? nullptr : &*found;
}

}  // namespace

std::span<const Band> AmateurBands() { return Bands; }

// 7300000 Hz still counts as 40 m, 7300001 Hz gives null, and so does NaN.
const Band* BandOf(double hz) {
    return FirstWhere([hz](const Band& band) { return hz >= band.lowestHz && hz <= band.highestHz; });
}

const Band* BandNamed(std::string_view name) {
    return FirstWhere([name](const Band& band) { return band.name == name; });
}
