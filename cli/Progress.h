#pragma once
// The progress of a long transfer on standard error: a bar redrawn in place
// on a terminal, else a plain line at every tenth of the way.
#include <ostream>
#include <string>

#include "cli/Command.h"
#include "common/Event.h"
#include "synthesizer/Progress.h"

class ProgressBar {
public:
    ProgressBar(std::ostream& err, bool terminal) : err_(err), terminal_(terminal) {}
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // `text` is how far it is in words, `fraction` the same from 0 to 1.
    void Show(const std::string& text, double fraction);

private:
    std::ostream& err_;
    bool terminal_;
    int tenthsShown_ = -1;
    std::string barDrawn_;  // empty: none on the terminal
};

// Draws a job's progress, as its events tell it, while it lives.
class ProgressOnStandardError {
public:
    ProgressOnStandardError(Invocation& run, Event<const Progress&>& progressed);
    ~ProgressOnStandardError();
    ProgressOnStandardError(const ProgressOnStandardError&) = delete;
    ProgressOnStandardError& operator=(const ProgressOnStandardError&) = delete;

private:
    Event<const Progress&>& progressed_;
    ProgressBar bar_;
    int listener_;
};
