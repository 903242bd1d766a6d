// kelvane-cli: the synthesizer controller without a window.
#include <unistd.h>

#include <csignal>
#include <iostream>

#include "cli/Cli.h"

namespace {

volatile std::sig_atomic_t interruptSeen = 0;

void Interrupt(int) { interruptSeen = 1; }

// Ctrl-C, a kill and a closed terminal end a command that waits for them
// (key --watch, serve) tidily, at its next look, so that serve sets the
// transmitter back to receive; any other command they end at once, as usual.
bool Interrupted() {
    static const bool caught = [] {
        bool all = true;
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            all = std::signal(signal, Interrupt) != SIG_ERR && all;
        return all;
    }();
    return caught && interruptSeen != 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    // A reader that goes away makes the next write fail with EPIPE, which
    // the tool reports, instead of ending it silently.
    std::signal(SIGPIPE, SIG_IGN);
    CliHost host;
    host.terminal = ::isatty(STDERR_FILENO) == 1;
    host.interrupted = Interrupted;
    return RunCli({argv + 1, argv + argc}, std::cout, std::cerr, host);
}
