/*
 * Times writing and reading a 64 KiB image as an Intel hex file in the temporary directory, with
 * image setup and file removal left untimed.
 */
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <vector>

#include "eeprom/IntelHex.h"

namespace {

std::string BenchFile() {
    // The process id keeps benchmark programs running at once off each other's file.
    return (std::filesystem::temp_directory_path() /
            ("kelvane-bench-" + std::to_string(::getpid()) + ".hex"))
        .string();
}

std::vector<std::uint8_t> Firmware() {
    std::vector<std::uint8_t> image(0x10000);
    // The cast keeps the low byte: address 20 gives 260, stored as 4. As 13 is odd, 256 addresses
    // in a row hold 256 different values.
    for (std::size_t a = 0; a < image.size(); ++a) image[a] = static_cast<std::uint8_t>(a * 13);
    return image;
}

void BM_WriteHexFile64K(benchmark::State& state) {
    const auto image = Firmware();
    const std::string path = BenchFile();
    for (auto _ : state) WriteHexFile(path, 0, static_cast<int>(image.size()), image);
    std::filesystem::remove(path);
}
BENCHMARK(BM_WriteHexFile64K)->Unit(benchmark::kMillisecond);

void BM_ReadHexFile64K(benchmark::State& state) {
    const auto image = Firmware();
    const std::string path = BenchFile();
    WriteHexFile(path, 0, static_cast<int>(image.size()), image);
    std::vector<std::uint8_t> back(0x10000);
    std::vector<bool> covered;
    for (auto _ : state) benchmark::DoNotOptimize(ReadHexFile(path, back, covered));
    std::filesystem::remove(path);
}
BENCHMARK(BM_ReadHexFile64K)->Unit(benchmark::kMillisecond);

}  // namespace
