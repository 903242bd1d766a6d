#include "controller/SettingsFile.h"

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <sstream>

#include "common/FileText.h"
#include "common/NumberText.h"
#include "controller/SettingsReaders.h"

namespace {

constexpr int UnitCount = 3;
constexpr int MaxPort = 65535;
// A longer value text is cut short in the warning line.
constexpr std::size_t ShownTextLength = 40;

// The value as the file keeps it, in 15 digits. A value is judged by that,
// so that what is loaded saves and loads back: 119.99999999999999 is kept
// as 120.
double AsSaved(double value) {
    double saved = value;
    TryReadNumber(FormatSettingsFloat(value), saved);
    return saved;
}

// The forward-only scan of the file, taking each value that its setting can
// use and listing the others.
class KeyReader {
public:
    explicit KeyReader(std::istream& file) : file_(file) {}

    // The value text of `key`, searched from where the last search stopped.
    std::optional<std::string> Next(const std::string& key) {
        std::string text;
        if (!FindKeyValue(file_, key + "=", text)) return std::nullopt;
        return text;
    }

    // `usable` (null: any number) says whether the value can be used, `why`
    // what it asks; `unit` follows the kept value in the list.
    void Float(const std::string& key, double& setting, const char* unit,
               bool (*usable)(double) = nullptr, const std::string& why = {}) {
        const auto text = Next(key);
        if (!text) return;
        double value = 0;
        if (!TryReadNumber(*text, value))
            Ignore(key, *text, "not a number", FormatNumber(setting) + unit);
        else if (usable && !usable(AsSaved(value)))
            Ignore(key, *text, why, FormatNumber(setting) + unit);
        else
            setting = value;
    }

    template <typename Setting>
    void Integer(const std::string& key, Setting& setting, bool (*usable)(int) = nullptr,
                 const std::string& why = {}) {
        const auto text = Next(key);
        if (!text) return;
        int value = 0;
        if (!ReadIntegerText(*text, value))
            Ignore(key, *text, "not a whole number", std::to_string(setting));
        else if (usable && !usable(value))
            Ignore(key, *text, why, std::to_string(setting));
        else
            setting = static_cast<Setting>(value);  // an address keeps its low 8 bits
    }

    std::vector<IgnoredSetting> Ignored() && { return std::move(ignored_); }

private:
    void Ignore(const std::string& key, const std::string& text, const std::string& reason,
                const std::string& kept) {
        ignored_.push_back({key, text, reason, kept});
    }

    std::istream& file_;
    std::vector<IgnoredSetting> ignored_;
};

std::string CrystalRule() {
    return "the crystal must lie between " + FormatNumber(CrystalLowMHz) + " and " +
           FormatNumber(CrystalHighMHz) + " MHz";
}

// The value text as a warning shows it: one short line.
std::string ShownText(const std::string& text) {
    std::string shown = text.substr(0, ShownTextLength);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < ' ' || c == '\x7f') c = '?';
    return text.size() > ShownTextLength ? shown + "..." : shown;
}

}  // namespace

std::string SettingsText(const SharedState& s) {
    const auto line = [](const char* key, const std::string& value) {
        return std::string(key) + value + "\r\n";
    };
    return line("Frequency=", FormatSettingsFloat(s.frequency)) +
           line("Unit=", std::to_string(s.unit)) +
           line("Multiplier=", FormatSettingsFloat(s.multiplier)) +
           line("Offset=", FormatSettingsFloat(s.offsetMHz)) +
           line("Increment=", FormatSettingsFloat(s.wheelStep)) +
           line("I2CAddress=", std::to_string(s.i2cAddress)) +
           line("F_Startup=", FormatSettingsFloat(s.factoryStartupMHz)) +
           line("MemoryOn=", std::to_string(s.startupMemory)) +
           line("UserInc=", FormatSettingsFloat(s.userIncrement)) +
           line("FSK-Shift=", FormatSettingsFloat(s.fskShift)) +
           line("fcryst=", FormatSettingsFloat(s.crystalMHz)) +
           // Added after the eleven lines; their keys hold none of the
           // others, as the reader finds a key anywhere in a line.
           line("RigctlPort=", std::to_string(s.rigControlPort)) +
           line("Device=", s.device);
}

std::string SettingsPath(const std::string& programDirectory,
                         const std::string& userConfigDirectory) {
    const bool writable = ::access(programDirectory.c_str(), W_OK) == 0;
    const std::filesystem::path directory = writable ? programDirectory : userConfigDirectory;
    return (directory / SettingsFileName).string();
}

SettingsLoad LoadSettings(const std::string& path, SharedState& settings) {
    if (!TextFileExists(path)) return {};
    // Read all of it first, so a read error leaves every setting as it was.
    std::istringstream file(ReadFileText(path));
    return {.existed = true, .ignored = ReadSettings(file, settings)};
}

std::vector<IgnoredSetting> ReadSettings(std::istream& file, SharedState& s) {
    KeyReader read(file);
    read.Float("Frequency", s.frequency, " Hz");
    read.Integer("Unit", s.unit, [](int unit) { return unit >= 0 && unit < UnitCount; },
                 "the unit must be 0 (Hz), 1 (kHz) or 2 (MHz)");
    read.Float("Multiplier", s.multiplier, "", [](double factor) { return factor > 0; },
               "the multiplier must be above 0");
    read.Float("Offset", s.offsetMHz, " MHz");
    read.Float("Increment", s.wheelStep, " Hz");
    read.Integer("I2CAddress", s.i2cAddress);
    read.Float("F_Startup", s.factoryStartupMHz, " MHz", [](double mhz) { return mhz > 0; },
               "the factory startup frequency must be above 0 MHz");
    // An invalid text still sets MemoryOn, to the digits before it.
    if (const auto text = read.Next("MemoryOn")) ReadIntegerText(*text, s.startupMemory);
    read.Float("UserInc", s.userIncrement, " Hz");
    read.Float("FSK-Shift", s.fskShift, " Hz");
    read.Float("fcryst", s.crystalMHz, " MHz", InCrystalRange, CrystalRule());
    read.Integer("RigctlPort", s.rigControlPort,
                 [](int port) { return port >= 0 && port <= MaxPort; },
                 "the port must be 0 (off) to " + std::to_string(MaxPort));
    // Any text names a synthesizer; one that matches none is said when it is looked for.
    if (const auto text = read.Next("Device")) s.device = *text;
    return std::move(read).Ignored();
}

std::string IgnoredSettingText(const std::string& path, const IgnoredSetting& ignored) {
    return path + ": " + ignored.key + "=" + ShownText(ignored.text) + " ignored (" +
           ignored.reason + "); using " + ignored.kept;
}

void SaveSettings(const std::string& path, const SharedState& settings) {
    const std::filesystem::path target(path);
    std::error_code ignored;
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ignored);

    ReplaceFile(path, SettingsText(settings));
}
