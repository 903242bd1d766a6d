#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The general number format: 15 significant digits, fixed notation without
// trailing zeros, or scientific with a capital E for more than 15 integer
// digits or a magnitude below 0.0001. The point is always ".".
std::string FormatNumber(double value);
// "1 byte", "6 bytes".
std::string ByteCountText(long long count);

// Reads text by the number-reading rule; false (value untouched) when the
// text is not a number. A lone point reads as 0; empty text fails.
bool TryReadNumber(std::string_view text, double& value);

// The text with its decimal comma made the point, as the windows take a
// typed comma; text without a comma comes back as it is. Empty for more
// than one comma, or a comma and a point: thousands separators, perhaps,
// and no certain number.
std::optional<std::string> DecimalCommaAsPoint(std::string_view text);

// As TryReadNumber, but throws AppError "'<text>' is not a valid floating
// point value" on failure.
double ReadNumber(std::string_view text);

// Reads hexadecimal digits of either case, without prefix, as an unsigned
// number; false for empty text, any other character, or more than 64 bits.
bool TryReadHex(std::string_view text, std::uint64_t& value);

// Upper-case hexadecimal, zero-padded to at least `digits` digits.
std::string HexText(std::uint64_t value, int digits);
