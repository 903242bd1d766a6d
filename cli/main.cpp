// kelvane-cli: the synthesizer controller without a window.
#include <unistd.h>

#include <csignal>
#include <iostream>

#include "cli/Cli.h"

namespace {

volatile std::sig_atomic_t interruptSeen = 0;

void Interrupt(int) { interruptSeen = 1; }

// Ctrl-C ends a command that waits for it (key --watch, serve) tidily, at
// its next look; any other command it ends at once, as usual.
bool Interrupted() {
    static const bool caught = std::signal(SIGINT, Interrupt) != SIG_ERR;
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
