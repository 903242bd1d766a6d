/*
 * Turns the lines of a settings file into fields of a SharedState and back, driven by one table of
 * declarations. On the way in, the whole file is read and checked to be text, each line's key is
 * looked up in the table, and its value is parsed and tested before the field changes; what is not
 * taken comes back with a reason. On the way out, the same table is walked in order to make the
 * text. The table is built on first use and stays constant, so both directions agree on keys,
 * forms and order.
 */
#include "synthesizer/Settings.h"

#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <sstream>
#include <string_view>

#include "common/AppError.h"
#include "common/EscapedText.h"
#include "common/FileText.h"
#include "common/NumberText.h"
#include "synthesizer/SettingsReaders.h"

namespace {

constexpr int UnitCount = 3;
constexpr int MaxPort = 65535;
// A 7-bit I2C address; 0 is the general call, which every chip on the bus takes.
constexpr int LowestAddress = 0x01;
constexpr int HighestAddress = 0x7F;
// A longer value text is cut short in the warning line.
constexpr std::size_t ShownTextLength = 40;

// The value as the file keeps it, in 15 digits. A value is judged by that,
// so that what is loaded saves and loads back: 119.99999999999999 is kept
// as 120.
double AsSaved(double value) {
    // The round trip matters at a rule's edge: a value just inside a limit may be rounded onto or
    // past it when written, and the next load would then refuse it.
    double saved = value;
    TryReadNumber(FormatSettingsFloat(value), saved);
    return saved;
}

bool OffOrOn(double value) { return value == 0 || value == 1; }

// The order here is the order of lines in the file. A field's type must suit its form: double for
// Float, int or byte for the three whole-number forms, string for Text; otherwise std::get throws
// std::bad_variant_access when the setting is read or written. The rules capture nothing because
// `usable` is a plain function pointer, and they take a double whatever the form.
std::vector<Setting> DeclaredSettings() {
    using S = SharedState;
    return {
        {"Frequency", &S::frequency, SettingForm::Float, " Hz"},
        {"Unit", &S::unit, SettingForm::Integer, "",
         [](double unit) { return unit >= 0 && unit < UnitCount; },
         "the unit must be 0 (Hz), 1 (kHz) or 2 (MHz)"},
        {"Multiplier", &S::multiplier, SettingForm::Float, "",
         [](double factor) { return factor > 0; }, "the multiplier must be above 0"},
        {"Offset", &S::offsetMHz, SettingForm::Float, " MHz"},
        {"Increment", &S::wheelStep, SettingForm::Float, " Hz"},
        {"I2CAddress", &S::i2cAddress, SettingForm::Integer, "",
         [](double address) { return address >= LowestAddress && address <= HighestAddress; },
         "the I2C address must be a 7-bit one, 0x" + HexText(LowestAddress, 2) + " to 0x" +
             HexText(HighestAddress, 2)},
        {"F_Startup", &S::factoryStartupMHz, SettingForm::Float, " MHz",
         [](double mhz) { return mhz > 0; }, "the factory startup frequency must be above 0 MHz"},
        {"MemoryOn", &S::startupMemory, SettingForm::LeadingDigits},
        {"UserInc", &S::userIncrement, SettingForm::Float, " Hz"},
        {"FSK-Shift", &S::fskShift, SettingForm::Float, " Hz"},
        {"fcryst", &S::crystalMHz, SettingForm::Float, " MHz",
         [](double mhz) { return InCrystalRange(mhz); },
         "the crystal must lie between " + FormatNumber(CrystalLowMHz) + " and " +
             FormatNumber(CrystalHighMHz) + " MHz"},
        // Added after the eleven lines that older files hold.
        {"RigctlPort", &S::rigControlPort, SettingForm::Decimal, "",
         [](double port) { return port >= 0 && port <= MaxPort; },
         "the port must be 0 (off) to " + std::to_string(MaxPort)},
        // Any text names a synthesizer; one that matches none is said when it is looked for.
        {"Device", &S::device, SettingForm::Text},
        // The main window's choices.
        {"TuneAsYouType", &S::tuneAsYouType, SettingForm::Decimal, "", OffOrOn,
         "TuneAsYouType must be 0 (off) or 1 (on)"},
        {"SnapToStep", &S::snapToStep, SettingForm::Decimal, "", OffOrOn,
         "SnapToStep must be 0 (off) or 1 (on)"},
        // The frequencies the operator went to, in Hz, the newest last.
        {"History", &S::frequencyHistory, SettingForm::Text},
    };
}

// The value text as a warning shows it: one short line.
std::string ShownText(const std::string& text) {
    // The cut comes before the escaping, so the limit counts bytes of the raw text and the result
    // can be longer than 40 characters.
    const std::string shown = EscapedText(text.substr(0, ShownTextLength));
    return text.size() > ShownTextLength ? shown + "..." : shown;
}

// A whole-number setting, whether kept as int or as a byte.
int IntegerOf(const SharedState& state, const SettingField& field) {
    if (const auto* byte = std::get_if<std::uint8_t SharedState::*>(&field))
        return state.**byte;
    return state.*std::get<int SharedState::*>(field);
}

// The byte case narrows without a check, so the caller must have tested the range first: 341 would
// be stored as 85.
void SetInteger(SharedState& state, const SettingField& field, int value) {
    if (const auto* byte = std::get_if<std::uint8_t SharedState::*>(&field))
        state.**byte = static_cast<std::uint8_t>(value);
    else
        state.*std::get<int SharedState::*>(field) = value;
}

// Whole numbers are written in decimal whichever way they were read, so an address given as 0x55
// goes back as 85.
std::string ValueText(const SharedState& state, const Setting& setting) {
    switch (setting.form) {
    case SettingForm::Float:
        return FormatSettingsFloat(state.*std::get<double SharedState::*>(setting.field));
    case SettingForm::Integer:
    case SettingForm::Decimal:
    case SettingForm::LeadingDigits:
        return std::to_string(IntegerOf(state, setting.field));
    case SettingForm::Text:
        return state.*std::get<std::string SharedState::*>(setting.field);
    }
    return "";
}

// Takes `text` into the setting when its form reads it and it is usable;
// else says why it was ignored.
std::optional<IgnoredSetting> Take(SharedState& state, const Setting& setting,
                                   const std::string& text) {
    // Every refusal carries the value still in force. It must be made before the field is
    // assigned.
    const auto ignored = [&](std::string reason, std::string kept) {
        return IgnoredSetting{setting.key, text, std::move(reason), std::move(kept)};
    };
    switch (setting.form) {
    case SettingForm::Float: {
        double& kept = state.*std::get<double SharedState::*>(setting.field);
        double value = 0;
        if (!TryReadNumber(text, value))
            return ignored("not a number", FormatNumber(kept) + setting.unit);
        // The rounded value is judged, but the value as read is what gets stored.
        if (setting.usable && !setting.usable(AsSaved(value)))
            return ignored(setting.rule, FormatNumber(kept) + setting.unit);
        kept = value;
        return std::nullopt;
    }
    case SettingForm::Integer: {
        const std::string kept = std::to_string(IntegerOf(state, setting.field));
        int value = 0;
        if (!ReadIntegerText(text, value)) return ignored("not a whole number", kept);
        if (setting.usable && !setting.usable(value)) return ignored(setting.rule, kept);
        SetInteger(state, setting.field, value);
        return std::nullopt;
    }
    case SettingForm::Decimal: {
        const std::string kept = std::to_string(IntegerOf(state, setting.field));
        double value = 0;
        // Read as a double so that a number too large for an int can still be compared with the
        // rule. The cast below is defined only because the rule has already bounded the value:
        // 70000 for the port stops here.
        if (!ReadDecimalText(text, value)) return ignored("not a plain decimal number", kept);
        // Called without a null check, unlike the forms above, so each Decimal setting must
        // declare a rule.
        if (!setting.usable(value)) return ignored(setting.rule, kept);
        SetInteger(state, setting.field, static_cast<int>(value));
        return std::nullopt;
    }
    case SettingForm::LeadingDigits: {
        // Starts from the current value, and the reader's verdict is not looked at, so this form
        // never reports a line as ignored.
        int value = IntegerOf(state, setting.field);
        ReadIntegerText(text, value);
        SetInteger(state, setting.field, value);
        return std::nullopt;
    }
    case SettingForm::Text:
        state.*std::get<std::string SharedState::*>(setting.field) = text;
        return std::nullopt;
    }
    return std::nullopt;
}

const Setting* DeclaredSetting(const std::string& key) {
    for (const Setting& setting : AllSettings())
        if (key == setting.key) return &setting;
    return nullptr;
}

IgnoredSetting NoSetting(const SettingsLine& line) {
    // The empty last field marks a line with no value in force, and IgnoredSettingText then leaves
    // out the "using" part.
    return {line.key, line.text, line.key.empty() ? "not a setting" : "unknown key", ""};
}

}  // namespace

