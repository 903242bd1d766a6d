// Any settings file loads without a crash, every line it ignores is listed
// as the file gives it, and every value it loads is one the programs can
// use; saved, the settings load back to the same values with nothing ignored.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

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

std::vector<std::string> LinesOf(const std::string& file) {
    std::vector<std::string> lines;
    std::istringstream text(file);
    for (std::string line; std::getline(text, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool Declared(const std::string& key) {
    for (const Setting& setting : AllSettings())
        if (key == setting.key) return true;
    return false;
}

// Neither blank nor a declared key's.
bool OfNoSetting(const std::string& line) {
    if (line.find_first_not_of(" \t") == std::string::npos) return false;
    const auto equals = line.find('=');
    return equals == std::string::npos || !Declared(line.substr(0, equals));
}

// Every line of no setting is listed, and every line listed is one of the
// file's, with its key when it has one.
bool ListedAsGiven(const std::vector<std::string>& lines,
                   const std::vector<IgnoredSetting>& ignored) {
    for (const IgnoredSetting& entry : ignored) {
        const std::string line = entry.key.empty() ? entry.text : entry.key + "=" + entry.text;
        if (std::find(lines.begin(), lines.end(), line) == lines.end()) return false;
    }
    const auto unknown = [](const IgnoredSetting& entry) { return !Declared(entry.key); };
    return std::count_if(ignored.begin(), ignored.end(), unknown) ==
           std::count_if(lines.begin(), lines.end(), OfNoSetting);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream file(text);
    SharedState loaded;
    if (!ListedAsGiven(LinesOf(text), ReadSettings(file, loaded))) __builtin_trap();
    if (!Usable(loaded)) __builtin_trap();

    const std::string saved = SettingsText(loaded);
    std::istringstream again(saved);
    SharedState reloaded;
    if (!ReadSettings(again, reloaded).empty()) __builtin_trap();
    // The same values: the same text, as the file keeps 15 digits.
    if (SettingsText(reloaded) != saved) __builtin_trap();
    return 0;
}
