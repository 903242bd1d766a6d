#include "common/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "common/AppError.h"

std::string FormatNumber(double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    if (value == 0) return "0";  // also for -0
    // %.15g already switches to scientific exactly where the general format
    // does (exponent below -4 or of 15 and more); only the exponent's form
    // differs: capital E, no plus sign, no leading zeros.
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    std::string text = buffer;
    const auto e = text.find('e');
    if (e == std::string::npos) return text;
    std::string mantissa = text.substr(0, e);
    std::string exponent = text.substr(e + 1);
    std::string sign;
    if (exponent[0] == '-' || exponent[0] == '+') {
        if (exponent[0] == '-') sign = "-";
        exponent.erase(0, 1);
    }
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
    return mantissa + "E" + sign + exponent;
}

namespace {

// The decimal exponents of the first significant digit that a double can
// hold: up to 1.8E308, down to 4.9E-324.
constexpr std::int64_t LargestMagnitude = std::numeric_limits<double>::max_exponent10;
constexpr std::int64_t SmallestMagnitude = -324;
// An exponent text stops counting here: far beyond any double, yet far from
// overflowing when the mantissa's own length is added.
constexpr std::int64_t ExponentLimit = 1'000'000'000;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The optional sign and digits after the E, saturated at the limit.
std::int64_t ReadExponent(std::string_view text, std::size_t& i) {
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t exponent = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i)
        exponent = std::min(exponent * 10 + (text[i] - '0'), ExponentLimit);
    return negative ? -exponent : exponent;
}

// digits × 10^scale, judged by its real magnitude however it was written:
// beyond the largest double it is no number, below the smallest it is zero
// of its sign.
bool ScaledValue(bool negative, std::string_view digits, std::int64_t scale, double& value) {
    const double zero = negative ? -0.0 : 0.0;
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string_view::npos) {
        value = zero;
        return true;
    }
    digits.remove_prefix(first);
    const std::int64_t magnitude = scale + static_cast<std::int64_t>(digits.size()) - 1;
    if (magnitude > LargestMagnitude) return false;
    if (magnitude < SmallestMagnitude) {
        value = zero;
        return true;
    }
    const std::string normal =
        (negative ? "-" : "") + std::string(digits) + "e" + std::to_string(scale);
    double result = 0;
    const auto [end, error] = std::from_chars(normal.data(), normal.data() + normal.size(), result);
    if (error == std::errc::result_out_of_range) {
        // Only the edges get here: the top decade overflows, the bottom one
        // rounds to zero.
        if (magnitude > 0) return false;
        result = zero;
    } else if (error != std::errc() || end != normal.data() + normal.size()) {
        return false;
    }
    value = result;
    return true;
}

}  // namespace

bool TryReadNumber(std::string_view text, double& value) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

    std::string digits;  // the mantissa without its point
    std::size_t integerDigits = std::string::npos;
    for (; i < n; ++i) {
        if (IsDigit(text[i]))
            digits += text[i];
        else if (text[i] == '.' && integerDigits == std::string::npos)
            integerDigits = digits.size();
        else
            break;
    }
    const bool point = integerDigits != std::string::npos;
    if (digits.empty() && !point) return false;
    if (!point) integerDigits = digits.size();

    std::int64_t exponent = 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) exponent = ReadExponent(text, ++i);
    while (i < n && IsBlank(text[i])) ++i;
    if (i != n) return false;

    const std::int64_t scale = static_cast<std::int64_t>(integerDigits) -
                               static_cast<std::int64_t>(digits.size()) + exponent;
    return ScaledValue(negative, digits, scale, value);
}

std::optional<std::string> DecimalCommaAsPoint(std::string_view text) {
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::string(text);
    if (text.find(',', comma + 1) != std::string_view::npos ||
        text.find('.') != std::string_view::npos)
        return std::nullopt;
    std::string pointed(text);
    pointed[comma] = '.';
    return pointed;
}

double ReadNumber(std::string_view text) {
    double value = 0;
    if (!TryReadNumber(text, value))
        throw AppError("'" + std::string(text) + "' is not a valid floating point value");
    return value;
}

bool TryReadHex(std::string_view text, std::uint64_t& value) {
    if (text.empty()) return false;
    std::uint64_t result = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result, 16);
    // from_chars would take a leading minus sign; hexadecimal here has none.
    if (error != std::errc() || end != text.data() + text.size() || text[0] == '-') return false;
    value = result;
    return true;
}

std::string HexText(std::uint64_t value, int digits) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%0*llX", digits,
                  static_cast<unsigned long long>(value));
    return buffer;
}

std::string ByteCountText(long long count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}