const std::vector<Setting>& AllSettings() {
    // Built once and never changed, so the pointers and references handed out by DeclaredSetting
    // and SettingOf stay valid between calls.
    static const std::vector<Setting> settings = DeclaredSettings();
    return settings;
}

const Setting& SettingOf(const SettingField& field) {
    // Two variants are equal only when they hold the same member type and the same member, so
    // fields of different types cannot be confused.
    for (const Setting& setting : AllSettings())
        if (setting.field == field) return setting;
    throw std::out_of_range("no setting is kept there");
}

// Depends on the state alone, so equal settings give equal text; Session compares such texts to
// tell whether anything changed.
std::string SettingsText(const SharedState& state) {
    std::string text;
    for (const Setting& setting : AllSettings())
        text += std::string(setting.key) + "=" + ValueText(state, setting) + "\r\n";
    return text;
}

std::string SettingsPath(const std::string& programDirectory,
                         const std::string& userConfigDirectory) {
    // A directory that does not exist also fails this test, and the user's configuration directory
    // is taken.
    const bool writable = ::access(programDirectory.c_str(), W_OK) == 0;
    const std::filesystem::path directory = writable ? programDirectory : userConfigDirectory;
    return (directory / SettingsFileName).string();
}

SettingsLoad LoadSettings(const std::string& path, SharedState& settings) {
    if (path.empty()) return {};
    // Read all of it first, so a read error leaves every setting as it was.
    const std::optional<std::string> text = ReadRegularFileText(path);
    if (!text) return {};
    // Checked before any line is parsed, so a file that is refused has changed no setting.
    if (const std::optional<std::string> why = NotSettingsText(*text))
        throw AppError("Cannot read \"" + EscapedText(path) + "\": " + *why +
                       "; every setting keeps its default");
    // With the byte order mark left in, the first line's key would match no setting.
    std::istringstream file{std::string(WithoutUtf8Mark(*text))};
    return {.existed = true, .ignored = ReadSettings(file, settings)};
}

