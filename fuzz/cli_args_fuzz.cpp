// kelvane-cli run in-process against the emulated synthesizer, with its
// arguments, its settings file, two Intel hex files and standard input all
// from the input. Every run ends with status 0, 1 or 2 (2 with the hint at
// --help), leaves no handle open and no breach of the device's protocol,
// and the synthesizer ends at a frequency it can make, or where it was.
//
// Where the input leaves no doubt what a command must do, it catches:
// - a tuning that misses: after `freq`, `step` or `calibrate` the SI570
//   makes the frequency asked times the settings' multiplier plus their
//   offset, reckoned on the crystal the program must tune with (the
//   synthesizer's own calibration, else the settings'), to RFREQ's
//   resolution; a frequency no divider setting reaches is refused with
//   nothing sent, and one they reach is not refused;
// - a calibration that stores another crystal than its startup frequency
//   gives, or does not put the EEPROM back when it finds none;
// - `eeprom write` from a file or standard input that writes other bytes
//   than the file's (or fills its gaps with another byte than --fill's),
//   takes a file that the format or the EEPROM's range refuses, or refuses
//   a good one;
// - `eeprom read` and `flash dump -o` files that do not hold what the
//   device holds.
// The settings are judged only where their meaning is certain: plain ASCII
// text, and numbers in the number form for the values that shape the output.
//
// The input is read in turn, every byte past its end a 0: after an even
// first byte the arguments' text, the settings file's lines, a.hex, b.hex
// and standard input; after an odd one a command foretold, built with the
// fewest bytes; then the synthesizer.
//
// Everything stays in one temporary directory: the user's folders point into
// it, it is the working directory while the tool runs (not between runs,
// where libFuzzer's own relative paths are meant), the settings file is
// always one in it, and every argument that could name a file elsewhere is
// replaced by a name in it. `serve` is left out; `key --watch` is stopped at once.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "HexFiles.h"
#include "InputPick.h"
#include "cli/Cli.h"
#include "common/NumberText.h"
#include "si570/RegisterEngine.h"
#include "synthesizer/Settings.h"
#include "synthesizer/SettingsReaders.h"
#include "support/SimulatedClock.h"
#include "usbsim/UsbSim.h"
#include "fuzz/FuzzSupport.h"

namespace {

namespace fs = std::filesystem;
using Eeprom = std::array<std::uint8_t, 512>;



// --- the sandbox ------------------------------------------------------------------------

constexpr std::string_view SandboxPrefix = "kelvane-cli-fuzz-";

// libFuzzer ends without running exit handlers, so each run removes the
// sandboxes that runs no longer alive left behind.
void RemoveStaleSandboxes(const fs::path& folder) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename();
        if (!name.starts_with(SandboxPrefix)) continue;
        const pid_t pid = std::atoi(name.c_str() + SandboxPrefix.size());
        if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) fs::remove_all(entry.path(), error);
    }
}

