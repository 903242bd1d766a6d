// Settings files as people, editors and other programs leave them, read from
// a real file by LoadSettings. The input chooses line by line: a setting,
// any of them, Device= too, in any order and as often as it likes, with a
// value that setting takes or one it must refuse; or a line of no setting (a
// key with a stray byte in it, text without "="), or a blank one; and each
// line's end, CR, LF or CR LF. It may put a UTF-8 mark first, which is
// passed over, or a UTF-16 mark or a NUL byte, which refuse the whole file.
// What was written is known here, so every loaded value is compared with it
// and every ignored line with the one it should be, by rules written out
// apart from the loader's. It catches a loader that drops or mis-reads a
// key, skips Device=, takes the first of two lines, misses CR-only line
// ends, takes a value out of its range (an I2C address beyond 7 bits, a port
// in hexadecimal or "-0xFFFFFFFF" wrapped to 1), lets UTF-16 or a NUL
// through, changes a setting of a refused file, or lists the wrong lines.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "common/AppError.h"
#include "common/NumberText.h"
#include "synthesizer/Settings.h"
#include "fuzz/FuzzSupport.h"

namespace {


using Value = std::variant<double, int, std::string>;

// One line as written, and what the loader must make of it.
struct Line {
    std::string text;                   // without its end
    const Setting* setting = nullptr;   // the one its key names, if any
    std::optional<Value> value = {};    // what the setting takes, when it takes it
    std::optional<IgnoredSetting> ignored = {};
};

// A line's text never holds what would end or refuse it.
std::string Plain(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n' || c == '\0') c = '?';
    return text;
}

template <class T, std::size_t N>
const T& OneOf(FuzzedDataProvider& input, const T (&items)[N]) {
    return items[input.ConsumeIntegralInRange<std::size_t>(0, N - 1)];
}

std::string Blanks(FuzzedDataProvider& input) {
    return std::string(input.ConsumeIntegralInRange(0, 2), ' ');
}

std::string Digits(FuzzedDataProvider& input, int count) {
    std::string digits;
    for (int i = 0; i < count; ++i)
        digits += static_cast<char>('0' + input.ConsumeIntegralInRange(0, 9));
    return digits;
}

std::string Hex(std::uint64_t value, bool lower) {
    char text[24];
    std::snprintf(text, sizeof text, lower ? "%llx" : "%llX",
                  static_cast<unsigned long long>(value));
    return text;
}

// A decimal number of up to 15 significant digits, which keeps its value
// through the file's 15-digit form, written in one of the ways the number
// rule allows; `value` is what it means.
std::string NumberText(FuzzedDataProvider& input, double& value) {
    const std::string whole = Digits(input, input.ConsumeIntegralInRange(0, 8));
    const std::string fraction =
        Digits(input, input.ConsumeIntegralInRange(whole.empty() ? 1 : 0, 7));
    const bool point = !fraction.empty() || input.ConsumeBool();
    const int exponent = input.ConsumeIntegralInRange(-270, 270);
    const char sign = "\0-+"[input.ConsumeIntegralInRange(0, 2)];
    const std::string signText = sign ? std::string(1, sign) : "";
    const std::string canonical =
        signText + (whole.empty() ? "0" : whole) + "." + fraction + "e" + std::to_string(exponent);
    value = std::strtod(canonical.c_str(), nullptr);

    std::string text = Blanks(input) + signText + whole + (point ? "." : "") + fraction;
    if (exponent != 0 || input.ConsumeBool()) {
        text += input.ConsumeBool() ? "E" : "e";
        if (exponent > 0 && input.ConsumeBool()) text += "+";
        if (exponent != 0) text += std::to_string(exponent);
    }
    return text + Blanks(input);
}

// A 32-bit whole number as the integer rule allows it: decimal with its sign,
// hexadecimal after "$", "x" or "0x", with a minus sign, or as its 32 bits.
std::string IntegerText(FuzzedDataProvider& input, int value) {
    static const char* const prefixes[] = {"$", "x", "X", "0x", "0X"};
    const std::string prefix = OneOf(input, prefixes);
    const bool lower = input.ConsumeBool();
    const std::int64_t magnitude = std::llabs(static_cast<std::int64_t>(value));
    const std::string zeros(input.ConsumeIntegralInRange(0, 2), '0');
    switch (input.ConsumeIntegralInRange(0, 2)) {
    case 1:
        return Blanks(input) + (value < 0 ? "-" : input.ConsumeBool() ? "+" : "") + prefix + zeros +
               Hex(magnitude, lower);
    case 2:
        return Blanks(input) + prefix + Hex(static_cast<std::uint32_t>(value), lower);
    default:
        return Blanks(input) + (value < 0 ? "-" : input.ConsumeBool() ? "+" : "") + zeros +
               std::to_string(magnitude);
    }
}

int SomeInteger(FuzzedDataProvider& input) {
    return input.ConsumeBool() ? input.ConsumeIntegralInRange(-300, 300)
                               : input.ConsumeIntegral<int>();
}

// Each setting's range, as the programs need it.
bool InRange(const std::string& key, double value) {
    if (key == "Unit") return value >= 0 && value <= 2;
    if (key == "Multiplier" || key == "F_Startup") return value > 0;
    if (key == "fcryst") return value > 110 && value < 120;
    if (key == "I2CAddress") return value >= 1 && value <= 127;
    if (key == "RigctlPort") return value >= 0 && value <= 65535;
    if (key == "TuneAsYouType" || key == "SnapToStep") return value == 0 || value == 1;
    return true;
}

// The default that a refused value leaves, as the warning names it.
std::string KeptText(const Setting& setting) {
    if (const auto* real = std::get_if<double SharedState::*>(&setting.field))
        return FormatNumber(SharedState{}.**real) + setting.unit;
    if (const auto* whole = std::get_if<int SharedState::*>(&setting.field))
        return std::to_string(SharedState{}.**whole);
    return std::to_string(SharedState{}.*std::get<std::uint8_t SharedState::*>(setting.field));
}

// A value for `setting`, usable or not, and what the loader must make of it.
Line SettingLine(FuzzedDataProvider& input, const Setting& setting) {
    Line line{.setting = &setting};
    std::string text;
    std::optional<std::string> refusal;  // why it is ignored
    const std::string key = setting.key;
    if (setting.form == SettingForm::Float) {
        static const char* const notNumbers[] = {"",    "abc",  "1.2.3", "--1",    "0x10",
                                                 "1 2", "inf",  "nan",   "1E999",  "-1e400",
                                                 "+-3", "1e5x", "$10"};
        if (input.ConsumeIntegralInRange(0, 7) == 0) {
            text = OneOf(input, notNumbers);
            refusal = "not a number";
        } else {
            double value = 0;
            text = NumberText(input, value);
            if (InRange(key, value)) line.value = value;
            else refusal = setting.rule;
        }
    } else if (setting.form == SettingForm::Decimal) {
        static const char* const notPlain[] = {"", " 4532", "4532 ", "+4532", "-1", "0x11B4", "$10",
                                               "-0xFFFFFFFF", "45x"};
        switch (input.ConsumeIntegralInRange(0, 3)) {
        case 0:
            text = OneOf(input, notPlain);
            refusal = "not a plain decimal number";
            break;
        case 1:
            text = "1" + Digits(input, input.ConsumeIntegralInRange(9, 25));
            refusal = setting.rule;
            break;
        default: {
            // Around the setting's range: a port, or an option's 0 and 1.
            const int value = input.ConsumeIntegralInRange(0, key == "RigctlPort" ? 70000 : 3);
            text = std::string(input.ConsumeIntegralInRange(0, 2), '0') + std::to_string(value);
            if (InRange(key, value)) line.value = value;
            else refusal = setting.rule;
        }
        }
    } else if (setting.form == SettingForm::Integer) {
        static const char* const notWhole[] = {"", "abc", "2 ", "0x", "1.0", "1e2", "$",
                                               "-0xFFFFFFFF", "-$FFFFFFAB", "--1"};
        if (input.ConsumeIntegralInRange(0, 5) == 0) {
            text = OneOf(input, notWhole);
            refusal = "not a whole number";
        } else {
            const int value = SomeInteger(input);
            text = IntegerText(input, value);
            if (InRange(key, value)) line.value = value;
            else refusal = setting.rule;
        }
    } else if (setting.form == SettingForm::LeadingDigits) {
        // Never refused: an invalid text gives the number its digits begin with.
        static const char* const tails[] = {"", "", " ", "x", "g", ".", "-", "?"};
        if (input.ConsumeIntegralInRange(0, 7) == 0) {
            text = input.ConsumeBool() ? "" : "abc";
            line.value = 0;
        } else {
            const int value = SomeInteger(input);
            text = IntegerText(input, value) + OneOf(input, tails);
            line.value = value;
        }
    } else {
        text = Plain(input.ConsumeRandomLengthString(40));
        line.value = text;
    }
    line.text = key + "=" + text;
    if (refusal) line.ignored = IgnoredSetting{key, text, *refusal, KeptText(setting)};
    return line;
}

bool Declared(const std::string& key) {
    for (const Setting& setting : AllSettings())
        if (key == setting.key) return true;
    return false;
}

// A line the programs have no setting for: a key with a stray byte in it,
// text without a key, or a blank line, which is not even listed.
Line LineOfNoSetting(FuzzedDataProvider& input) {
    const std::vector<Setting>& settings = AllSettings();
    const std::string text = Plain(input.ConsumeRandomLengthString(20));
    Line line;
    switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0: {
        std::string key =
            settings[input.ConsumeIntegralInRange<std::size_t>(0, settings.size() - 1)].key;
        const char stray = static_cast<char>(input.ConsumeIntegralInRange(1, 255));
        key.insert(input.ConsumeIntegralInRange<std::size_t>(0, key.size()),
                   Plain(std::string(1, stray == '=' ? ' ' : stray)));
        if (Declared(key)) key += '\x01';
        line.text = key + "=" + text;
        line.ignored = IgnoredSetting{key, text, "unknown key", ""};
        break;
    }
    case 1: {
        std::string word = text;
        for (char& c : word)
            if (c == '=') c = '-';
        // Nor does it begin as a byte order mark would, if it came first.
        if (word.find_first_not_of(" \t") == std::string::npos ||
            static_cast<unsigned char>(word[0]) >= 0x80)
            word.insert(0, "note ");
        line.text = word;
        line.ignored = IgnoredSetting{"", word, "not a setting", ""};
        break;
    }
    case 2:
        line.text = "=" + text;
        line.ignored = IgnoredSetting{"", line.text, "not a setting", ""};
        break;
    default:
        line.text =
            std::string(input.ConsumeIntegralInRange(0, 2), input.ConsumeBool() ? ' ' : '\t');
    }
    return line;
}

