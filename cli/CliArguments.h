#pragma once
// A command's own arguments, taken kind by kind: options first, then the
// positional ones in order; whatever is left is a usage error.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Wrong arguments: said with a hint at --help, exit status 2.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

class CommandArguments {
public:
    CommandArguments(std::string command, std::vector<std::string> args)
        : command_(std::move(command)), args_(std::move(args)) {}

    const std::string& Command() const { return command_; }
    // Takes "--name" wherever it stands.
    bool Flag(const std::string& name);
    // Takes "--name VALUE" or "--name=VALUE".
    std::optional<std::string> Option(const std::string& name);
    // Takes the next argument; `what` names it when it is missing.
    std::string Positional(const std::string& what);
    // Takes the next argument, which must be one of `choices`.
    std::string Choice(const std::string& what, const std::vector<std::string>& choices);
    bool Empty() const { return args_.empty(); }
    // Nothing may be left.
    void Done() const;

private:
    std::string command_;
    std::vector<std::string> args_;
};

// A whole number from `min` to `max`, for option `name`.
int ReadInteger(const std::string& name, const std::string& text, int min, int max);
