#include "cli/Cli.h"

#include <optional>

#include "cli/CliHelp.h"
#include "cli/CliPlatform.h"
#include "controller/SettingsFile.h"

namespace {

// The options every command takes, wherever they stand.
struct GlobalOptions {
    std::optional<std::string> settings;
    bool help = false;
    bool version = false;
    std::vector<std::string> rest;  // the command and its arguments
};

GlobalOptions TakeGlobalOptions(const std::vector<std::string>& args) {
    GlobalOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--version" || arg == "-V") {
            options.version = true;
        } else if (arg == "--settings") {
            if (i + 1 == args.size()) throw UsageError("option '--settings' needs a value");
            options.settings = args[++i];
        } else if (arg.starts_with("--settings=")) {
            options.settings = arg.substr(std::string("--settings=").size());
        } else {
            options.rest.push_back(arg);
        }
    }
    return options;
}

const CommandEntry& KnownCommand(const std::string& name) {
    const CommandEntry* command = FindCommand(name);
    if (command == nullptr) throw UsageError("unknown command '" + name + "'");
    return *command;
}

// `help [COMMAND]`, or `--help` anywhere: a command's other arguments do
// not matter then.
int Help(const std::vector<std::string>& rest, std::ostream& out) {
    const bool helpCommand = !rest.empty() && rest[0] == "help";
    const std::size_t at = helpCommand ? 1 : 0;
    if (helpCommand && rest.size() > 2) throw UsageError("help takes one command");
    out << (rest.size() == at ? ToolHelp() : CommandHelp(KnownCommand(rest[at])));
    return ExitSuccess;
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        const CliHost& host, CliPlatform& platform) {
    GlobalOptions options = TakeGlobalOptions(args);
    if (options.version) {
        out << VersionText();
        return ExitSuccess;
    }
    if (options.help || (!options.rest.empty() && options.rest[0] == "help"))
        return Help(options.rest, out);
    if (options.rest.empty()) throw UsageError("no command given");

    const CommandEntry& command = KnownCommand(options.rest[0]);
    CommandArguments arguments(command.name, {options.rest.begin() + 1, options.rest.end()});
    const std::string settingsPath = options.settings.value_or(
        SettingsPath(platform.programDirectory(), platform.userConfigDirectory()));
    Invocation run{arguments, settingsPath, out, err, platform, host};
    const int status = command.run(run);
    // An error any window said fails the command, whatever it went on to do.
    return status == ExitSuccess && platform.Failed() ? ExitFailure : status;
}

}  // namespace

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const CliHost& host) {
    RealClock realClock;
    CliPlatform platform(err, host.clock ? *host.clock : realClock);
    try {
        return Run(args, out, err, host, platform);
    } catch (const UsageError& error) {
        err << CliName << ": " << error.what() << "\nTry '" << CliName << " --help'.\n";
        return ExitUsage;
    } catch (const std::exception& error) {
        platform.Fail(error.what());
        return ExitFailure;
    }
}
