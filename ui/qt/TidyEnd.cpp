/*
 * Runs beforeEnd on two ways out: a stop signal, which reaches the event loop through a pipe and a
 * socket notifier, and a process exit, caught by an atexit handler that finds the object through
 * living.
 */
#include "ui/qt/TidyEnd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <utility>

#include "common/StopSignals.h"

namespace ui::qt {

namespace {

// The one that lives, for an exit the toolkit takes (a lost display) while
// the program's own objects still exist.
TidyEnd* living = nullptr;

}  // namespace

TidyEnd::TidyEnd(std::string program, std::function<std::string()> lastWrite,
                 std::function<void()> beforeEnd)
    : program_(std::move(program)), lastWrite_(std::move(lastWrite)),
      beforeEnd_(std::move(beforeEnd)) {
    NoteStopSignals();
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) == 0) {
        NotifyStopsTo(fds_[1]);
        notifier_.emplace(fds_[0], QSocketNotifier::Read);
        QObject::connect(&*notifier_, &QSocketNotifier::activated, [this] { End(); });
    }
    static const bool registered = std::atexit(AtExit) == 0;
    if (registered) living = this;
}

TidyEnd::~TidyEnd() {
    living = nullptr;
    // Notices stop going to the pipe before its ends close, as a closed descriptor's number may be
    // reused.
    NotifyStopsTo(-1);
    notifier_.reset();
    for (const int fd : fds_)
        if (fd >= 0) ::close(fd);
}

void TidyEnd::AtExit() {
    TidyEnd* const ending = std::exchange(living, nullptr);
    if (ending) ending->beforeEnd_();
}

void TidyEnd::End() {
    char drained[16];
    // Bytes left in the pipe would fire the notifier again; the non-blocking read ends the loop
    // once it is empty.
    while (::read(fds_[0], drained, sizeof drained) > 0) {}
    const StopSignal signal = TakeStopSignal();
    if (signal.number == 0) return;
    if (signal.held)
        std::cerr << program_ << ": " << lastWrite_() << " Ending, as "
                  << ::strsignal(signal.number) << " asked." << std::endl;
    // Cleared first, so that an exit during beforeEnd_ does not run it again through AtExit.
    living = nullptr;
    beforeEnd_();
    EndWithSignal(signal.number);
}

}  // namespace ui::qt
