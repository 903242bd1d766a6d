#pragma once
// kelvane-cli's one entry point: the program's main calls it with its
// arguments, the tests call it in-process against the emulator.
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "common/Clock.h"

// What the tool runs on besides its arguments.
struct CliHost {
    Clock* clock = nullptr;  // null: the real clock
    std::istream* in = nullptr;  // standard input, for a FILE "-"; null: std::cin
    // Standard error is a terminal: long transfers draw a bar there.
    bool terminal = false;
    // `key --watch` and `serve` run until this says so (the program: SIGINT,
    // SIGTERM, SIGHUP).
    std::function<bool()> interrupted;
};

enum ExitStatus { ExitSuccess = 0, ExitFailure = 1, ExitUsage = 2 };

constexpr const char* CliName = "kelvane-cli";

// `args` without the program name. Results go to `out`, messages and
// progress to `err`; returns the exit status. A write to `out` that failed
// fails the tool.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const CliHost& host = {});
