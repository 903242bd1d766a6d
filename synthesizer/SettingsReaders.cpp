// The settings file's lines, its integer readers and its number form.
#include "synthesizer/SettingsReaders.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>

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

bool IsBlank(const std::string& line) {
    return line.find_first_not_of(" \t") == std::string::npos;
}

}  // namespace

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
    const std::int64_t limit = base == 16 ? 0xFFFFFFFFLL : (negative ? 0x80000000LL : 0x7FFFFFFFLL);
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

bool TextFileExists(const std::string& name) {
    if (name.empty()) return false;
    std::ifstream file(name);
    return file.is_open();
}

std::vector<SettingsLine> ReadSettingsLines(std::istream& file) {
    std::vector<SettingsLine> lines;
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (IsBlank(line)) continue;
        const auto equals = line.find('=');
        if (equals == 0 || equals == std::string::npos)
            lines.push_back({"", line});
        else
            lines.push_back({line.substr(0, equals), line.substr(equals + 1)});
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