const fs::path& Sandbox() {
    static const fs::path sandbox = [] {
        const fs::path temporary = fs::temp_directory_path();
        RemoveStaleSandboxes(temporary);
        const fs::path path = temporary / (std::string(SandboxPrefix) + std::to_string(::getpid()));
        fs::remove_all(path);
        fs::create_directory(path);
        fs::permissions(path, fs::perms::owner_all);
        ::setenv("XDG_DATA_HOME", (path / "data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (path / "run").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (path / "config").c_str(), 1);
        ::setenv("HOME", (path / "home").c_str(), 1);
        return path;
    }();
    return sandbox;
}

const fs::path& SettingsFile() {
    static const fs::path file = Sandbox() / "Kelvane.ini";
    return file;
}

constexpr std::string_view Folders[] = {"data", "run", "config", "home"};

bool IsFolder(const fs::path& name) {
    return std::find(std::begin(Folders), std::end(Folders), name.native()) != std::end(Folders);
}

std::string FileText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// The hex files of the input, by the names the arguments give them; c.hex
// is never there before the tool runs.
struct HexFiles {
    std::optional<std::string> a;
    std::optional<std::string> b;
    std::string standardInput;

    void Give(const std::string& name, std::optional<std::string> text) {
        if (name == "a.hex") a = std::move(text);
        if (name == "b.hex") b = std::move(text);
        if (name == "-") standardInput = text.value_or("");
    }

    // What `name` holds before the run: none for c.hex; empty for a name
    // not foretold.
    std::optional<std::optional<std::string>> Before(const std::string& name) const {
        if (name == "a.hex") return a;
        if (name == "b.hex") return b;
        if (name == "-") return standardInput;
        if (name == "c.hex") return std::optional<std::string>();
        return std::nullopt;
    }
};

// Each input starts from the same empty folders, its settings file and its
// hex files. The folders stay: making them anew each time costs more than a run.
void FillSandbox(const std::string& settings, const HexFiles& files) {
    for (const auto& entry : fs::directory_iterator(Sandbox()))
        if (!IsFolder(entry.path().filename())) fs::remove_all(entry.path());
    for (std::string_view folder : Folders) {
        const fs::path path = Sandbox() / folder;
        if (fs::create_directory(path)) fs::permissions(path, fs::perms::owner_all);
        for (const auto& entry : fs::directory_iterator(path)) fs::remove_all(entry.path());
    }
    WriteFile(SettingsFile().string(), settings);
    if (files.a) WriteFile((Sandbox() / "a.hex").string(), *files.a);
    if (files.b) WriteFile((Sandbox() / "b.hex").string(), *files.b);
}

// --- what the input makes -----------------------------------------------------------------

std::string RawText(FuzzInput& in, std::size_t length) {
    std::string text;
    while (text.size() < length && in.more()) text += static_cast<char>(in.next());
    return text;
}

// A number in the number form, read as the C++ library reads it: a sign,
// digits with a point, an exponent of up to four digits; blanks around it
// where `blanks`. Empty for any other text, where readers could differ.
std::optional<double> PlainNumber(std::string_view text, bool blanks) {
    if (blanks) {
        const std::size_t first = text.find_first_not_of(" \t");
        text = first == std::string_view::npos
                   ? std::string_view()
                   : text.substr(first, text.find_last_not_of(" \t") - first + 1);
    }
    const bool sign = text.starts_with('+') || text.starts_with('-');
    std::size_t at = sign ? 1 : 0;
    const auto digits = [&] {
        const std::size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        return at - start;
    };
    std::size_t mantissa = digits();
    if (at < text.size() && text[at] == '.') {
        ++at;
        mantissa += digits();
    }
    if (mantissa == 0) return std::nullopt;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        const std::size_t exponent = digits();
        if (exponent == 0 || exponent > 4) return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;
    // The library's reader takes no plus sign.
    if (text.starts_with('+')) text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Ways of writing a number, as a layout byte says; its low three bits
// are the digits after the point.
enum NumberLayout : std::uint8_t {
    NearOne = 0x01,  // one place after the point or none: what a tuning reaches most
    Negative = 0x08,
    Exponent = 0x10,   // a byte of it follows the digits
    FixedForm = 0x20,  // the settings file's own
    Blanks = 0x40,     // around it
};

// The digits of a byte, laid out as `layout` says.
std::string NumberText(std::uint8_t digits, std::uint8_t layout, FuzzInput& in) {
    std::string text = std::to_string(digits);
    const std::size_t decimals = layout & 0x07;
    if (decimals > 0) {
        if (text.size() <= decimals) text.insert(0, decimals + 1 - text.size(), '0');
        text.insert(text.size() - decimals, ".");
    }
    if (layout & Negative) text.insert(0, "-");
    if (layout & Exponent) text += "E" + std::to_string(static_cast<std::int8_t>(in.next()) % 10);
    if (layout & FixedForm) text = FormatSettingsFloat(*PlainNumber(text, false));
    if (layout & Blanks) text = " " + text + " ";
    return text;
}

// What a Device line may name: the first found, the synthesizer's serial
// number, its bus position, one attached nowhere.
constexpr std::array<std::string_view, 4> DeviceWords = {"", "0001", "001/001", "0002"};

// A number laid out as the byte before its digits says, below 0x80;
// above, a whole number in decimal or hexadecimal, a word for Device, or junk.
std::string ValueText(FuzzInput& in) {
    const std::uint8_t form = in.next();
    if (form < 0x80) return NumberText(in.next(), form, in);
    switch ((form >> 5) & 3) {
    case 0:
        return std::to_string(in.next());
    case 1:
        return "0x" + HexText(in.next(), 2);
    case 2:
        return std::string(DeviceWords[form % DeviceWords.size()]);
    default:
        return RawText(in, form & 0x0F);
    }
}

// Lines of settings with values from the input, in any order, and junk:
// lines of no setting, blank ones, bytes that make it no text file. A
// line's first byte picks its key and its line end.
std::string SettingsFileText(FuzzInput& in, int lines) {
    const std::vector<Setting>& settings = AllSettings();
    constexpr std::array<std::string_view, 4> Spoilers = {std::string_view("\0", 1), "\xFF\xFE",
                                                          "\xEF\xBB\xBF", "\xE9"};
    std::string text;
    for (; lines > 0; --lines) {
        const std::uint8_t pick = in.next();
        const std::size_t key = pick % (settings.size() + 3);
        if (key < settings.size())
            text += std::string(settings[key].key) + "=" + ValueText(in);
        else if (key == settings.size())
            text += RawText(in, in.next() % 16);
        else if (key == settings.size() + 1)
            text += Spoilers[in.next() % Spoilers.size()];
        text += hex_files::LineEnd(pick >> 4);
    }
    return text;
}

// Lines of the settings that shape a tuning, each a number near one, in
// two bytes: the digits, then the key (bits 0-1), a place after the point
// (bit 2), the number's layout (bits 3, 5 and 6) and the line end (bits 4
// and 7). A line cut short by the input's end is still one of the multiplier.
std::string TuningLines(FuzzInput& in, int lines) {
    constexpr std::array<std::string_view, 4> Keys = {"Multiplier", "Offset", "Frequency",
                                                      "fcryst"};
    std::string text;
    for (; lines > 0; --lines) {
        const std::uint8_t digits = in.next();
        const std::uint8_t pick = in.next();
        const std::string number = NumberText(
            digits,
            static_cast<std::uint8_t>((pick & (Negative | FixedForm | Blanks)) |
                                      (pick >> 2 & NearOne)),
            in);
        text += std::string(Keys[pick & 3]) + "=" + number +
                hex_files::LineEnd((pick >> 4 & 1) | (pick >> 6 & 2));
    }
    return text;
}

// The end record alone (also where the input ends), up to 255 bytes as they
// come, none, or records for the EEPROM, the flash or the whole address space.
std::optional<std::string> HexFileText(FuzzInput& in) {
    const std::uint8_t kind = in.next();
    if (kind % 4 == 0) return ":00000001FF" + hex_files::LineEnd(kind >> 2);
    if (kind % 4 == 1) return RawText(in, in.next());
    if (kind % 4 == 2) return std::nullopt;
    constexpr std::array<std::size_t, 3> Sizes = {512, 8192, 65536};
    return hex_files::BuiltFile(in, Sizes[(kind >> 2) % Sizes.size()]);
}

// The synthesizer: its real crystal, and the calibration its EEPROM holds
// (none, the settings' crystal, one near the SI570's range, any bytes).
std::shared_ptr<usbsim::Synthesizer> PluggedSynthesizer(FuzzInput& in, int i2cAddress,
                                                        double settingsCrystalMHz) {
    usbsim::SynthesizerOptions options;
    options.crystalMHz += 0.01 * static_cast<std::int8_t>(in.next());
    options.i2cAddress = static_cast<std::uint8_t>(i2cAddress);
    const auto synth = usbsim::plugSynthesizer("001", options);
    const std::uint8_t calibration = in.next();
    std::uint32_t word = static_cast<std::uint32_t>(std::nearbyint(settingsCrystalMHz * 0x1p24));
    if (calibration % 4 == 2) {
        word = 110u + in.next() % 11;
        for (int k = 0; k < 3; ++k) word = word << 8 | in.next();
    }
    Eeprom& eeprom = synth->eeprom();
    if (calibration % 4 == 1 || calibration % 4 == 2) {
        eeprom[1] = 0x00;
        for (int k = 0; k < 4; ++k) eeprom[2 + k] = static_cast<std::uint8_t>(word >> (8 * k));
    }
    if (calibration % 4 == 3)
        for (int k = 1; k <= 5; ++k) eeprom[k] = in.next();
    return synth;
}

// --- the arguments ------------------------------------------------------------------------

// The arguments after which a file name comes.
bool TakesFile(std::string_view arg) {
    for (std::string_view before : {"read", "write", "check", "verify", "-o", "--output"})
        if (arg == before) return true;
    return false;
}

bool IsSettingsOption(std::string_view arg) {
    return arg == "--settings" || arg.starts_with("--settings=");
}

// The input's hex files by their first letter; c.hex is not there.
std::string FileName(std::string_view arg) {
    if (arg == "-") return "-";
    if (arg.starts_with('a')) return "a.hex";
    if (arg.starts_with('b')) return "b.hex";
    return "c.hex";
}

// Up to eight arguments, split at NUL and newline; none leads outside the
// sandbox. Empty when the input asks for `serve`.
std::vector<std::string> TypedArguments(std::string_view input) {
    std::vector<std::string> args;
    std::string previous;
    std::size_t start = 0;
    for (int count = 0; start <= input.size() && count < 8; ++count) {
        const std::size_t end =
            std::min(input.find_first_of(std::string_view("\0\n", 2), start), input.size());
        std::string arg(input.substr(start, end - start));
        start = end + 1;
        if (arg == "serve") return {};
        if (IsSettingsOption(arg)) continue;
        if (arg.find('/') != std::string::npos || TakesFile(previous)) arg = FileName(arg);
        previous = arg;
        args.push_back(std::move(arg));
    }
    return args;
}

// A frequency as typed: the digits, then a byte for their layout, with a
// decimal comma for the point where its bit 0x02 says, and, in its top three
// bits, the unit or none.
std::string FrequencyText(FuzzInput& in, std::uint8_t allowed) {
    constexpr std::array<std::string_view, 8> Units = {"", "k", "M", "Hz", "", "kHz", "MHz", "hz"};
    const std::uint8_t digits = in.next();
    const std::uint8_t layout = in.next();
    std::string text = NumberText(digits, layout & allowed, in);
    if (const std::size_t point = text.find('.'); layout & 0x02 && point != std::string::npos)
        text[point] = ',';
    return text + std::string(Units[layout >> 5]);
}

// What a run is given besides the synthesizer.
struct Scenario {
    std::vector<std::string> args;  // after --settings and the settings file
    std::string settings;
    HexFiles files;
};

// The arguments' text after a length byte, a byte for the number of
// settings lines, the lines, a.hex, b.hex and standard input.
Scenario TypedScenario(FuzzInput& in) {
    Scenario scenario;
    scenario.args = TypedArguments(RawText(in, in.next()));
    scenario.settings = SettingsFileText(in, in.next() % 16);
    scenario.files.a = HexFileText(in);
    scenario.files.b = HexFileText(in);
    scenario.files.standardInput = HexFileText(in).value_or("");
    return scenario;
}

// One of the commands whose outcome can be foretold, as `choice` says:
// which (bits 1-3), its option (bit 4), up to three lines of the settings
// that shape a tuning (bits 5-6), --no-backup before it (bit 7). The
// command's bytes come first, then the lines, then for `eeprom write` the
// file it names: each takes the fewest bytes, as libFuzzer tries short
// inputs first.
Scenario BuiltScenario(std::uint8_t choice, FuzzInput& in) {
    constexpr std::array<const char*, 4> Files = {"a.hex", "b.hex", "c.hex", "-"};
    const bool option = choice & 0x10;
    Scenario scenario;
    const auto add = [&](std::initializer_list<std::string> more) {
        scenario.args.insert(scenario.args.end(), more);
    };
    if (choice & 0x80) add({"--no-backup"});
    std::optional<std::string> written;
    switch ((choice >> 1) % 8 % 6) {
    case 0:
        add({"freq", FrequencyText(in, NearOne)});
        if (option) add({"--save"});
        break;
    case 1:
        add({"step", FrequencyText(in, NearOne | Negative)});
        if (option) add({"--save"});
        break;
    case 2:
        add({"calibrate"});
        if (option) {
            const std::uint8_t digits = in.next();
            add({"--startup", NumberText(digits, in.next(), in)});
        }
        break;
    case 3:
        written = Files[in.next() % Files.size()];
        add({"eeprom", "write", *written});
        if (option) add({"--fill", HexText(in.next(), 2)});
        break;
    case 4:
        add({"eeprom", "read", Files[in.next() % Files.size()]});
        break;
    default:
        add({"flash", "dump", "-o", Files[in.next() % Files.size()]});
    }
    scenario.settings = TuningLines(in, (choice >> 5) & 3);
    if (written) scenario.files.Give(*written, HexFileText(in));
    return scenario;
}

// A command whose outcome can be foretold: its name ("eeprom write"), its
// positional argument, the value of its one option.
struct Foretold {
    std::string name;
    std::optional<std::string> positional;
    std::optional<std::string> value;
};

struct CommandForm {
    const char* name;
    int positionals;
    const char* flag;    // besides the option, which the outcome does not depend on
    const char* option;  // the one that takes a value
    const char* letter;
};

constexpr CommandForm ForetoldForms[] = {
    {"freq", 1, "--save", nullptr, nullptr},
    {"step", 1, "--save", nullptr, nullptr},
    {"calibrate", 0, nullptr, "--startup", nullptr},
    {"eeprom write", 1, nullptr, "--fill", nullptr},
    {"eeprom read", 1, nullptr, nullptr, nullptr},
    {"flash dump", 0, nullptr, "--output", "-o"},
};

// As the tool parses them: "-" and negative numbers are no options.
bool IsPositional(const std::string& arg) {
    return arg == "-" || !arg.starts_with('-') ||
           (arg.size() > 1 && ((arg[1] >= '0' && arg[1] <= '9') || arg[1] == '.'));
}

// The command when the arguments are plainly one of ForetoldForms, after
// the tool's flags (--force, --no-backup) alone.
std::optional<Foretold> ForetoldCommand(std::span<const std::string> args) {
    while (!args.empty() && (args[0] == "--force" || args[0] == "--no-backup"))
        args = args.subspan(1);
    // One word: "eeprom write" as one argument is no command.
    if (args.empty() || args[0].find(' ') != std::string::npos) return std::nullopt;
    Foretold command;
    command.name = args[0];
    args = args.subspan(1);
    if ((command.name == "eeprom" || command.name == "flash") && !args.empty()) {
        command.name += " " + args[0];
        args = args.subspan(1);
    }
    const CommandForm* form =
        std::find_if(std::begin(ForetoldForms), std::end(ForetoldForms),
                     [&](const CommandForm& f) { return command.name == f.name; });
    if (form == std::end(ForetoldForms)) return std::nullopt;
    int positionals = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (IsPositional(arg)) {
            command.positional = arg;
            ++positionals;
        } else if (form->flag && arg == form->flag) {
        } else if (!form->option || command.value) {
            return std::nullopt;
        } else if (arg.starts_with(std::string(form->option) + "=")) {
            command.value = arg.substr(std::string_view(form->option).size() + 1);
        } else if ((arg == form->option || (form->letter && arg == form->letter)) &&
                   i + 1 < args.size() && !args[i + 1].starts_with('-')) {
            command.value = args[++i];
        } else {
            return std::nullopt;
        }
    }
    if (positionals != form->positionals) return std::nullopt;
    return command;
}

// Two commas, or a comma and a point: thousands or decimals, refused.
bool AmbiguousComma(std::string_view text) {
    const std::size_t commas = std::count(text.begin(), text.end(), ',');
    return commas > 1 || (commas == 1 && text.find('.') != std::string_view::npos);
}

// As the help says: one comma, without a point, is the decimal point.
std::string PointForComma(std::string text) {
    if (!AmbiguousComma(text) && text.find(',') != std::string::npos) text[text.find(',')] = '.';
    return text;
}

// The frequency a FREQUENCY or STEP argument gives in Hz, as its help says:
// a number, then Hz, k, kHz, M or MHz in any case, else the bare unit.
std::optional<double> TypedHz(std::string text, double bareFactor) {
    text = PointForComma(std::move(text));
    const std::size_t letters = text.find_last_not_of(
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    const std::size_t numberLength = letters == std::string::npos ? 0 : letters + 1;
    std::string suffix = text.substr(numberLength);
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::map<std::string, double> factors = {
        {"", bareFactor}, {"hz", 1}, {"k", 1e3}, {"khz", 1e3}, {"m", 1e6}, {"mhz", 1e6}};
    const auto factor = factors.find(suffix);
    const auto number = PlainNumber(std::string_view(text).substr(0, numberLength), false);
    if (factor == factors.end() || !number || !std::isfinite(*number * factor->second))
        return std::nullopt;
    return *number * factor->second;
}

// --- what the settings certainly set --------------------------------------------------------

// As the loader takes a file of plain ASCII text (after a UTF-8 byte order
// mark) whose lines CR, LF or CR LF end: each key counts at its last line,
// a value its setting cannot use keeps the default. Empty where a value's
// form leaves doubt.
struct KnownSettings {
    bool read = false;
    bool choosesTheSynthesizer = false;  // no Device, or the one attached
    std::optional<double> frequency;
    std::optional<double> multiplier;
    std::optional<double> offsetMHz;
    std::optional<double> crystalMHz;
    std::optional<double> startupMHz;
    std::optional<int> i2cAddress;
};

bool PlainText(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\r' || c == '\n';
    });
}

using LastLines = std::map<std::string, std::string, std::less<>>;

LastLines LastLineOfEachKey(std::string_view text) {
    LastLines values;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        const std::size_t equals = line.find('=');
        if (line.find_first_not_of(" \t") == std::string_view::npos || equals == 0 ||
            equals == std::string_view::npos)
            continue;
        values[std::string(line.substr(0, equals))] = line.substr(equals + 1);
    }
    return values;
}

