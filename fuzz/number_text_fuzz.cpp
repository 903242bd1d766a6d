// Typed numbers: the number-reading rule, hexadecimal fields and the command
// line's frequencies each agree with a plain matcher of their grammar written
// here, and every finite number written in the general format reads back.
// It would catch text taken that the rule refuses (a blank or CR inside or
// after it, a second point, a 17th hex digit) or refused that it takes, a
// value other than the nearest double (subnormals included), a unit's
// factor wrong, and a written number that reads back as another.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "cli/FrequencyText.h"
#include "common/NumberText.h"
#include "fuzz/FuzzSupport.h"

namespace {


bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int HexDigit(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The rule's grammar, matched by hand; on a match, the same number spelled
// for strtod: a lone point as 0, an exponent without digits left out.
std::optional<std::string> Normalised(std::string_view text) {
    std::size_t i = 0;
    const auto at = [&](auto is) { return i < text.size() && is(text[i]); };
    while (at(IsBlank)) ++i;
    std::string spelled;
    if (at([](char c) { return c == '+' || c == '-'; })) spelled += text[i++];
    std::string mantissa;
    bool point = false;
    while (at(IsDigit) || (!point && at([](char c) { return c == '.'; }))) {
        point = point || text[i] == '.';
        mantissa += text[i++];
    }
    if (mantissa.empty()) return std::nullopt;
    spelled += mantissa == "." ? "0" : mantissa;
    if (at([](char c) { return c == 'e' || c == 'E'; })) {
        ++i;
        std::string exponent = "e";
        if (at([](char c) { return c == '+' || c == '-'; })) exponent += text[i++];
        std::string digits;
        while (at(IsDigit)) digits += text[i++];
        if (!digits.empty()) spelled += exponent + digits;
    }
    while (at(IsBlank)) ++i;
    if (i != text.size()) return std::nullopt;
    return spelled;
}

// strtod rounds correctly, so an accepted value equals its answer, the
// subnormals included; only where strtod gives the smallest of them may the
// rule give zero of its sign (times `factor`, the unit's that both were
// multiplied by).
bool SameNumber(double read, double reference, double factor = 1) {
    if (std::signbit(read) != std::signbit(reference)) return false;
    if (read == reference) return true;
    return std::fabs(reference) <= DBL_TRUE_MIN * factor && read == 0;
}

// The reference's verdict on `text` by the number-reading rule.
std::optional<double> ReferenceNumber(std::string_view text) {
    const std::optional<std::string> spelled = Normalised(text);
    if (!spelled) return std::nullopt;
    const double value = std::strtod(spelled->c_str(), nullptr);
    if (std::isinf(value)) return std::nullopt;  // beyond the largest double
    return value;
}

void CheckNumber(std::string_view text) {
    double read = 12345;
    const bool accepted = TryReadNumber(text, read);
    const std::optional<double> reference = ReferenceNumber(text);
    Check(accepted == reference.has_value());
    if (accepted)
        Check(SameNumber(read, *reference));
    else
        Check(read == 12345);  // untouched
}

// Within half a unit of the 15th significant digit, plus the rounding of
// the read to a double; subnormals keep fewer bits of their own.
void CheckWrittenNumberReadsBack(double x) {
    const std::string text = FormatNumber(x);
    double y = 0;
    if (!std::isfinite(x)) {
        Check(!TryReadNumber(text, y));
        return;
    }
    CheckNumber(text);
    // The largest doubles round up to 1.79769313486232E308, past the largest
    // double, which the rule refuses.
    if (std::isinf(std::strtod(text.c_str(), nullptr))) {
        Check(std::fabs(x) > 1.7976931348623e308);
        Check(!TryReadNumber(text, y));
        return;
    }
    Check(TryReadNumber(text, y));
    const double tolerance = std::fmax(std::fabs(x) * (5e-15 + DBL_EPSILON), DBL_TRUE_MIN);
    Check(std::fabs(y - x) <= tolerance);
    // 15 digits survive a double, so the text is the value's one spelling.
    if (std::fabs(x) >= DBL_MIN) Check(FormatNumber(y) == text);
}

std::optional<std::uint64_t> ReferenceHex(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    int significant = 0;
    for (char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0) return std::nullopt;
        if (value != 0 || digit != 0) ++significant;
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    if (significant > 16) return std::nullopt;
    return value;
}

void CheckHex(std::string_view text) {
    std::uint64_t read = 777;
    const bool accepted = TryReadHex(text, read);
    const std::optional<std::uint64_t> reference = ReferenceHex(text);
    Check(accepted == reference.has_value());
    Check(read == (accepted ? *reference : 777));
}

// Trailing letters are the unit; what is before them is a number by the rule
// with no blank anywhere.
std::optional<double> ReferenceFrequency(std::string_view text, FrequencyUnit bare) {
    std::size_t unitStart = text.size();
    while (unitStart > 0 && IsLetter(text[unitStart - 1])) --unitStart;
    std::string unit(text.substr(unitStart));
    for (char& c : unit) c = static_cast<char>(c | 0x20);
    double factor = 0;
    if (unit.empty())
        factor = bare == FrequencyUnit::Hz ? 1 : 1e6;
    else if (unit == "hz")
        factor = 1;
    else if (unit == "k" || unit == "khz")
        factor = 1e3;
    else if (unit == "m" || unit == "mhz")
        factor = 1e6;
    else
        return std::nullopt;
    const std::string_view number = text.substr(0, unitStart);
    if (number.find_first_of(" \t") != std::string_view::npos) return std::nullopt;
    const std::optional<double> value = ReferenceNumber(number);
    if (!value || !std::isfinite(*value * factor)) return std::nullopt;
    return *value * factor;
}

void CheckFrequency(std::string_view text) {
    for (FrequencyUnit bare : {FrequencyUnit::Hz, FrequencyUnit::MHz}) {
        const std::optional<double> parsed = ParseFrequencyText(text, bare);
        const std::optional<double> reference = ReferenceFrequency(text, bare);
        Check(parsed.has_value() == reference.has_value());
        if (parsed) Check(SameNumber(*parsed, *reference, 1e6));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckNumber(text);
    CheckHex(text);
    CheckFrequency(text);

    double read = 0;
    if (TryReadNumber(text, read)) CheckWrittenNumberReadsBack(read);
    if (size >= sizeof(double)) {
        double raw = 0;
        std::memcpy(&raw, data, sizeof raw);
        CheckWrittenNumberReadsBack(raw);
    }
    return 0;
}
