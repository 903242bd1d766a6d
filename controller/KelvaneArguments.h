#pragma once
// Kelvane's command line: which settings file and which synthesizer, so that
// an operator can run one Kelvane per synthesizer.
#include <optional>
#include <string>
#include <vector>

constexpr int ExitUsageError = 2;

enum class ArgumentsOutcome {
    Run,      // go on with `settingsPath` and `device`, each when given
    Help,     // print `text` and exit 0
    Version,  // print `text` and exit 0
    Wrong,    // print `text` (what is wrong, then the usage line) and exit ExitUsageError
};

struct KelvaneArguments {
    ArgumentsOutcome outcome = ArgumentsOutcome::Run;
    std::optional<std::string> settingsPath = {};
    std::optional<std::string> device = {};
    std::string text = {};
};

// Reads the arguments after the program's name, left to right; the first
// wrong one ends the reading.
KelvaneArguments ReadKelvaneArguments(const std::vector<std::string>& arguments);