// Whether a setting can use a value; empty where the value lies too near
// the edge of its range to say.
using Usable = std::optional<bool> (*)(double);

std::optional<double> KnownFloat(const LastLines& lines, std::string_view key, double fallback,
                                 Usable usable) {
    const auto line = lines.find(key);
    if (line == lines.end()) return fallback;
    const auto value = PlainNumber(line->second, true);
    if (!value) return std::nullopt;
    const std::optional<bool> taken = usable(*value);
    if (!taken) return std::nullopt;
    return *taken ? *value : fallback;
}

std::optional<bool> AnyNumber(double) { return true; }
std::optional<bool> AboveZero(double value) { return value > 0; }

// Between 110 and 120 MHz, exclusive, where the file's 15 digits cannot move it across.
std::optional<bool> CrystalInRange(double mhz) {
    constexpr double Margin = 1e-9;
    if (mhz > CrystalLowMHz + Margin && mhz < CrystalHighMHz - Margin) return true;
    if (mhz < CrystalLowMHz - Margin || mhz > CrystalHighMHz + Margin) return false;
    return std::nullopt;
}

// A 7-bit address 0x01-0x7F, in decimal or after "0x"; any other number
// keeps the default.
std::optional<int> KnownAddress(const LastLines& lines, int fallback) {
    const auto line = lines.find("I2CAddress");
    if (line == lines.end()) return fallback;
    const std::string& text = line->second;
    const bool hex = text.starts_with("0x");
    const std::string_view digits = std::string_view(text).substr(hex ? 2 : 0);
    std::uint64_t value = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
    if (digits.empty() || digits.size() > 8 || error != std::errc() ||
        end != digits.data() + digits.size())
        return std::nullopt;
    return value >= 0x01 && value <= 0x7F ? static_cast<int>(value) : fallback;
}

