// The settings file's text, its lines, its integer readers and its number form.
#include "synthesizer/SettingsReaders.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace {

// The largest double whose 15-digit form reads back: the ones above it
// would round up past the largest double.
constexpr double LargestWritable = 1.79769313486231E308;

int DigitValue(char c, int base) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    return d < base ? d : -1;
}

constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";

bool IsBlank(const std::string& line) {
    return line.find_first_not_of(" \t") == std::string::npos;
}

// The line that the byte at `at` stands on, counted from 1 as an editor
// counts it: CR LF ends one line.
std::size_t LineAt(std::string_view text, std::size_t at) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < at; ++i)
        if (text[i] == '\n' || (text[i] == '\r' && text[i + 1] != '\n')) ++line;
    return line;
}

void AddLine(std::vector<SettingsLine>& lines, const std::string& line) {
    if (IsBlank(line)) return;
    const auto equals = line.find('=');
    if (equals == 0 || equals == std::string::npos)
        lines.push_back({"", line});
    else
        lines.push_back({line.substr(0, equals), line.substr(equals + 1)});
}

}  // namespace

std::optional<std::string> NotSettingsText(std::string_view text) {
    // Both byte orders; UTF-32's little-endian mark starts as UTF-16's does.
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF"))
        return "not UTF-8 text (it starts with a UTF-16 byte order mark)";
    // UTF-16 or UTF-32 without a mark has a NUL beside every ASCII letter.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
        return "not a text file (line " + std::to_string(LineAt(text, nul)) +
               " holds a NUL byte)";
    return std::nullopt;
}

std::string_view WithoutUtf8Mark(std::string_view text) {
    if (text.starts_with(Utf8Mark)) text.remove_prefix(Utf8Mark.size());
    return text;
}

bool ReadIntegerText(const std::string& text, int& value) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && text[i] == ' ') ++i;
    bool negative = false;
    if (i < n && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int base = 10;
    if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    const std::int64_t limit = negative ? 0x80000000LL : (base == 16 ? 0xFFFFFFFFLL : 0x7FFFFFFFLL);
    std::int64_t number = 0;
    std::size_t digits = 0;
    for (; i < n; ++i) {
        const int d = DigitValue(text[i], base);
        if (d < 0 || number * base + d > limit) break;
        number = number * base + d;
        ++digits;
    }
    if (negative) number = -number;
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(number));
    return digits > 0 && i == n;
}

bool ReadDecimalText(const std::string& text, double& value) {
    const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return c >= '0' && c <= '9';
    });
    if (digits) value = std::strtod(text.c_str(), nullptr);
    return digits;
}

std::vector<SettingsLine> ReadSettingsLines(std::istream& file) {
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    std::vector<SettingsLine> lines;
    // CR LF leaves an empty line between its two ends, skipped as blank.
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        AddLine(lines, text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string FormatSettingsFloat(double value) {
    if (!std::isfinite(value)) return std::isnan(value) ? " NAN" : (value < 0 ? "-INF" : " INF");
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.14E", std::min(std::fabs(value), LargestWritable));
    std::string text = buffer;  // d.ddddddddddddddE+xx
    const auto e = text.find('E');
    const int exponent = std::atoi(text.c_str() + e + 1);
    char tail[16];
    std::snprintf(tail, sizeof tail, "E%c%04d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return (std::signbit(value) && value != 0 ? "-" : " ") + text.substr(0, e) + tail;
}
