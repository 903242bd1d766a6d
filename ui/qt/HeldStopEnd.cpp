/*
 * Turns a held stop signal into an event of the Qt loop through a pipe: the signal side gets the
 * write end, the notifier watches the read end, and End reports and passes the signal to
 * EndWithSignal.
 */
#include "ui/qt/HeldStopEnd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <iostream>

#include "common/StopSignals.h"

namespace ui::qt {

HeldStopEnd::HeldStopEnd(std::string program, std::function<std::string()> lastEnd)
    : program_(std::move(program)), lastEnd_(std::move(lastEnd)) {
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    NotifyHeldStopsTo(fds_[1]);
    notifier_.emplace(fds_[0], QSocketNotifier::Read);
    QObject::connect(&*notifier_, &QSocketNotifier::activated, [this] { End(); });
}

// The write end is withdrawn before it is closed, or a late notice could go to a reused
// descriptor.
HeldStopEnd::~HeldStopEnd() {
    NotifyHeldStopsTo(-1);
    notifier_.reset();
    for (const int fd : fds_)
        if (fd >= 0) ::close(fd);
}

void HeldStopEnd::End() {
    char drained[16];
    while (::read(fds_[0], drained, sizeof drained) > 0) {}
    const int signal = TakeHeldStopSignal();
    if (signal == 0) return;
    std::cerr << program_ << ": " << lastEnd_() << " Ending, as " << ::strsignal(signal)
              << " asked." << std::endl;
    EndWithSignal(signal);
}

}  // namespace ui::qt
