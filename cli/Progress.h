#pragma once
// The progress of a long transfer on standard error, from what the window's
// status line says: a bar redrawn in place on a terminal, else a plain line
// at every tenth of the way.
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "cli/Command.h"

class Progress {
public:
    Progress(std::ostream& err, bool terminal) : err_(err), terminal_(terminal) {}
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // `text` is how far it is in words, `fraction` the same from 0 to 1.
    void Show(const std::string& text, double fraction);

private:
    std::ostream& err_;
    bool terminal_;
    int tenthsShown_ = -1;
    std::string barDrawn_;  // empty: none on the terminal
};

// Draws progress at each repaint of a long operation while it lives.
class ProgressWhileRepainting {
public:
    ProgressWhileRepainting(Invocation& run, std::function<void(Progress&)> draw);
    ~ProgressWhileRepainting();
    ProgressWhileRepainting(const ProgressWhileRepainting&) = delete;
    ProgressWhileRepainting& operator=(const ProgressWhileRepainting&) = delete;

private:
    CliPlatform& platform_;
    Progress progress_;
};

// "Reading EEPROM: 128 of 512 bytes" -> 0.25.
std::optional<double> CountedFraction(const std::string& status);
// "Flashing address 1000...103F hex of 1A3F hex", flashing from `start`:
// the share of the bytes from `start` done with that block.
std::optional<double> FlashedFraction(const std::string& status, int start);
