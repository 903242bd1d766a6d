#pragma once
// The progress of a long transfer on standard error: a bar redrawn in place
// on a terminal, else, for a log, a plain line as each stage of the job
// starts, at each quarter of the way and where it ends.
#include <optional>
#include <ostream>
#include <string>

#include "cli/Command.h"
#include "common/Event.h"
#include "synthesizer/Progress.h"
#include "synthesizer/WriteJournal.h"

class ProgressBar {
public:
    ProgressBar(std::ostream& err, bool terminal) : err_(err), terminal_(terminal) {}
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // `text` is how far it is in words, `fraction` the same from 0 to 1.
    void Show(const std::string& text, double fraction);
    // A line of its own between two drawings of the bar.
    void Say(const std::string& line);

private:
    struct Report {
        std::string text;
        double fraction;
    };

    void DrawBar(const std::string& text, double fraction);
    void WriteLine(const Report& report);
    void EndStage();

    std::ostream& err_;
    bool terminal_;
    std::string barDrawn_;  // empty: none on the terminal
    // Off a terminal: a stage is a run of reports whose fraction never falls.
    double stageFraction_ = -1;  // below 0: no stage under way
    int quarterWritten_ = -1;
    std::optional<Report> unwritten_;  // the stage's last report, if no line has said it
};

// Draws a job's progress, as its events tell it, while it lives; with a
// journal, also says which backup holds what the device held before a
// write begins.
class ProgressOnStandardError {
public:
    ProgressOnStandardError(Invocation& run, Event<const Progress&>& progressed,
                            WriteJournal* journal = nullptr);
    ~ProgressOnStandardError();
    ProgressOnStandardError(const ProgressOnStandardError&) = delete;
    ProgressOnStandardError& operator=(const ProgressOnStandardError&) = delete;

private:
    Event<const Progress&>& progressed_;
    WriteJournal* journal_;
    ProgressBar bar_;
    int listener_;
    int writingListener_ = 0;
};
