// kelvane-cli: the synthesizer controller without a window.
#include <unistd.h>

#include <csignal>
#include <iostream>

#include "cli/Cli.h"
#include "common/StopSignals.h"

int main(int argc, char* argv[]) {
    // A reader that goes away makes the next write fail with EPIPE, which
    // the tool reports, instead of ending it silently.
    std::signal(SIGPIPE, SIG_IGN);
    CliHost host;
    host.terminal = ::isatty(STDERR_FILENO) == 1;
    host.interrupted = StopRequested;
    const int status = RunCli({argv + 1, argv + argc}, std::cout, std::cerr, host);
    // A stop signal held while a write ran ends the tool now that it has
    // said how the write went, as the signal would have.
    if (const StopSignal signal = TakeStopSignal(); signal.held) {
        std::cout.flush();
        std::cerr.flush();
        EndWithSignal(signal.number);
    }
    return status;
}