KnownSettings Known(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    if (!PlainText(text)) return {};
    const LastLines lines = LastLineOfEachKey(text);
    const SharedState defaults;
    const auto device = lines.find("Device");
    return {
        .read = true,
        .choosesTheSynthesizer =
            device == lines.end() || device->second.empty() || device->second == "0001",
        .frequency = KnownFloat(lines, "Frequency", defaults.frequency, AnyNumber),
        .multiplier = KnownFloat(lines, "Multiplier", defaults.multiplier, AboveZero),
        .offsetMHz = KnownFloat(lines, "Offset", defaults.offsetMHz, AnyNumber),
        .crystalMHz = KnownFloat(lines, "fcryst", defaults.crystalMHz, CrystalInRange),
        .startupMHz = KnownFloat(lines, "F_Startup", defaults.factoryStartupMHz, AboveZero),
        .i2cAddress = KnownAddress(lines, defaults.i2cAddress),
    };
}

// EEPROM 0x02-0x05: the crystal × 2^24, from its least significant byte.
std::uint32_t CalibrationWord(const Eeprom& eeprom) {
    std::uint32_t word = 0;
    for (int k = 5; k >= 2; --k) word = word << 8 | eeprom[k];
    return word;
}

// The crystal the program tunes with: the synthesizer's own calibration
// (EEPROM 0x01 holding 0x00) when it is the settings' crystal to 2^-24 or
// lies within 110 to 120 MHz, exclusive; else the settings' crystal.
double TuningCrystal(const Eeprom& eeprom, double settingsCrystalMHz) {
    if (eeprom[1] != 0x00) return settingsCrystalMHz;
    const std::uint32_t word = CalibrationWord(eeprom);
    if (word == std::nearbyint(settingsCrystalMHz * 0x1p24)) return settingsCrystalMHz;
    const double stored = word * 0x1p-24;
    return InCrystalRange(stored) ? stored : settingsCrystalMHz;
}

