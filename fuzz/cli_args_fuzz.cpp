// kelvane-cli's arguments, built from the input and run in-process against
// the emulated synthesizer: every run ends with status 0, 1 or 2 (2 with the
// hint at --help), leaves no handle open and no breach of the device's
// protocol, and the synthesizer ends at a frequency it can make, or where it
// was.
//
// Everything stays in one temporary directory: the user's folders point into
// it, it is the working directory while the tool runs (not between runs,
// where libFuzzer's own relative paths are meant), the settings file is
// always one in it, and every argument that could name a file elsewhere is
// replaced by a name in it. `serve` is left out; `key --watch` is stopped at once.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Cli.h"
#include "si570/RegisterEngine.h"
#include "usbsim/UsbSim.h"

namespace {

namespace fs = std::filesystem;

void Check(bool holds) {
    if (!holds) __builtin_trap();
}

class SimulatedClock : public Clock {
public:
    void sleepMs(int ms) override { usbsim::advanceMs(ms); }
    long long nowMs() override { return usbsim::nowMs(); }
};

constexpr std::string_view SandboxPrefix = "kelvane-cli-fuzz-";

// libFuzzer ends without running exit handlers, so each run removes the
// sandboxes that runs no longer alive left behind.
void RemoveStaleSandboxes(const fs::path& folder) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename();
        if (!name.starts_with(SandboxPrefix)) continue;
        const pid_t pid = std::atoi(name.c_str() + SandboxPrefix.size());
        if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) fs::remove_all(entry.path(), error);
    }
}

const fs::path& Sandbox() {
    static const fs::path sandbox = [] {
        const fs::path temporary = fs::temp_directory_path();
        RemoveStaleSandboxes(temporary);
        const fs::path path = temporary / (std::string(SandboxPrefix) + std::to_string(::getpid()));
        fs::remove_all(path);
        fs::create_directory(path);
        fs::permissions(path, fs::perms::owner_all);
        ::setenv("XDG_DATA_HOME", (path / "data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (path / "run").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (path / "config").c_str(), 1);
        ::setenv("HOME", (path / "home").c_str(), 1);
        return path;
    }();
    return sandbox;
}

const fs::path& SettingsFile() {
    static const fs::path file = Sandbox() / "Kelvane.ini";
    return file;
}

constexpr std::string_view Folders[] = {"data", "run", "config", "home"};

bool IsFolder(const fs::path& name) {
    return std::find(std::begin(Folders), std::end(Folders), name.native()) != std::end(Folders);
}

// Each input starts from the same empty folders and an empty settings file.
// The folders stay: making them anew each time costs more than a run.
void EmptySandbox() {
    for (const auto& entry : fs::directory_iterator(Sandbox()))
        if (!IsFolder(entry.path().filename())) fs::remove_all(entry.path());
    for (std::string_view folder : Folders) {
        const fs::path path = Sandbox() / folder;
        if (fs::create_directory(path)) fs::permissions(path, fs::perms::owner_all);
        for (const auto& entry : fs::directory_iterator(path)) fs::remove_all(entry.path());
    }
    std::ofstream(SettingsFile()).flush();
}

// The arguments after which a file name comes.
bool TakesFile(std::string_view arg) {
    for (std::string_view before : {"read", "write", "check", "verify", "-o", "--output"})
        if (arg == before) return true;
    return false;
}

bool IsSettingsOption(std::string_view arg) {
    return arg == "--settings" || arg.starts_with("--settings=");
}

// Up to eight arguments, split at NUL and newline; none leads outside the
// sandbox. Empty when the input asks for `serve`.
std::vector<std::string> Arguments(std::string_view input) {
    std::vector<std::string> args = {"--settings", SettingsFile().string()};
    std::string previous;
    std::size_t start = 0;
    for (int count = 0; start <= input.size() && count < 8; ++count) {
        const std::size_t end =
            std::min(input.find_first_of(std::string_view("\0\n", 2), start), input.size());
        std::string arg(input.substr(start, end - start));
        start = end + 1;
        if (arg == "serve") return {};
        if (IsSettingsOption(arg)) continue;
        if (arg.find('/') != std::string::npos || (TakesFile(previous) && arg != "-"))
            arg = "file.hex";
        previous = arg;
        args.push_back(std::move(arg));
    }
    return args;
}

// What the chip makes: a frequency of the SI570's range, give or take a
// crystal calibrated off the real one.
bool WithinRange(double mhz) {
    const double lowest = DcoMin / (11 * N1Limit);
    const double highest = DcoMax / 4;
    return mhz >= lowest * 0.9 && mhz <= highest * 1.1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> args =
        Arguments(std::string_view(reinterpret_cast<const char*>(data), size));
    if (args.empty()) return 0;
    EmptySandbox();
    usbsim::reset();
    const auto synth = usbsim::plugSynthesizer();
    const auto registersBefore = synth->registers();

    SimulatedClock clock;
    std::istringstream in;
    CliHost host;
    host.clock = &clock;
    host.in = &in;
    host.interrupted = [] { return true; };
    std::ostringstream out;
    std::ostringstream err;
    static const int home = ::open(".", O_RDONLY | O_DIRECTORY);
    if (home < 0 || ::chdir(Sandbox().c_str()) != 0) __builtin_trap();
    const int status = RunCli(args, out, err, host);
    if (::fchdir(home) != 0) __builtin_trap();

    Check(status == ExitSuccess || status == ExitFailure || status == ExitUsage);
    if (status == ExitUsage) Check(err.str().ends_with("Try 'kelvane-cli --help'.\n"));
    Check(usbsim::violations().empty());
    Check(usbsim::openHandleCount() == 0);
    Check(synth->registers() == registersBefore || WithinRange(synth->outputFrequencyMHz()));
    return 0;
}
