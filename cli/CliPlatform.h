#pragma once
// What kelvane-cli runs on: the clock the jobs sleep and wait on, where the
// settings file is looked for, and failures said on standard error.
#include <ostream>
#include <string>

#include "cli/Cli.h"
#include "common/Clock.h"

class RealClock : public Clock {
public:
    void sleepMs(int ms) override;
    long long nowMs() override;
};

class CliPlatform : public Clock {
public:
    CliPlatform(std::ostream& err, Clock& clock) : err_(err), clock_(clock) {}

    void sleepMs(int ms) override { clock_.sleepMs(ms); }
    long long nowMs() override { return clock_.nowMs(); }
    // Where the controller is installed: this tool's own directory.
    std::string programDirectory();
    // Where the controller keeps its settings when that directory is read-only.
    std::string userConfigDirectory();

    // Says a failure on standard error, as an error box would.
    void Fail(const std::string& message);
    // Says something on standard error that does not fail the command.
    void Warn(const std::string& message);
    // Some error was said since the start.
    bool Failed() const { return failed_; }

private:
    std::ostream& err_;
    Clock& clock_;
    bool failed_ = false;
};