// --- the frequency made ---------------------------------------------------------------------

// The output the program asks for, in Hz: the frequency times the
// multiplier plus the offset, and how large its terms are, for the
// precision the sum may lose.
struct Output {
    double hz;
    double termsHz;
};

Output OutputFor(double frequencyHz, const KnownSettings& known) {
    const long double product = static_cast<long double>(frequencyHz) * *known.multiplier;
    const long double offset = static_cast<long double>(*known.offsetMHz) * 1e6L;
    return {static_cast<double>(product + offset),
            static_cast<double>(std::fabs(product) + std::fabs(offset))};
}

// The few roundings of doubles on the way to the registers, and those of
// the product and the sum, which may be computed in double precision.
double Rounding(const Output& output) {
    return 0x1p-46 * std::fabs(output.hz) + 0x1p-50 * output.termsHz;
}

// Whether a divider setting reaches the output: from the lowest DCO through
// the largest dividers up to 945 MHz, from 970 to 1134 MHz and from 1212.5
// to 1417.5 MHz, where HS_DIV 6, 5 and 4 with N1 = 1 reach. Empty within a
// hertz and the sum's rounding of an edge.
std::optional<bool> Reaches(const Output& output) {
    const double mhz = output.hz / 1e6;
    const double margin = (1 + Rounding(output)) / 1e6;
    const std::array<std::pair<double, double>, 3> bands = {{
        {DcoMin / (HsDivTable[7] * N1Limit), DcoMax / 6},
        {DcoMin / 5, DcoMax / 5},
        {DcoMin / 4, DcoMax / 4},
    }};
    bool nearEdge = false;
    for (const auto& [low, high] : bands) {
        if (mhz > low + margin && mhz < high - margin) return true;
        nearEdge = nearEdge || (mhz > low - margin && mhz < high + margin);
    }
    if (nearEdge || !std::isfinite(margin)) return std::nullopt;
    return false;
}

