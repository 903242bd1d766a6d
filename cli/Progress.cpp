/*
 * Turns progress reports into a bar redrawn on one terminal line, or into separate lines for a
 * log. A listener on the job's event passes each report to Show, which picks the form. For a log,
 * reports between quarters wait in unwritten_ until a newer one replaces them or the stage ends.
 * Backup notices go through Say, which keeps the bar below them.
 */
#include "cli/Progress.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int BarWidth = 30;

int Percent(double fraction) { return static_cast<int>(std::lround(fraction * 100)); }

}  // namespace

ProgressBar::~ProgressBar() {
    // The bar goes away: what stays on the terminal is the command's result.
    if (!barDrawn_.empty()) err_ << "\r\033[K" << std::flush;
    EndStage();
}

void ProgressBar::Show(const std::string& text, double fraction) {
    // DrawBar relies on this range: above 1, BarWidth - filled would be negative and become a huge
    // string length.
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (terminal_) {
        DrawBar(text, fraction);
        return;
    }
    if (fraction < stageFraction_) EndStage();
    stageFraction_ = fraction;
    // Gives 0 to 4, with 4 only at the very end: 0.5 and 0.7 both give 2, so the second is held
    // back.
    const int quarter = static_cast<int>(fraction * 4);
    if (quarter == quarterWritten_) {
        unwritten_ = Report{text, fraction};
        return;
    }
    quarterWritten_ = quarter;
    unwritten_.reset();
    WriteLine({text, fraction});
}

void ProgressBar::DrawBar(const std::string& text, double fraction) {
    const int filled = static_cast<int>(fraction * BarWidth);
    const std::string bar = text + " [" + std::string(filled, '#') +
                            std::string(BarWidth - filled, '.') + "] " +
                            std::to_string(Percent(fraction)) + "%";
    // Drawn again only when it looks different.
    if (bar == barDrawn_) return;
    err_ << "\r\033[K" << bar << std::flush;
    barDrawn_ = bar;
}

void ProgressBar::WriteLine(const Report& report) {
    err_ << report.text << " (" << Percent(report.fraction) << "%)\n" << std::flush;
}

// Where the stage ended, done or not, is the last thing a log says of it.
void ProgressBar::EndStage() {
    if (unwritten_) WriteLine(*unwritten_);
    unwritten_.reset();
    // With -1 in both, the next report is always written, even at 0%.
    stageFraction_ = -1;
    quarterWritten_ = -1;
}

void ProgressBar::Say(const std::string& line) {
    if (barDrawn_.empty()) {
        err_ << line << '\n' << std::flush;
        return;
    }
    err_ << "\r\033[K" << line << '\n' << barDrawn_ << std::flush;
}

ProgressOnStandardError::ProgressOnStandardError(Invocation& run,
                                                 Event<const Progress&>& progressed,
                                                 WriteJournal* journal)
    : progressed_(progressed),
      journal_(journal),
      bar_(run.err, run.host.terminal),
      listener_(progressed.add([this](const Progress& progress) {
          // A total of 0 is skipped, as it would divide by zero.
          if (progress.total > 0)
              bar_.Show(progress.text, static_cast<double>(progress.done) / progress.total);
      })) {
    // Said before the first destructive transfer, so that it stands however the write ends.
    if (journal_)
        writingListener_ = journal_->writing.add([this](const JournalRecord& record) {
            if (!record.backupPath.empty()) bar_.Say(record.BackupText());
        });
}

ProgressOnStandardError::~ProgressOnStandardError() {
    // Both listeners use `this`, so they are taken off before bar_ is destroyed.
    progressed_.remove(listener_);
    if (journal_) journal_->writing.remove(writingListener_);
}
