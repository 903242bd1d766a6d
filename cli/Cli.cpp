/*
 * Turns an argument list into one command's run and an exit status. RunCli wraps the output, calls
 * Run and translates exceptions into messages and statuses. Run parses twice, first the tool's
 * options up to the command name, then the rest against that command's own options. The command's
 * take step yields a Work, which is run only after the arguments and the settings file have been
 * checked.
 */
#include "cli/Cli.h"

#include <filesystem>
#include <iostream>

#include "cli/CheckedOutput.h"
#include "cli/CliHelp.h"
#include "cli/CliPlatform.h"
#include "cli/CommandTable.h"
#include "common/EscapedText.h"
#include "synthesizer/Settings.h"

namespace {

// The tool's own options, before the command; -h and --help come with every
// command line.
constexpr OptionSpec ToolOptions[] = {{.name = "settings", .valueName = "FILE"},
                                      {.name = "device", .valueName = "DEVICE"},
                                      {.name = "version", .letter = 'V'},
                                      {.name = "force"},
                                      {.name = "no-backup"}};

const Command& KnownCommand(const std::string& name) {
    const Command* command = FindCommand(name);
    if (command == nullptr) throw UsageError("unknown command '" + name + "'");
    return *command;
}

// `help [COMMAND]`.
int Help(CommandLine& tool, std::ostream& out) {
    const auto topic = tool.NextPositional();
    // Checked before anything is printed, so a surplus argument gives a usage error and no help
    // text.
    if (!tool.Rest().empty()) throw UsageError("help takes one command");
    out << (topic ? CommandHelp(KnownCommand(*topic)) : ToolHelp());
    return ExitSuccess;
}

// Only a command that writes the settings may be given a settings file that
// is not there yet; without --settings, the defaults stand in for a missing
// one.
bool SettingsFileMissing(const std::optional<std::string>& settings, const Work& work,
                         CliPlatform& platform) {
    std::error_code error;
    if (!settings || work.savesSettings || std::filesystem::exists(*settings, error)) return false;
    // For a file that is simply absent, exists() returns false and leaves the error clear, so the
    // reason is filled in here. Another failure, such as a directory that may not be searched,
    // keeps its own reason.
    const std::error_code reason =
        error ? error : std::make_error_code(std::errc::no_such_file_or_directory);
    platform.Fail("Cannot open the settings file \"" + EscapedText(*settings) +
                  "\": " + reason.message());
    return true;
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        const CliHost& host, CliPlatform& platform) {
    // Parsing stops at the command name, so in "freq --save" the option is left in Rest() for the
    // command's own parser.
    CommandLine tool("", ToolOptions, CommandLine::Options::BeforeFirstPositional);
    tool.Parse(args);
    if (tool.Flag("version")) {
        out << VersionText();
        return ExitSuccess;
    }
    const auto name = tool.NextPositional();
    // Tested before HelpWanted(), so "-h help freq" still goes to Help() and shows the topic. A
    // missing name compares unequal to "help".
    if (name == "help") return Help(tool, out);
    if (tool.HelpWanted()) {
        out << (name ? CommandHelp(KnownCommand(*name)) : ToolHelp());
        return ExitSuccess;
    }
    if (!name) throw UsageError("no command given");
    const Command& command = KnownCommand(*name);
    const auto settings = tool.Value("settings");
    if (settings && settings->empty())
        throw UsageError("'--settings' needs a file, not an empty name");
    // An unset shell variable would otherwise choose the first synthesizer.
    const auto device = tool.Value("device");
    if (device && device->empty())
        throw UsageError("'--device' needs a synthesizer, not an empty name");

    CommandLine line(command.name, command.options, CommandLine::Options::Anywhere);
    line.Parse(tool.Rest());
    if (line.HelpWanted()) {
        out << CommandHelp(command);
        return ExitSuccess;
    }
    // take() must come before Done(), which objects to what it left over. Both precede run(), so a
    // surplus argument stops the command before its work starts.
    const Work work = command.take(line);
    line.Done();

    if (SettingsFileMissing(settings, work, platform)) return ExitFailure;
    // value_or() has its argument evaluated first, so the default path is worked out even when
    // --settings is given.
    Invocation run{settings.value_or(SettingsPath(platform.programDirectory(),
                                                  platform.userConfigDirectory())),
                   host.in ? *host.in : std::cin,
                   out,
                   err,
                   platform,
                   host,
                   tool.Flag("force"),
                   !tool.Flag("no-backup"),
                   device};
    const int status = work.run(run);
    // A failure said on the way fails the command, whatever it went on to do.
    return status == ExitSuccess && platform.Failed() ? ExitFailure : status;
}

}  // namespace

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const CliHost& host) {
    RealClock realClock;
    CliPlatform platform(err, host.clock ? *host.clock : realClock);
    CheckedOutput checked(out);
    int status = ExitFailure;
    // UsageError is itself a std::exception, so its handler must stand first; otherwise wrong
    // arguments would end with status 1 instead of 2.
    try {
        status = Run(args, checked.stream(), err, host, platform);
    } catch (const UsageError& error) {
        // It may quote an argument, which may hold anything.
        err << CliName << ": " << EscapedText(error.what()) << "\nTry '" << CliName
            << " --help'.\n";
        status = ExitUsage;
    } catch (const std::exception& error) {
        platform.Fail(error.what());
        status = ExitFailure;
    }
    // Finish() flushes, so it is called after errors too. A failed write overrides the status so
    // far: even a usage error's 2 becomes 1.
    if (const auto failure = checked.Finish()) {
        err << CliName << ": cannot write to standard output: " << *failure << '\n';
        return ExitFailure;
    }
    return status;
}
