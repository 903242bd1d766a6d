#include "common/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdio>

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

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool TryReadNumber(std::string_view text, double& value) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && IsBlank(text[i])) ++i;

    std::string normal;  // what from_chars gets: [-]digits[.digits][e[-]digits]
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') normal += '-';
        ++i;
    }
    std::size_t digits = 0;
    bool point = false;
    std::string mantissa;
    for (; i < n; ++i) {
        if (IsDigit(text[i])) {
            mantissa += text[i];
            ++digits;
        } else if (text[i] == '.' && !point) {
            mantissa += '.';
            point = true;
        } else {
            break;
        }
    }
    if (digits == 0 && !point) return false;
    normal += digits == 0 ? std::string("0") : mantissa;

    bool exponentNegative = false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        std::string exponent;
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            exponentNegative = text[i] == '-';
            if (exponentNegative) exponent += '-';
            ++i;
        }
        std::size_t exponentDigits = 0;
        for (; i < n && IsDigit(text[i]); ++i) {
            exponent += text[i];
            ++exponentDigits;
        }
        if (exponentDigits > 0) normal += "e" + exponent;
    }
    while (i < n && IsBlank(text[i])) ++i;
    if (i != n) return false;

    double result = 0;
    const auto [end, error] =
        std::from_chars(normal.data(), normal.data() + normal.size(), result);
    if (error == std::errc::result_out_of_range) {
        // An underflow reads as zero; an overflow is no number.
        if (!exponentNegative) return false;
        result = normal[0] == '-' ? -0.0 : 0.0;
    } else if (error != std::errc() || end != normal.data() + normal.size()) {
        return false;
    }
    value = result;
    return true;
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
