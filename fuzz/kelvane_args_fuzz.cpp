// Kelvane's own arguments, any bytes in any number, through the reader that
// main() calls before Qt starts. It would catch an option taken with the
// wrong value or none (an empty one, the next option's name, the last one
// given not winning), an unknown argument taken or named wrongly, help or
// version that leads to a run, a reading that goes on past the first wrong
// argument, and a refusal that prints an argument's control characters or
// broken UTF-8 raw, so that a typed or pasted argument could move the
// terminal's cursor or fake a line.
//
// Input: the arguments, each ended by a NUL as in argv; a last one without
// its NUL counts too. An argument of one byte from 0xFA up stands for one of
// the options, which a short run would seldom spell out.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/EscapedText.h"
#include "controller/KelvaneArguments.h"
#include "fuzz/FuzzSupport.h"

namespace {


const std::string UsageLine =
    "Usage: kelvane [--settings FILE] [--device SERIAL|BUS/DEVICE] [--help] [--version]\n";

const char* const Options[] = {"--settings", "--device", "-h", "--help", "-V", "--version"};
constexpr unsigned char FirstOptionByte = 0x100 - std::size(Options);

std::string Argument(std::string_view text) {
    if (text.size() == 1 && static_cast<unsigned char>(text[0]) >= FirstOptionByte)
        return Options[static_cast<unsigned char>(text[0]) - FirstOptionByte];
    return std::string(text);
}

std::vector<std::string> Arguments(std::string_view input) {
    std::vector<std::string> arguments;
    while (!input.empty()) {
        const std::size_t end = std::min(input.find('\0'), input.size());
        arguments.push_back(Argument(input.substr(0, end)));
        input.remove_prefix(std::min(end + 1, input.size()));
    }
    return arguments;
}

// What the help text promises, read left to right.
KelvaneArguments Expected(const std::vector<std::string>& arguments) {
    KelvaneArguments expected;
    const auto wrong = [](const std::string& why) {
        return KelvaneArguments{.outcome = ArgumentsOutcome::Wrong,
                                .text = "kelvane: " + why + "\n" + UsageLine};
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-h" || argument == "--help") return {.outcome = ArgumentsOutcome::Help};
        if (argument == "-V" || argument == "--version")
            return {.outcome = ArgumentsOutcome::Version};
        if (argument != "--settings" && argument != "--device")
            return wrong("unknown argument '" + EscapedText(argument) + "'");
        if (i + 1 == arguments.size() || arguments[i + 1].empty())
            return wrong(argument + " needs a value");
        // Two branches, so that how often each option is given is coverage
        // the fuzzer sees.
        if (argument == "--settings")
            expected.settingsPath = arguments[++i];
        else
            expected.device = arguments[++i];
    }
    return expected;
}

// The code point of the well-formed UTF-8 sequence at `at` and its length,
// or none: an overlong form, a surrogate, a cut or stray byte.
std::optional<char32_t> CodePointAt(std::string_view text, std::size_t& at) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : lead >> 3 == 30 ? 4 : 0;
    if (length == 0 || at + length > text.size()) return std::nullopt;
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[at + k]);
        if (next >> 6 != 2) return std::nullopt;
        point = point << 6 | (next & 0x3F);
    }
    const char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < shortest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return std::nullopt;
    at += length;
    return point;
}

// Lines of well-formed UTF-8 without a control character, C1 included.
bool PrintsSafely(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::optional<char32_t> point = CodePointAt(text, at);
        if (!point) return false;
        if (*point == '\n') continue;
        if (*point < 0x20 || (*point >= 0x7F && *point < 0xA0)) return false;
    }
    return true;
}

void CheckHelp(const std::string& text) {
    Check(text.starts_with(UsageLine + "\n"));
    for (const char* option : {"--settings FILE", "--device SERIAL|BUS/DEVICE", "-h, --help", "-V, --version"})
        Check(text.find("\n  " + std::string(option)) != std::string::npos);
}

void CheckVersion(const std::string& text) {
    const std::string_view number = std::string_view(text).substr(std::string_view("Kelvane ").size());
    Check(text.starts_with("Kelvane ") && text.ends_with('\n') && number.size() > 1);
    Check(number.find_first_not_of("0123456789.") == number.size() - 1);
}

void CheckReading(const std::vector<std::string>& arguments) {
    const KelvaneArguments read = ReadKelvaneArguments(arguments);
    const KelvaneArguments expected = Expected(arguments);
    Check(read.outcome == expected.outcome);
    Check(PrintsSafely(read.text));
    switch (read.outcome) {
        case ArgumentsOutcome::Run:
            Check(read.text.empty());
            Check(read.settingsPath == expected.settingsPath && read.device == expected.device);
            break;
        case ArgumentsOutcome::Help:
            CheckHelp(read.text);
            break;
        case ArgumentsOutcome::Version:
            CheckVersion(read.text);
            break;
        case ArgumentsOutcome::Wrong:
            Check(read.text == expected.text);
            break;
    }
}

}  // namespace

// The arguments, and the same given twice: an option given again must
// take its new value, wherever the reader keeps it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> arguments =
        Arguments(std::string_view(reinterpret_cast<const char*>(data), size));
    CheckReading(arguments);
    std::vector<std::string> twice = arguments;
    twice.insert(twice.end(), arguments.begin(), arguments.end());
    CheckReading(twice);
    return 0;
}