std::vector<IgnoredSetting> ReadSettings(std::istream& file, SharedState& state) {
    const std::vector<SettingsLine> lines = ReadSettingsLines(file);
    std::map<std::string_view, std::size_t> lastLine;
    // Later lines overwrite earlier ones, leaving each key's last index. The views point into
    // `lines`, which must therefore outlive the map unchanged.
    for (std::size_t i = 0; i < lines.size(); ++i) lastLine[lines[i].key] = i;
    // Listed in file order, so that a person finds each in turn.
    std::vector<IgnoredSetting> ignored;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Setting* setting = DeclaredSetting(lines[i].key);
        if (!setting) {
            ignored.push_back(NoSetting(lines[i]));
        } else if (lastLine.at(lines[i].key) == i) {
            if (auto why = Take(state, *setting, lines[i].text)) ignored.push_back(std::move(*why));
        }
    }
    return ignored;
}

std::string IgnoredSettingText(const std::string& path, const IgnoredSetting& ignored) {
    const std::string line =
        ignored.key.empty() ? ShownText(ignored.text)
                            : ShownText(ignored.key) + "=" + ShownText(ignored.text);
    const std::string used = ignored.kept.empty() ? "" : "; using " + ignored.kept;
    return EscapedText(path) + ": " + line + " ignored (" + ignored.reason + ")" + used;
}

// The text comes from the settings alone, so unknown or ignored lines of the old file are not
// carried over.
void SaveSettings(const std::string& path, const SharedState& settings) {
    ReplaceFileMakingFolders(path, SettingsText(settings));
}
