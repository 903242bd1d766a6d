/*
 * Takes a command's arguments apart by erasing each one it hands out, so that Done() can refuse
 * whatever remains. Options have to be taken before positional arguments, because Positional()
 * returns the front one whatever it looks like, `--save` included.
 */
#include "cli/CliArguments.h"

#include <algorithm>
#include <charconv>

bool CommandArguments::Flag(const std::string& name) {
    const auto found = std::find(args_.begin(), args_.end(), name);
    // Removes the first match only; a flag given twice leaves its second copy for Done() to
    // refuse.
    if (found == args_.end()) return false;
    args_.erase(found);
    return true;
}

std::optional<std::string> CommandArguments::Option(const std::string& name) {
    for (auto arg = args_.begin(); arg != args_.end(); ++arg) {
        // `--name=` gives an empty string, which the caller can tell from nullopt, the option not
        // given.
        if (arg->starts_with(name + "=")) {
            std::string value = arg->substr(name.size() + 1);
            args_.erase(arg);
            return value;
        }
        if (*arg != name) continue;
        if (arg + 1 == args_.end()) throw UsageError("option '" + name + "' needs a value");
        std::string value = *(arg + 1);
        // The next argument is the value even if it starts with a dash. Erasing invalidates the
        // iterator, so the loop must not go on after it.
        args_.erase(arg, arg + 2);
        return value;
    }
    return std::nullopt;
}

std::string CommandArguments::Positional(const std::string& what) {
    if (args_.empty()) throw UsageError("'" + command_ + "' needs " + what);
    std::string value = args_.front();
    args_.erase(args_.begin());
    return value;
}

std::string CommandArguments::Choice(const std::string& what,
                                     const std::vector<std::string>& choices) {
    std::string value = Positional(what);
    if (std::find(choices.begin(), choices.end(), value) != choices.end()) return value;
    std::string allowed;
    for (const std::string& choice : choices) allowed += (allowed.empty() ? "" : " or ") + choice;
    throw UsageError("'" + command_ + "' takes " + allowed + ", not '" + value + "'");
}

void CommandArguments::Done() const {
    if (args_.empty()) return;
    const std::string& extra = args_.front();
    if (extra.starts_with("--")) throw UsageError("unknown option '" + extra + "' for '" + command_ + "'");
    throw UsageError("unexpected argument '" + extra + "' for '" + command_ + "'");
}

int ReadInteger(const std::string& name, const std::string& text, int min, int max) {
    int value = 0;
    // from_chars skips no blanks and takes no plus sign. It stops at the first character that does
    // not fit, so "12x" leaves `end` short of the text's end and is refused; a number too large
    // for an int sets `error`.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < min ||
        value > max)
        throw UsageError(name + " takes a whole number from " + std::to_string(min) + " to " +
                         std::to_string(max) + ", not '" + text + "'");
    return value;
}
