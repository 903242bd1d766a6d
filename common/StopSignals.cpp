/*
 * Turns SIGINT, SIGTERM and SIGHUP into recorded state that the program reads when it suits it.
 * One handler, OnStop, serves two modes: plain noting, and a hold, which lasts as long as a
 * StopsHeld object and in which a second signal ends the program at once. TakeStopSignal hands
 * over what was recorded and clears it, and the number it gives can go to EndWithSignal.
 */
#include "common/StopSignals.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>

namespace {

constexpr std::array<int, 3> StopSignalNumbers = {SIGINT, SIGTERM, SIGHUP};

// Stays set once a stop was seen: TakeStopSignal clears the recorded numbers, not this, so
// StopRequested goes on answering true.
volatile std::sig_atomic_t stopSeen = 0;
volatile std::sig_atomic_t holding = 0;
volatile std::sig_atomic_t heldSignal = 0;
volatile std::sig_atomic_t notedSignal = 0;
volatile std::sig_atomic_t notifyFd = -1;
// Read by the handler only; changed with the stop signals blocked.
char forcedEndText[4096];
std::size_t forcedEndLength = 0;
std::array<struct sigaction, StopSignalNumbers.size()> beforeHolding{};

// Gives up at the first failed write, since a handler has nobody to report to and must not loop.
void WriteAll(int fd, const char* text, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, text, length);
        if (written <= 0) return;
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

// Only async-signal-safe calls here.
void OnStop(int signal) {
    stopSeen = 1;
    if (!holding) {
        if (notedSignal == 0) notedSignal = signal;
        if (notifyFd >= 0) WriteAll(notifyFd, "!", 1);
        return;
    }
    // A signal left untaken from an earlier hold still counts here, and the first one of the next
    // hold would then end the program: call TakeStopSignal between holds.
    if (heldSignal == 0) {
        heldSignal = signal;
        if (notifyFd >= 0) WriteAll(notifyFd, "!", 1);
        return;
    }
    WriteAll(STDERR_FILENO, forcedEndText, forcedEndLength);
    struct sigaction fatal {};
    fatal.sa_handler = SIG_DFL;
    ::sigaction(signal, &fatal, nullptr);
    // Blocked while this handler runs, it ends the program as the handler returns.
    ::raise(signal);
}

void Install(void (*handler)(int), std::array<struct sigaction, StopSignalNumbers.size()>* before) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // All three are masked while the handler runs, so SIGTERM cannot break in while it deals with
    // SIGINT.
    for (const int signal : StopSignalNumbers) sigaddset(&action.sa_mask, signal);
    for (std::size_t i = 0; i < StopSignalNumbers.size(); ++i)
        ::sigaction(StopSignalNumbers[i], &action, before ? &(*before)[i] : nullptr);
}

sigset_t StopSet() {
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : StopSignalNumbers) sigaddset(&stops, signal);
    return stops;
}

// Blocks the stop signals while it lives, so the handler never sees the
// state half changed.
class StopsBlocked {
public:
    StopsBlocked() {
        const sigset_t stops = StopSet();
        ::sigprocmask(SIG_BLOCK, &stops, &before_);
    }
    ~StopsBlocked() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
    StopsBlocked(const StopsBlocked&) = delete;
    StopsBlocked& operator=(const StopsBlocked&) = delete;

private:
    sigset_t before_;
};

}  // namespace

void NoteStopSignals() {
    [[maybe_unused]] static const bool installed = [] {
        const StopsBlocked blocked;
        // While a write holds them, its handler notes them too, and the one
        // it gives back afterwards is this.
        Install(OnStop, holding ? &beforeHolding : nullptr);
        return true;
    }();
}

bool StopRequested() {
    NoteStopSignals();
    return stopSeen != 0;
}

StopsHeld::StopsHeld(const std::string& forcedEndText) {
    const StopsBlocked blocked;
    std::string text = forcedEndText.empty() ? "" : forcedEndText + "\n";
    // Made ready here because the handler may not allocate; text past 4096 bytes, newline
    // included, is cut.
    forcedEndLength = std::min(text.size(), sizeof ::forcedEndText);
    std::memcpy(::forcedEndText, text.data(), forcedEndLength);
    holding = 1;
    Install(OnStop, &beforeHolding);
}

StopsHeld::~StopsHeld() {
    // Unblocks last, after the old handlers are back, so a signal that arrived meanwhile is
    // delivered to them.
    const StopsBlocked blocked;
    holding = 0;
    forcedEndLength = 0;
    for (std::size_t i = 0; i < StopSignalNumbers.size(); ++i)
        ::sigaction(StopSignalNumbers[i], &beforeHolding[i], nullptr);
}

StopSignal TakeStopSignal() {
    const StopsBlocked blocked;
    const StopSignal taken = heldSignal != 0 ? StopSignal{heldSignal, true}
                                             : StopSignal{notedSignal, false};
    heldSignal = 0;
    notedSignal = 0;
    return taken;
}

void NotifyStopsTo(int fd) { notifyFd = fd; }

void EndWithSignal(int signal) {
    // Zero is the number TakeStopSignal gives when nothing came, and means carry on.
    if (signal == 0) return;
    struct sigaction fatal {};
    fatal.sa_handler = SIG_DFL;
    ::sigaction(signal, &fatal, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}