// The synthesizer makes the output on the crystal the program tuned with
// (the emulator's real one scaled away), to RFREQ's resolution: RFREQ is
// kept to 2^-28, so the output to f × 2^-29 / RFREQ, under 0.07 Hz
// anywhere in the SI570's range; with the roundings on top.
bool Makes(const usbsim::Synthesizer& synth, double crystalMHz, const Output& wanted) {
    const double made =
        synth.outputFrequencyMHz() * (crystalMHz / synth.options().crystalMHz) * 1e6;
    const double rfreq = UnpackRegisters(synth.registers()).rfreq;
    return rfreq > 0 && std::fabs(made - wanted.hz) <= made * 0x1p-29 / rfreq + Rounding(wanted);
}

// The crystal a calibration finds from the registers at the startup
// frequency: that frequency over their output on the nominal crystal,
// times the nominal crystal.
double CalibratedCrystal(const RegisterImage& startup, double startupMHz) {
    return NominalCrystal * startupMHz / UnpackRegisters(startup).frequencyMHz;
}

// --- the foretold outcomes -------------------------------------------------------------------

struct Run {
    const Foretold& command;
    const KnownSettings& known;
    const HexFiles& files;
    usbsim::Synthesizer& synth;
    const RegisterImage& registersBefore;
    const Eeprom& eepromBefore;
    double crystalBefore;  // what the program tunes with
    int status;
    std::string out;

