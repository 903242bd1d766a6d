#pragma once
// Frequencies as the operator types them on the command line: a number with
// an optional unit, Hz, k or kHz, M or MHz, in any case ("14.074",
// "14074k", "14074000Hz").
#include <optional>
#include <string>
#include <string_view>

enum class FrequencyUnit { Hz, MHz };

// In Hz; `bare` is the unit of a number without one. Empty when the text is
// no such frequency.
std::optional<double> ParseFrequencyText(std::string_view text, FrequencyUnit bare);

// A number argument with its one decimal comma made the point, as the windows
// take it ("7,1" is 7.1). Throws UsageError for more commas, or a comma and a
// point: "14,074,000" may mean thousands or decimals.
std::string DecimalPointArgument(const std::string& text);
