#pragma once
// kelvane-cli run in-process, as its tests run it against the emulator.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DataHome.h"
#include "ScopedEnvironment.h"
#include "SimulatedClock.h"
#include "TempDir.h"
#include "TidyWire.h"
#include "cli/Cli.h"
#include "common/Clock.h"
#include "usbsim/UsbSim.h"

using Args = std::vector<std::string>;


struct Result {
    int status;
    std::string out;
    std::string err;
};

inline Result RunTool(const Args& args, const CliHost& host) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunCli(args, out, err, host);
    return {status, out.str(), err.str()};
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// A test of the tool: a fresh emulated bus, the simulated clock, a data
// folder and an empty settings file of its own (the defaults), and no host
// fault left at its end.
class CliFixture : public ::testing::Test {
protected:
    void SetUp() override {
        usbsim::reset();
        WriteWholeFile(settingsPath, "");
    }
    void TearDown() override { ExpectTidyWire(); }

    // The tool with the test's settings file.
    Result Run(Args args) {
        args.insert(args.begin(), {"--settings", settingsPath});
        return RunTool(args, host);
    }

    SimulatedClock clock;
    CliHost host = [this] {
        CliHost simulated;
        simulated.clock = &clock;
        return simulated;
    }();
    TempDir dir;
    ScopedDataHome dataHome{dir.file("data")};
    // The tool's own temporary files, apart from those of tests running beside this one.
    ScopedEnvironment temporaryFolder{"TMPDIR", dir.path().string()};
    std::string settingsPath = dir.file("Kelvane.ini");
};