    // Nothing on the way may fail the command: the settings are read and
    // choose the one synthesizer.
    bool Clean() const { return known.read && known.choosesTheSynthesizer; }
    bool ShapesKnown() const { return known.multiplier && known.offsetMHz && known.i2cAddress; }
};

// After a tuning: made if it succeeded, refused with nothing sent if no
// setting reaches it, not refused if one does.
void CheckTuned(const Run& run, double crystalMHz, const Output& wanted) {
    const std::optional<bool> reached = Reaches(wanted);
    if (run.status == ExitSuccess) Check(Makes(run.synth, crystalMHz, wanted));
    if (reached == false)
        Check(run.status == ExitFailure && run.synth.registers() == run.registersBefore);
    if (reached == true && run.Clean()) Check(run.status == ExitSuccess);
}

void CheckFreqOrStep(const Run& run) {
    const bool step = run.command.name == "step";
    if (AmbiguousComma(*run.command.positional)) {
        Check(run.status == ExitUsage);
        return;
    }
    const auto typed = TypedHz(*run.command.positional, step ? 1 : 1e6);
    if (!typed || !run.ShapesKnown() || !run.known.crystalMHz || (step && !run.known.frequency))
        return;
    if (!step && *typed < 0) return;  // a usage error
    const double asked = step ? *run.known.frequency + *typed : *typed;
    CheckTuned(run, run.crystalBefore, OutputFor(asked, run.known));
}

// A calibration found, and stored, the crystal its startup frequency gives
// and tunes with it; one out of range leaves the EEPROM as it was.
void CheckCalibrate(const Run& run) {
    if (run.command.value && AmbiguousComma(*run.command.value)) {
        Check(run.status == ExitUsage);
        return;
    }
    const auto startup = run.command.value ? PlainNumber(PointForComma(*run.command.value), true)
                                           : run.known.startupMHz;
    if (!startup || !(*startup > 0) || !run.ShapesKnown() || !run.known.frequency) return;
    const double crystal = CalibratedCrystal(run.registersBefore, *startup);
    const std::optional<bool> inRange = CrystalInRange(crystal);
    if (inRange == false)
        Check(run.status == ExitFailure && run.synth.eeprom() == run.eepromBefore);
    if (inRange == true && run.Clean()) Check(run.status == ExitSuccess);
    if (run.status != ExitSuccess) return;
    const Eeprom& eeprom = run.synth.eeprom();
    const double word = std::nearbyint(crystal * 0x1p24);
    Check(eeprom[1] == 0x00 && std::fabs(CalibrationWord(eeprom) - word) <= 1);
    const Output wanted = OutputFor(*run.known.frequency, run.known);
    const std::optional<bool> reached = Reaches(wanted);
    // A frequency no setting reaches leaves the SI570 at its startup registers.
    if (reached == true) Check(Makes(run.synth, crystal, wanted));
    if (reached == false) Check(run.synth.registers() == run.registersBefore);
}

// The EEPROM holds the file's bytes, --fill's in its gaps, or a file that
// the format or the EEPROM's range refuses, or that leaves gaps without
// --fill, changes nothing.
bool CoversFirst(const hex_files::Verdict& verdict, std::size_t count) {
    return std::all_of(verdict.covered.begin(), verdict.covered.begin() + count,
                       [](bool covered) { return covered; });
}

