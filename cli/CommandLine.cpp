#include "cli/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "cli/Cli.h"

namespace {

const OptionSpec HelpOption = {"help", nullptr, 'h'};

// Stands for an argument the parser is to take as it is; the number after it
// says which.
constexpr char16_t ProtectedMark = u'\x01';

// "-100" is no option: none of ours is a digit, and STEP may be negative
// ("-,5" too, with a decimal comma).
bool NegativeNumber(const std::string& arg) {
    return arg.size() > 1 && arg[0] == '-' &&
           (std::isdigit(static_cast<unsigned char>(arg[1])) || arg[1] == '.' || arg[1] == ',');
}

QCommandLineOption QtOption(const OptionSpec& spec) {
    QStringList names;
    if (spec.letter != 0) names << QString(QChar(spec.letter));
    names << QString::fromLatin1(spec.name);
    return spec.valueName ? QCommandLineOption(names, {}, QString::fromLatin1(spec.valueName))
                          : QCommandLineOption(names);
}

std::string Typed(const QString& name) {
    return (name.size() == 1 ? "-" : "--") + name.toStdString();
}

}  // namespace

CommandLine::CommandLine(std::string command, std::span<const OptionSpec> options, Options where)
    : command_(std::move(command)), options_(options) {
    parser_.addOption(QtOption(HelpOption));
    for (const OptionSpec& option : options_) parser_.addOption(QtOption(option));
    if (where == Options::BeforeFirstPositional)
        parser_.setOptionsAfterPositionalArgumentsMode(
            QCommandLineParser::ParseAsPositionalArguments);
}

// Every argument that is not an option, and every option's value after "=",
// reaches the parser as a stand-in, so that a negative number is not read as
// short options. What the parser gives back, an argument or a value, is
// looked up: it comes back byte for byte, whatever its encoding.
QString CommandLine::Protected(const std::string& arg) {
    const bool option = arg.size() > 1 && arg[0] == '-' && !NegativeNumber(arg);
    const std::size_t equals = arg.find('=');
    QString form;
    if (option && arg.starts_with("--") && equals != std::string::npos)
        form = QString::fromLocal8Bit(arg.substr(0, equals + 1)) +
               Protected(arg.substr(equals + 1));
    else if (option)
        form = QString::fromLocal8Bit(arg);
    else
        form = QChar(ProtectedMark) + QString::number(standIns_++);
    originals_.emplace(form, arg);
    return form;
}

std::string CommandLine::Original(const QString& parsed) const {
    const auto found = originals_.find(parsed);
    return found != originals_.end() ? found->second : parsed.toLocal8Bit().toStdString();
}

void CommandLine::Parse(const std::vector<std::string>& args) {
    QStringList list = {QString::fromLatin1(CliName)};
    for (const std::string& arg : args) list << Protected(arg);
    const bool parsed = parser_.parse(list);
    if (!parsed && !HelpWanted()) ThrowParseError();
    for (const QString& positional : parser_.positionalArguments())
        positionals_.push_back(Original(positional));
}

void CommandLine::ThrowParseError() const {
    const std::string where = command_.empty() ? "" : " for '" + command_ + "'";
    const QStringList unknown = parser_.unknownOptionNames();
    if (!unknown.isEmpty())
        throw UsageError("unknown option '" + Typed(unknown.front()) + "'" + where);
    // An option found more often than it has values lacks the last one.
    const QStringList found = parser_.optionNames();
    for (const OptionSpec& option : options_) {
        if (option.valueName == nullptr) continue;
        const QString name = QString::fromLatin1(option.name);
        if (found.count(name) > parser_.values(name).size())
            throw UsageError("option '--" + std::string(option.name) + "' needs a value");
    }
    // Anything else, such as a value given to a flag, in the parser's words.
    std::string message = parser_.errorText().toStdString();
    if (!message.empty()) message[0] = static_cast<char>(std::tolower(message[0]));
    if (message.ends_with('.')) message.pop_back();
    throw UsageError(message + where);
}

bool CommandLine::Flag(const char* name) const { return parser_.isSet(QString::fromLatin1(name)); }

std::optional<std::string> CommandLine::Value(const char* name) const {
    const QStringList values = parser_.values(QString::fromLatin1(name));
    if (values.isEmpty()) return std::nullopt;
    return Original(values.back());
}

std::optional<std::string> CommandLine::NextPositional() {
    if (taken_ == positionals_.size()) return std::nullopt;
    return positionals_[taken_++];
}

std::string CommandLine::Positional(const std::string& what) {
    const auto value = NextPositional();
    if (!value) throw UsageError("'" + command_ + "' needs " + what);
    return *value;
}

std::string CommandLine::Choice(const std::string& what, const std::vector<std::string>& choices) {
    std::string value = Positional(what);
    if (std::find(choices.begin(), choices.end(), value) != choices.end()) return value;
    std::string allowed;
    for (const std::string& choice : choices) allowed += (allowed.empty() ? "" : " or ") + choice;
    throw UsageError("'" + command_ + "' takes " + allowed + ", not '" + value + "'");
}

std::vector<std::string> CommandLine::Rest() const {
    return {positionals_.begin() + static_cast<std::ptrdiff_t>(taken_), positionals_.end()};
}

void CommandLine::Done() const {
    if (taken_ < positionals_.size())
        throw UsageError("unexpected argument '" + positionals_[taken_] + "' for '" + command_ +
                         "'");
}

int ReadInteger(const std::string& name, const std::string& text, int min, int max) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < min ||
        value > max)
        throw UsageError(name + " takes a whole number from " + std::to_string(min) + " to " +
                         std::to_string(max) + ", not '" + text + "'");
    return value;
}
