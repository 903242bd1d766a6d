#pragma once
// Arguments read by Qt's parser: options in every usual form ("--name VALUE",
// "--name=VALUE", "-h", "--" before arguments that only look like options),
// then the positional arguments taken in order; whatever is left is a usage
// error.
#include <QCommandLineParser>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

// Wrong arguments: said with a hint at --help, exit status 2.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

struct OptionSpec {
    const char* name;                 // the long name, without "--"
    const char* valueName = nullptr;  // none: a flag
    char letter = 0;                  // the short name, if any
};

class CommandLine {
public:
    // Where the options end: anywhere, or at the first positional argument
    // (the tool's own options, before the command).
    enum class Options { Anywhere, BeforeFirstPositional };

    // `command` names the command in messages; empty for the tool itself.
    // Every command line takes -h and --help besides `options`.
    CommandLine(std::string command, std::span<const OptionSpec> options, Options where);

    // Throws UsageError for an unknown option, a missing or unexpected
    // value, unless help is asked for: help comes before such mistakes.
    void Parse(const std::vector<std::string>& args);

    const std::string& CommandName() const { return command_; }
    bool HelpWanted() const { return Flag("help"); }
    // Given at least once.
    bool Flag(const char* name) const;
    // The value given last.
    std::optional<std::string> Value(const char* name) const;

    // Takes the next positional argument, if there is one.
    std::optional<std::string> NextPositional();
    // Takes the next positional argument; `what` names it when it is missing.
    std::string Positional(const std::string& what);
    // Takes the next positional argument, which must be one of `choices`.
    std::string Choice(const std::string& what, const std::vector<std::string>& choices);
    // The positional arguments not taken yet, as given.
    std::vector<std::string> Rest() const;
    // Nothing may be left.
    void Done() const;

private:
    QString Protected(const std::string& arg);
    std::string Original(const QString& parsed) const;
    [[noreturn]] void ThrowParseError() const;

    std::string command_;
    std::span<const OptionSpec> options_;
    QCommandLineParser parser_;
    std::map<QString, std::string> originals_;  // by the form the parser saw
    int standIns_ = 0;
    std::vector<std::string> positionals_;
    std::size_t taken_ = 0;
};

// A whole number from `min` to `max`, for option `name`.
int ReadInteger(const std::string& name, const std::string& text, int min, int max);