bool SameIgnored(const IgnoredSetting& a, const IgnoredSetting& b) {
    return a.key == b.key && a.text == b.text && a.reason == b.reason && a.kept == b.kept;
}

// Each setting at the value its last line gives, or at its default.
SharedState Expected(const std::vector<Line>& lines) {
    SharedState state;
    for (const Setting& setting : AllSettings()) {
        const Line* last = nullptr;
        for (const Line& line : lines)
            if (line.setting == &setting) last = &line;
        if (!last || !last->value) continue;
        std::visit(
            [&](const auto& field) {
                using Field = std::decay_t<decltype(field)>;
                if constexpr (std::is_same_v<Field, double SharedState::*>)
                    state.*field = std::get<double>(*last->value);
                else if constexpr (std::is_same_v<Field, std::string SharedState::*>)
                    state.*field = std::get<std::string>(*last->value);
                else
                    state.*field = static_cast<std::remove_reference_t<decltype(state.*field)>>(
                        std::get<int>(*last->value));
            },
            setting.field);
    }
    return state;
}

bool SameSettings(const SharedState& a, const SharedState& b) {
    for (const Setting& setting : AllSettings()) {
        const bool same = std::visit([&](const auto& field) { return a.*field == b.*field; },
                                     setting.field);
        if (!same) return false;
    }
    return true;
}

