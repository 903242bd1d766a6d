#pragma once
// The windows' platform without a screen: dialogs answer the file the
// command names, error boxes become lines on standard error.
#include <functional>
#include <ostream>
#include <string>

#include "cli/Cli.h"
#include "ui/Platform.h"

class RealClock : public Clock {
public:
    void sleepMs(int ms) override;
    long long nowMs() override;
};

class CliPlatform : public ui::Platform {
public:
    CliPlatform(std::ostream& err, Clock& clock) : err_(err), clock_(clock) {}

    void beep() override {}
    void sleepMs(int ms) override { clock_.sleepMs(ms); }
    void repaintNow() override;
    std::string programDirectory() override;
    std::string userConfigDirectory() override;
    std::string openFileName(const std::string& filter, const std::string& defaultExt) override;
    std::string saveFileName(const std::string& filter, const std::string& defaultExt) override;
    void showError(const std::string& title, const std::string& message) override;
    bool confirm(const std::string&, const std::string&, const std::string&,
                 const std::string&) override;
    long long nowMs() override { return clock_.nowMs(); }

    // Says a failure on standard error, as an error box would.
    void Fail(const std::string& message);
    // Says something on standard error that does not fail the command.
    void Warn(const std::string& message);
    // Some error was said since the start.
    bool Failed() const { return failed_; }

    // Runs at each repaint of a long operation.
    void WhileRepainting(std::function<void()> draw) { whileRepainting_ = std::move(draw); }

private:
    std::ostream& err_;
    Clock& clock_;
    std::function<void()> whileRepainting_;
    bool failed_ = false;
};
