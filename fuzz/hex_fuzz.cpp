// Hex files, as the fuzzer's bytes or as records built from them (with line
// ends of every kind, overlaps, cuts and damaged characters), read into
// images of the EEPROM's, the flash's and the whole address space's size.
// A reader written here from the format's definition decides: a file is
// taken only when every line up to its end-of-file record is a record of
// whole hex digit pairs whose byte count fits the line, whose bytes sum to
// zero, of type 00 or 01 (01 without data), inside the image, and agreeing
// with earlier records where it overlaps them. The program's reader must
// take the same files, refuse the others at the same line, leave the same
// bytes and covered flags, and write nothing outside the image; an image it
// took, written out, reads back the same. This catches a reader that takes
// a file cut short, runs CR-only lines together, takes a one-digit checksum
// or text after it, lets records overlap, or writes past the image.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "eeprom/IntelHex.h"
#include "fuzz/HexFiles.h"
#include "fuzz/FuzzSupport.h"

namespace {

using namespace hex_files;

constexpr std::size_t Guard = 64;
constexpr std::uint8_t GuardByte = 0xA5;
constexpr std::array<std::size_t, 3> ImageSizes = {512, 8192, 65536};


// --- the program's reader against it ---------------------------------------------------

class GuardedImage {
public:
    GuardedImage(std::size_t size, std::uint8_t initial)
        : buffer_(size + 2 * Guard, GuardByte), size_(size) {
        std::fill(Bytes().begin(), Bytes().end(), initial);
    }
    std::span<std::uint8_t> Bytes() { return {buffer_.data() + Guard, size_}; }
    bool GuardsIntact() const {
        return std::all_of(buffer_.begin(), buffer_.begin() + Guard,
                           [](std::uint8_t b) { return b == GuardByte; }) &&
               std::all_of(buffer_.end() - Guard, buffer_.end(),
                           [](std::uint8_t b) { return b == GuardByte; });
    }

private:
    std::vector<std::uint8_t> buffer_;
    std::size_t size_;
};


// The part the file gave, written out and read back.
void CheckWrittenImageReadsBack(const std::string& path, GuardedImage& image,
                                const std::optional<std::pair<int, int>>& range) {
    if (!range) return;
    const auto [first, last] = *range;
    WriteHexFile(path, first, last - first + 1, image.Bytes());
    GuardedImage back(image.Bytes().size(), 0x00);
    std::vector<bool> covered;
    Check(ReadHexFile(path, back.Bytes(), covered).whole());
    Check(std::equal(image.Bytes().begin() + first, image.Bytes().begin() + last + 1,
                     back.Bytes().begin() + first));
    std::vector<bool> written(covered.size(), false);
    std::fill(written.begin() + first, written.begin() + last + 1, true);
    Check(SameFlags(covered, written));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const std::uint8_t mode = in.next();
    const std::size_t imageSize = ImageSizes[(mode >> 1) % ImageSizes.size()];
    const std::uint8_t initial = (mode & 0x80) ? 0xFF : 0x00;
    const std::string text = (mode & 1) ? BuiltFile(in, imageSize)
                                        : std::string(reinterpret_cast<const char*>(data),
                                                      size);

    static const std::string path = (std::filesystem::temp_directory_path() /
                                     ("kelvane-hex-fuzz-" + std::to_string(::getpid()) + ".hex"))
                                        .string();
    WriteFile(path, text);
    const Verdict expected = Reference(text, imageSize, initial);
    GuardedImage image(imageSize, initial);
    std::vector<bool> covered;
    const HexReading reading = ReadHexFile(path, image.Bytes(), covered);
    Check(image.GuardsIntact());
    Check(reading.whole() == expected.taken);
    Check(reading.line == expected.line);
    Check(reading.fault.empty() == expected.taken);
    // Up to where it stopped, the records read are stored, and no other byte.
    Check(std::equal(expected.image.begin(), expected.image.end(), image.Bytes().begin()));
    Check(SameFlags(covered, expected.covered));
    if (expected.taken) CheckWrittenImageReadsBack(path, image, expected.range);
    std::remove(path.c_str());
    return 0;
}
