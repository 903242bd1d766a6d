// Any settings file loads without a crash, and every value it loads is one
// the programs can use; saved, the settings load back to the same values
// with nothing ignored.
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>

#include "synthesizer/Settings.h"

namespace {

// What the programs can use, written out apart from the loader's own rules.
bool Usable(const SharedState& s) {
    for (double value : {s.frequency, s.multiplier, s.offsetMHz, s.wheelStep, s.factoryStartupMHz,
                         s.userIncrement, s.fskShift, s.crystalMHz})
        if (!std::isfinite(value)) return false;
    return s.unit >= 0 && s.unit <= 2 && s.multiplier > 0 && s.factoryStartupMHz > 0 &&
           s.crystalMHz > 110 && s.crystalMHz < 120 && s.rigControlPort >= 0 &&
           s.rigControlPort <= 65535;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream file(std::string(reinterpret_cast<const char*>(data), size));
    SharedState loaded;
    ReadSettings(file, loaded);
    if (!Usable(loaded)) __builtin_trap();

    const std::string saved = SettingsText(loaded);
    std::istringstream again(saved);
    SharedState reloaded;
    if (!ReadSettings(again, reloaded).empty()) __builtin_trap();
    // The same values: the same text, as the file keeps 15 digits.
    if (SettingsText(reloaded) != saved) __builtin_trap();
    return 0;
}
