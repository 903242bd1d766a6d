#include "cli/FrequencyText.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string>

#include "cli/CommandLine.h"
#include "common/NumberText.h"

namespace {

struct Suffix {
    const char* text;
    double hz;
};
constexpr std::array<Suffix, 5> Suffixes = {
    {{"hz", 1}, {"k", 1e3}, {"khz", 1e3}, {"m", 1e6}, {"mhz", 1e6}}};

std::optional<double> SuffixFactor(std::string_view suffix) {
    std::string lower(suffix);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const Suffix& s : Suffixes)
        if (lower == s.text) return s.hz;
    return std::nullopt;
}

}  // namespace

std::optional<double> ParseFrequencyText(std::string_view text, FrequencyUnit bare) {
    // Searches backwards for the last character that is no letter; base() then points just past
    // it. "14074k" splits into "14074" and "k", giving 14074000 Hz.
    const auto letters = std::find_if(text.rbegin(), text.rend(), [](unsigned char c) {
                             return !std::isalpha(c);
                         }).base();
    const std::string_view number = text.substr(0, letters - text.begin());
    const std::string_view suffix = text.substr(number.size());
    const std::optional<double> factor =
        suffix.empty() ? (bare == FrequencyUnit::Hz ? 1.0 : 1e6) : SuffixFactor(suffix);
    double value = 0;
    // The window's number reading, without its blanks: one argument, one number.
    if (!factor || number.empty() || number.find_first_of(" \t") != std::string_view::npos ||
        !TryReadNumber(number, value))
        return std::nullopt;
    const double hz = value * *factor;
    // A number that is finite by itself can still overflow once multiplied by its unit.
    if (!std::isfinite(hz)) return std::nullopt;
    return hz;
}

std::string DecimalPointArgument(const std::string& text) {
    const std::optional<std::string> pointed = DecimalCommaAsPoint(text);
    if (!pointed)
        throw UsageError("'" + text +
                         "' is ambiguous: use a point for the decimals, and no thousands "
                         "separators");
    return *pointed;
}