void CheckEepromWrite(const Run& run) {
    const auto before = run.files.Before(*run.command.positional);
    if (!before) return;
    std::optional<std::uint8_t> fill;
    if (run.command.value) {
        std::uint64_t byte = 0;
        if (run.command.value->size() != 2 || !TryReadHex(*run.command.value, byte)) return;
        fill = static_cast<std::uint8_t>(byte);
    }
    bool writable = false;
    hex_files::Verdict verdict;
    if (*before) {
        verdict = hex_files::Reference(**before, 0x10000, fill.value_or(0));
        writable = verdict.taken && (!verdict.range || verdict.range->second < 512) &&
                   (fill || CoversFirst(verdict, 512));
    }
    if (!writable) {
        Check(run.status == ExitFailure && run.synth.eeprom() == run.eepromBefore);
        return;
    }
    if (run.Clean()) Check(run.status == ExitSuccess);
    const Eeprom& eeprom = run.synth.eeprom();
    if (run.status == ExitSuccess)
        Check(std::equal(eeprom.begin(), eeprom.end(), verdict.image.begin()));
}

// A file read from the device holds every byte of it, and nothing beyond.
void CheckDeviceFile(const Run& run, const std::string& name,
                     std::span<const std::uint8_t> device) {
    if (!run.files.Before(name)) return;
    if (run.Clean()) Check(run.status == ExitSuccess);
    if (run.status != ExitSuccess) return;
    const std::string text = name == "-" ? run.out : FileText(Sandbox() / name);
    const hex_files::Verdict verdict = hex_files::Reference(text, device.size(), 0xFF);
    Check(verdict.taken && CoversFirst(verdict, device.size()) &&
          std::equal(device.begin(), device.end(), verdict.image.begin()));
}

void CheckForetold(const Run& run) {
    const std::string& name = run.command.name;
    if (name == "freq" || name == "step") CheckFreqOrStep(run);
    if (name == "calibrate") CheckCalibrate(run);
    if (name == "eeprom write") CheckEepromWrite(run);
    if (name == "eeprom read") CheckDeviceFile(run, *run.command.positional, run.synth.eeprom());
    if (name == "flash dump" && run.command.value)
        CheckDeviceFile(run, *run.command.value, run.synth.flash());
}

// What the chip makes: a frequency of the SI570's range, give or take a
// crystal calibrated off the real one.
bool WithinRange(double mhz) {
    const double lowest = DcoMin / (11 * N1Limit);
    const double highest = DcoMax / 4;
    return mhz >= lowest * 0.9 && mhz <= highest * 1.1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const std::uint8_t first = input.next();
    const Scenario scenario = first % 2 == 0 ? TypedScenario(input) : BuiltScenario(first, input);
    if (scenario.args.empty()) return 0;
    std::vector<std::string> args = {"--settings", SettingsFile().string()};
    args.insert(args.end(), scenario.args.begin(), scenario.args.end());
    // A calibration costs as much as ten other runs: one input in four runs it.
    if (std::find(args.begin(), args.end(), "calibrate") != args.end() && !Picked(data, size, 4))
        return 0;
    const std::string& settings = scenario.settings;
    const HexFiles& files = scenario.files;

    FillSandbox(settings, files);
    usbsim::reset();
    const KnownSettings known = Known(settings);
    const double settingsCrystal = known.crystalMHz.value_or(NominalCrystal);
    const auto synth = PluggedSynthesizer(input, known.i2cAddress.value_or(0x55),
                                          settingsCrystal);
    const RegisterImage registersBefore = synth->registers();
    const Eeprom eepromBefore = synth->eeprom();

    SimulatedClock clock;
    std::istringstream in(files.standardInput);
    CliHost host;
    host.clock = &clock;
    host.in = &in;
    host.interrupted = [] { return true; };
    std::ostringstream out;
    std::ostringstream err;
    static const int home = ::open(".", O_RDONLY | O_DIRECTORY);
    if (home < 0 || ::chdir(Sandbox().c_str()) != 0) __builtin_trap();
    const int status = RunCli(args, out, err, host);
    if (::fchdir(home) != 0) __builtin_trap();

    Check(status == ExitSuccess || status == ExitFailure || status == ExitUsage);
    if (status == ExitUsage) Check(err.str().ends_with("Try 'kelvane-cli --help'.\n"));
    Check(usbsim::violations().empty());
    Check(usbsim::openHandleCount() == 0);
    Check(synth->registers() == registersBefore || WithinRange(synth->outputFrequencyMHz()));
    if (const auto command = ForetoldCommand(std::span(args).subspan(2)))
        CheckForetold({*command, known, files, *synth, registersBefore, eepromBefore,
                       TuningCrystal(eepromBefore, settingsCrystal), status, out.str()});
    return 0;
}
