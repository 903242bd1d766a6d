// Any hex text, parsed line by line and read as a file, stays inside the
// caller's image, ends with a code or a reported error, and changes only the
// bytes that the records it counts cover.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "common/AppError.h"
#include "eeprom/UIntelHex.h"

namespace {

// Red zones around a small image catch any write past it.
constexpr std::size_t Guard = 64;
constexpr std::size_t ImageSize = 512;
// A record with no data bytes may stand at any address and still counts
// toward lowest and the end address; only stored bytes must fit the image.
constexpr long HighestEnd = std::max(0xFFFFL, static_cast<long>(ImageSize));

void Check(bool holds) {
    if (!holds) __builtin_trap();
}

bool CodeInRange(int result) { return result >= HexBadChecksum && result <= HexEnd; }

void CheckGuards(const std::vector<std::uint8_t>& buffer) {
    for (std::size_t i = 0; i < Guard; ++i)
        Check(buffer[i] == 0xA5 && buffer[buffer.size() - 1 - i] == 0xA5);
}

// Every byte that differs from `before` lies in [from, to).
void CheckChangedWithin(const std::vector<std::uint8_t>& before, std::span<const std::uint8_t> image,
                        long from, long to) {
    for (std::size_t i = 0; i < image.size(); ++i)
        if (image[i] != before[i]) Check(from <= static_cast<long>(i) && static_cast<long>(i) < to);
}

void CheckRecord(const std::string& line, std::span<std::uint8_t> image) {
    const std::vector<std::uint8_t> before(image.begin(), image.end());
    int address = 0;
    int parsed = 0;
    try {
        const int result = ParseHexRecord(line, image, address, parsed);
        Check(CodeInRange(result));
        // A bad checksum is found after the bytes were stored.
        if (result == HexData || result == HexBadChecksum)
            CheckChangedWithin(before, image, address, static_cast<long>(address) + parsed);
        else
            CheckChangedWithin(before, image, 0, 0);
    } catch (const AppError&) {
    }
}

void CheckFile(const std::string& path, std::span<std::uint8_t> image) {
    const std::vector<std::uint8_t> before(image.begin(), image.end());
    int lowest = 0;
    int span = 0;
    try {
        const int result = ReadHexFile(path, image, lowest, span);
        Check(CodeInRange(result));
        const long end = static_cast<long>(lowest) + span;
        Check(lowest == NoLowestAddress ? end == 0
                                        : lowest >= 0 && lowest <= end && end <= HighestEnd);
        // The record that failed its checksum stored bytes it does not count.
        if (result != HexBadChecksum) CheckChangedWithin(before, image, lowest, end);
    } catch (const AppError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::uint8_t> buffer(ImageSize + 2 * Guard, 0xA5);
    const std::span<std::uint8_t> image(buffer.data() + Guard, ImageSize);

    CheckRecord(text, image);
    CheckGuards(buffer);

    static const std::string path = "/tmp/kelvane-hex-fuzz-" + std::to_string(::getpid()) + ".hex";
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    CheckFile(path, image);
    std::remove(path.c_str());
    CheckGuards(buffer);
    return 0;
}