// The ignored lines, in file order: each line of no setting, and each
// setting's last line when its value is refused.
std::vector<IgnoredSetting> ExpectedIgnored(const std::vector<Line>& lines) {
    std::vector<IgnoredSetting> ignored;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].ignored) continue;
        bool later = false;
        for (std::size_t j = i + 1; j < lines.size() && lines[i].setting; ++j)
            later = later || lines[j].setting == lines[i].setting;
        if (!later) ignored.push_back(*lines[i].ignored);
    }
    return ignored;
}

// The line a byte stands on as an editor counts it: CR LF ends one line.
std::size_t EditorLine(const std::string& text, std::size_t at) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < at; ++i) {
        if (text[i] == '\r' && text[i + 1] == '\n') continue;
        if (text[i] == '\r' || text[i] == '\n') ++line;
    }
    return line;
}


enum class Start { Plain, Utf8Mark, Utf16Mark, Nul };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const Start start = static_cast<Start>(input.ConsumeIntegralInRange(0, 3));
    const bool bigEndian = input.ConsumeBool();
    const std::vector<Setting>& settings = AllSettings();

    std::vector<Line> lines;
    std::string text;
    while (input.remaining_bytes() > 0 && lines.size() < 40) {
        const std::size_t pick = input.ConsumeIntegralInRange<std::size_t>(0, settings.size() + 2);
        lines.push_back(pick < settings.size() ? SettingLine(input, settings[pick])
                                               : LineOfNoSetting(input));
        static const char* const ends[] = {"\r\n", "\n", "\r", ""};
        // Only the last line may go without an end.
        const int end = input.ConsumeIntegralInRange(0, 3);
        text += lines.back().text + (end == 3 && input.remaining_bytes() > 0 ? "\n" : ends[end]);
    }

    std::optional<std::string> refusal;
    if (start == Start::Utf8Mark) text = "\xEF\xBB\xBF" + text;
    if (start == Start::Utf16Mark) {
        text = (bigEndian ? "\xFE\xFF" : "\xFF\xFE") + text;
        refusal = "not UTF-8 text (it starts with a UTF-16 byte order mark)";
    }
    if (start == Start::Nul) {
        const std::size_t at = text.size() / 2;
        text.insert(at, 1, '\0');
        refusal =
            "not a text file (line " + std::to_string(EditorLine(text, at)) + " holds a NUL byte)";
    }

    static const std::string path =
        "/tmp/kelvane-settings-fuzz-" + std::to_string(::getpid()) + ".ini";
    WriteFile(path, text);
    SharedState loaded;
    std::optional<SettingsLoad> load;
    std::string error;
    try {
        load = LoadSettings(path, loaded);
    } catch (const AppError& thrown) {
        error = thrown.what();
    }
    ::unlink(path.c_str());

    if (refusal) {
        Check(error == "Cannot read \"" + path + "\": " + *refusal +
                           "; every setting keeps its default");
        Check(SameSettings(loaded, SharedState{}));
        return 0;
    }
    Check(error.empty() && load && load->existed);
    Check(SameSettings(loaded, Expected(lines)));
    const std::vector<IgnoredSetting> expected = ExpectedIgnored(lines);
    Check(load->ignored.size() == expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        Check(SameIgnored(load->ignored[i], expected[i]));

    // What is loaded saves and loads back as it was, with nothing ignored.
    const std::string saved = SettingsText(loaded);
    std::istringstream again(saved);
    SharedState reloaded;
    Check(ReadSettings(again, reloaded).empty());
    Check(SettingsText(reloaded) == saved);
    return 0;
}
