/*
 * Turns the stop signals into a flag that a handler sets and StopRequested polls.
 */
#include "cli/StopSignals.h"

#include <csignal>
#include <initializer_list>

namespace {

volatile std::sig_atomic_t stopSeen = 0;

void NoteStop(int) { stopSeen = 1; }

}  // namespace

bool StopRequested() {
    static const bool caught = [] {
        bool all = true;
        // `all` stands last, so one refusal does not skip the remaining signals.
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            all = std::signal(signal, NoteStop) != SIG_ERR && all;
        return all;
    }();
    return caught && stopSeen != 0;
}
