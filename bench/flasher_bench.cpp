// The self-flasher against the emulated bootloader, with the 10 ms pause per
// block taken out: the host's own cost per block (goal: well under 1 ms).
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "flasher/SelfFlasher.h"
#include "usbsim/UsbSim.h"

namespace {

constexpr int Blocks = 128;  // 8 KiB

struct Bench {
    Bench() {
        usbsim::reset();
        usbsim::plugSynthesizer("001", {.flashStart = 0x0000});
    }
    NoPlatform platform;
    ui::Dispatcher dispatcher{platform, "flasher_bench"};
    SharedState state;
    SelfFlasher flasher{dispatcher, state};
};

void BM_DumpFlash(benchmark::State& state) {
    Bench bench;
    for (auto _ : state) {
        bench.flasher.DumpFlash();
        benchmark::DoNotOptimize(bench.flasher.listing.lines().size());
    }
    state.counters["per block"] =
        benchmark::Counter(Blocks, benchmark::Counter::kIsIterationInvariantRate |
                                       benchmark::Counter::kInvert);
}
BENCHMARK(BM_DumpFlash)->Unit(benchmark::kMillisecond);

void BM_ProgramFlash(benchmark::State& state) {
    Bench bench;
    bench.flasher.flashImage.assign(Blocks * 64, 0x5A);
    for (auto _ : state) {
        bench.flasher.ProgramFlash(0);
        benchmark::DoNotOptimize(bench.flasher.statusBar.text());
    }
    state.counters["per block"] =
        benchmark::Counter(Blocks, benchmark::Counter::kIsIterationInvariantRate |
                                       benchmark::Counter::kInvert);
}
BENCHMARK(BM_ProgramFlash)->Unit(benchmark::kMillisecond);

}  // namespace
