// Any hex text, parsed line by line and read as a file, stays inside the
// caller's image and ends with a code or a reported error.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/AppError.h"
#include "eeprom/UIntelHex.h"

namespace {

// Red zones around a small image catch any write past it.
constexpr std::size_t Guard = 64;
constexpr std::size_t ImageSize = 512;

void CheckGuards(const std::vector<std::uint8_t>& buffer) {
    for (std::size_t i = 0; i < Guard; ++i)
        if (buffer[i] != 0xA5 || buffer[buffer.size() - 1 - i] != 0xA5) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::uint8_t> buffer(ImageSize + 2 * Guard, 0xA5);
    const std::span<std::uint8_t> image(buffer.data() + Guard, ImageSize);

    int address = 0;
    int parsed = 0;
    try {
        const int result = ParseHexRecord(text, image, address, parsed);
        if (result < HexBadChecksum || result > HexEnd) __builtin_trap();
    } catch (const AppError&) {
    }
    CheckGuards(buffer);

    static const std::string path = "/tmp/kelvane-hex-fuzz-" + std::to_string(::getpid()) + ".hex";
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    int lowest = 0;
    int span = 0;
    try {
        ReadHexFile(path, image, lowest, span);
        if (lowest != NoLowestAddress && (lowest < 0 || lowest + span > static_cast<int>(ImageSize)))
            __builtin_trap();
    } catch (const AppError&) {
    }
    CheckGuards(buffer);
    return 0;
}
