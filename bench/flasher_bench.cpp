// The firmware update against the emulated bootloader, with the 10 ms pause
// per block taken out: the host's own cost per block (goal: well under 1 ms).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <vector>

#include "eeprom/IntelHex.h"
#include "synthesizer/FirmwareUpdate.h"
#include "usbsim/UsbSim.h"

namespace {

// Both counters divide by this number, so it must match the blocks that one pass really handles.
constexpr int Blocks = 128;  // 8 KiB

// Sleeps take no time, so that only the host's own work is measured.
class NoWait : public Clock {
public:
    void sleepMs(int) override {}
    long long nowMs() override { return 0; }
};

struct Bench {
    Bench() {
        usbsim::reset();
        usbsim::plugSynthesizer("001", {.flashStart = 0x0000});
    }
    NoWait clock;
    SharedState state;
    WriteJournal unrecorded{""};
    Tuner tuner{state};
    Keyer keyer{state, tuner};
    FirmwareUpdate update{state, keyer, clock, unrecorded};
};

void BM_DumpFlash(benchmark::State& state) {
    Bench bench;
    for (auto _ : state) benchmark::DoNotOptimize(bench.update.DumpFlash().bytes.data());
    state.counters["per block"] =
        benchmark::Counter(Blocks, benchmark::Counter::kIsIterationInvariantRate |
                                       benchmark::Counter::kInvert);
}
BENCHMARK(BM_DumpFlash)->Unit(benchmark::kMillisecond);

void BM_ProgramFlash(benchmark::State& state) {
    Bench bench;
    // The image to program comes from a file, as the operator's does.
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("kelvane-flasher-bench-" + std::to_string(::getpid()) + ".hex"))
                                 .string();
    WriteHexFile(file, 0, Blocks * 64, std::vector<std::uint8_t>(Blocks * 64, 0x5A));
    const bool loaded = bench.update.LoadFlashImage([&] { return file; }).ok();
    std::filesystem::remove(file);
    if (!loaded) {
        state.SkipWithError("the image did not load");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(bench.update.ProgramFlash(0).blocks.data());
    state.counters["per block"] =
        benchmark::Counter(Blocks, benchmark::Counter::kIsIterationInvariantRate |
                                       benchmark::Counter::kInvert);
}
BENCHMARK(BM_ProgramFlash)->Unit(benchmark::kMillisecond);

}  // namespace
