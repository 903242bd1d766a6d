#pragma once
// A command of kelvane-cli and what the commands share. A command first
// takes its arguments (a usage error comes before any device or file is
// touched), then works, writing results to `out` and failures through the
// platform.
#include <functional>
#include <initializer_list>
#include <istream>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "cli/CliPlatform.h"
#include "cli/CommandLine.h"
#include "devicelink/SharedState.h"
#include "synthesizer/Session.h"

// What a command works with once its arguments are taken.
struct Invocation {
    std::string settingsPath;
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    CliPlatform& platform;
    const CliHost& host;
    // --force: write to a synthesizer that another program drives.
    bool force = false;
    // Save what the device holds before a write replaces it (not --no-backup).
    bool backup = true;
    // --device: the synthesizer every command that reaches the device drives,
    // in place of the one the settings name.
    std::optional<std::string> device;
};

// A command's work, with its arguments bound.
struct Work {
    std::function<int(Invocation&)> run;
    // It writes the settings file, so --settings may name one that is not
    // there yet.
    bool savesSettings = false;
};

struct Command {
    const char* name;
    const char* usage;    // the arguments after the name
    const char* summary;  // one line, for the tool's help
    const char* details;  // the command's help
    std::span<const OptionSpec> options;
    // Takes the parsed arguments; throws UsageError for wrong ones. What is
    // left after it is an error too.
    Work (*take)(CommandLine& line);
};

// The settings and the synthesizer they choose (--device in place of the
// file's), assembled as every program does. A settings file that cannot be
// read is said, which fails the command; each value it ignored is warned of.
struct RunSession {
    // `drivesOne`: the command drives one synthesizer (all but list), so it
    // says which one it takes when several are attached and none is chosen.
    explicit RunSession(const Invocation& run, bool drivesOne = true);

    SharedState state;
    Session session;
};

// Says that the synthesizer is missing, in the windows' words.
void FailNotFound(Invocation& run, const SharedState& state);
// The synthesizer is there; else says so.
bool RequireDevice(Invocation& run, SharedState& state);
// Takes the session's lock for the rest of the command: no other program
// drives the synthesizer (Kelvane, serve, another command that writes), or
// --force says to write to it all the same, which is said; else says who
// drives it. Where the lock's place holds no lock file to trust, the same.
bool MayWriteToDevice(Invocation& run, Session& session);
// Says every non-empty text as a failure line; returns ExitFailure.
int FailWith(Invocation& run, std::initializer_list<std::string> texts);
void PrintLines(Invocation& run, const std::vector<std::string>& lines);
// Why a transfer brought fewer bytes than wanted.
std::string ShortAnswer(int received, int wanted);
// The file argument of a command that takes an Intel hex file; "-" stands
// for standard input or output.
std::string TakeHexFileName(CommandLine& line);
