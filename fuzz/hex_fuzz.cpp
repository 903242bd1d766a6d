// Any hex text, parsed as one line and read as a file, does to the caller's
// image exactly what a small reader written here from the record layout
// says: the bytes of the data records land at their addresses, a record
// whose sum is not zero is refused, and nothing outside the image changes.
// An image read without fault, written out and read back, comes back whole.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/AppError.h"
#include "eeprom/IntelHex.h"

namespace {

// Red zones around a small image catch any write past it.
constexpr std::size_t Guard = 64;
constexpr std::size_t ImageSize = 512;
constexpr std::uint8_t GuardByte = 0xA5;

void Check(bool holds) {
    if (!holds) __builtin_trap();
}

// What reading a line or a file should do: a code, or a fault (a field that
// is not hexadecimal, a byte beyond the image), and the image it leaves.
struct Expected {
    bool fault = false;
    int code = HexData;
    int address = 0;
    int stored = 0;
};

// The characters of one field, fewer where the line ends early, as a number.
std::optional<int> FieldAt(std::string_view line, std::size_t position, std::size_t length) {
    if (position >= line.size()) return std::nullopt;
    const std::string_view digits = line.substr(position, length);
    int value = 0;
    for (char c : digits) {
        const std::size_t digit = std::string_view("0123456789abcdefABCDEF").find(c);
        if (digit == std::string_view::npos) return std::nullopt;
        value = value * 16 + static_cast<int>(digit < 16 ? digit : digit - 6);
    }
    return value;
}

Expected ReadRecord(std::string_view line, std::vector<std::uint8_t>& image) {
    Expected expected;
    if (line.empty() || line[0] != ':') return {.code = HexNoRecord};
    const auto count = FieldAt(line, 1, 2);
    const auto address = FieldAt(line, 3, 4);
    const auto type = FieldAt(line, 7, 2);
    if (!count || !address || !type) return {.fault = true};
    expected.address = *address;
    if (*type != 0x00 && *type != 0x01) return {.code = HexBadType};
    int sum = *count + (*address & 0xFF) + (*address >> 8) + *type;
    std::size_t next = 9;
    for (int k = 0; *type == 0x00 && k < *count; ++k, next += 2) {
        const auto byte = FieldAt(line, next, 2);
        if (!byte || static_cast<std::size_t>(*address + k) >= image.size()) return {.fault = true};
        image[*address + k] = static_cast<std::uint8_t>(*byte);
        sum += *byte;
        ++expected.stored;
    }
    const auto checksum = FieldAt(line, next, 2);
    if (!checksum) return {.fault = true};
    if ((sum + *checksum) % 256 != 0)
        expected.code = HexBadChecksum;
    else
        expected.code = *type == 0x00 ? HexData : HexEnd;
    return expected;
}

// Lines end at LF, one CR before it dropped; the first code that is not
// HexData ends the file. `address` and `stored` become lowest and span.
Expected ReadFile(std::string_view text, std::vector<std::uint8_t>& image) {
    int lowest = NoLowestAddress;
    int end = 0;
    Expected record;
    while (!text.empty()) {
        std::string_view line = text.substr(0, text.find('\n'));
        text.remove_prefix(std::min(line.size() + 1, text.size()));
        if (line.ends_with('\r')) line.remove_suffix(1);
        record = ReadRecord(line, image);
        if (record.fault || record.code != HexData) break;
        lowest = std::min(lowest, record.address);
        end = std::max(end, record.address + record.stored);
    }
    return {.fault = record.fault, .code = record.code, .address = lowest, .stored = end - lowest};
}

class Image {
public:
    Image() : buffer_(ImageSize + 2 * Guard, GuardByte) {}
    std::span<std::uint8_t> Bytes() { return {buffer_.data() + Guard, ImageSize}; }
    std::vector<std::uint8_t> Copy() { return {Bytes().begin(), Bytes().end()}; }
    bool Holds(const std::vector<std::uint8_t>& expected) {
        const bool guarded = std::all_of(buffer_.begin(), buffer_.begin() + Guard,
                                         [](std::uint8_t b) { return b == GuardByte; }) &&
                             std::all_of(buffer_.end() - Guard, buffer_.end(),
                                         [](std::uint8_t b) { return b == GuardByte; });
        return guarded && std::equal(expected.begin(), expected.end(), Bytes().begin());
    }

private:
    std::vector<std::uint8_t> buffer_;
};

void CheckRecord(std::string_view line) {
    Image image;
    std::vector<std::uint8_t> model = image.Copy();
    const Expected expected = ReadRecord(line, model);
    int address = 0;
    int parsed = 0;
    try {
        const int code = ParseHexRecord(line, image.Bytes(), address, parsed);
        Check(!expected.fault && code == expected.code);
        if (code == HexData || code == HexBadChecksum)
            Check(address == expected.address && parsed == expected.stored);
    } catch (const AppError&) {
        Check(expected.fault);
    }
    Check(image.Holds(model));
}

void WriteFile(const std::string& path, std::string_view text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    Check(file != nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

// Returns whether the file read without fault to a success code.
bool CheckFile(const std::string& path, std::string_view text, Image& image) {
    std::vector<std::uint8_t> model = image.Copy();
    const Expected expected = ReadFile(text, model);
    int lowest = 0;
    int span = 0;
    bool read = false;
    try {
        const int code = ReadHexFile(path, image.Bytes(), lowest, span);
        Check(!expected.fault && code == expected.code);
        Check(lowest == expected.address && span == expected.stored);
        read = code >= 0;
    } catch (const AppError&) {
        Check(expected.fault);
    }
    Check(image.Holds(model));
    return read;
}

void CheckWrittenImageReadsBack(const std::string& path, Image& image) {
    WriteHexFile(path, 0, ImageSize, image.Bytes());
    Image back;
    std::fill(back.Bytes().begin(), back.Bytes().end(), 0);
    int lowest = 0;
    int span = 0;
    Check(ReadHexFile(path, back.Bytes(), lowest, span) == HexEnd);
    Check(lowest == 0 && span == static_cast<int>(ImageSize) && back.Holds(image.Copy()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckRecord(text);

    static const std::string path = (std::filesystem::temp_directory_path() /
                                     ("kelvane-hex-fuzz-" + std::to_string(::getpid()) + ".hex"))
                                        .string();
    WriteFile(path, text);
    Image image;
    if (CheckFile(path, text, image)) CheckWrittenImageReadsBack(path, image);
    std::remove(path.c_str());
    return 0;
}
