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

namespace {

constexpr std::size_t Guard = 64;
constexpr std::uint8_t GuardByte = 0xA5;
constexpr std::array<std::size_t, 3> ImageSizes = {512, 8192, 65536};

void Check(bool holds) {
    if (!holds) __builtin_trap();
}

// --- the reference --------------------------------------------------------------------

struct Verdict {
    bool taken = false;
    int line = 0;  // the line refused; 0 for a file without an end record
    std::vector<std::uint8_t> image;
    std::vector<bool> covered;
    std::optional<std::pair<int, int>> range;  // the first and last address covered
};

// Flags compared a word at a time: bit by bit, with every comparison traced
// for the fuzzer, 64 KiB of them cost more than all the rest of a run.
bool SameFlags(const std::vector<bool>& a, const std::vector<bool>& b) {
    const std::hash<std::vector<bool>> hash;
    return a.size() == b.size() && hash(a) == hash(b);
}

std::optional<int> HexPair(char high, char low) {
    const std::string_view digits = "0123456789ABCDEF";
    const auto value = [&](char c) -> int {
        const char upper = (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c;
        const std::size_t at = digits.find(upper);
        return at == std::string_view::npos ? -1 : static_cast<int>(at);
    };
    const int h = value(high);
    const int l = value(low);
    if (h < 0 || l < 0) return std::nullopt;
    return h * 16 + l;
}

// One line as a record's bytes: count, address high, address low, type,
// data, checksum. Empty when it is no record.
std::optional<std::vector<int>> RecordBytes(std::string_view line) {
    if (line.size() < 11 || line[0] != ':' || (line.size() - 1) % 2 != 0) return std::nullopt;
    std::vector<int> bytes;
    for (std::size_t at = 1; at < line.size(); at += 2) {
        const auto byte = HexPair(line[at], line[at + 1]);
        if (!byte) return std::nullopt;
        bytes.push_back(*byte);
    }
    if (bytes.size() != static_cast<std::size_t>(bytes[0]) + 5) return std::nullopt;
    int sum = 0;
    for (int b : bytes) sum += b;
    if (sum % 256 != 0) return std::nullopt;
    return bytes;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\r' && text[at] != '\n') continue;
        lines.push_back(text.substr(start, at - start));
        if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
        start = at + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

Verdict Reference(std::string_view text, std::size_t imageSize, std::uint8_t initial) {
    Verdict verdict;
    verdict.image.assign(imageSize, initial);
    verdict.covered.assign(imageSize, false);
    const std::vector<std::string_view> lines = SplitLines(text);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const auto bytes = RecordBytes(lines[n]);
        const int number = static_cast<int>(n) + 1;
        if (!bytes) {
            verdict.line = number;
            return verdict;
        }
        const int count = (*bytes)[0];
        const int address = (*bytes)[1] * 256 + (*bytes)[2];
        const int type = (*bytes)[3];
        if (type == 0x01 && count == 0) {
            verdict.taken = true;
            verdict.line = 0;
            return verdict;
        }
        bool fits = type == 0x00 && static_cast<std::size_t>(address + count) <= imageSize;
        for (int k = 0; fits && k < count; ++k) {
            const std::size_t at = address + k;
            const auto byte = static_cast<std::uint8_t>((*bytes)[4 + k]);
            fits = !verdict.covered[at] || verdict.image[at] == byte;
        }
        if (!fits) {
            verdict.line = number;
            return verdict;
        }
        for (int k = 0; k < count; ++k) {
            verdict.image[address + k] = static_cast<std::uint8_t>((*bytes)[4 + k]);
            verdict.covered[address + k] = true;
        }
        if (count > 0)
            verdict.range = std::make_pair(std::min(address, verdict.range ? verdict.range->first : address),
                                           std::max(address + count - 1,
                                                    verdict.range ? verdict.range->second : 0));
    }
    return verdict;
}

// --- files built from the input -------------------------------------------------------

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    bool Empty() const { return at_ >= size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

std::string Pair(int byte) {
    constexpr char Digits[] = "0123456789ABCDEF";
    return {Digits[(byte >> 4) & 0xF], Digits[byte & 0xF]};
}

// A record as a writer of the format would write it; each bit of `damage`
// spoils it in one way.
std::string BuiltRecord(Input& in, std::size_t imageSize) {
    const std::uint8_t kind = in.Byte();
    const int count = (kind & 0x80) ? in.Byte() : in.Byte() % 33;
    const int address =
        static_cast<int>(((in.Byte() << 8) | in.Byte()) % (kind & 0x40 ? 0x10000 : imageSize));
    const int type = (kind & 0x07) == 0x07 ? in.Byte() % 6 : 0;
    std::vector<int> bytes = {count, address >> 8, address & 0xFF, type};
    for (int k = 0; k < count; ++k) bytes.push_back(in.Byte());
    int sum = 0;
    for (int b : bytes) sum += b;
    bytes.push_back((256 - sum % 256) % 256);
    std::string line = ":";
    for (int b : bytes) line += Pair(b);
    const std::uint8_t damage = (kind & 0x38) == 0x38 ? in.Byte() : 0;
    if (damage & 0x01) line.pop_back();                       // a one-digit checksum
    if (damage & 0x02) line += Pair(in.Byte()).substr(0, 1);  // text after the checksum
    if (damage & 0x04) line[1 + in.Byte() % (line.size() - 1)] = 'G';
    if (damage & 0x08) line[line.size() - 1] = line.back() == '0' ? '1' : '0';  // the checksum
    if (damage & 0x10) std::transform(line.begin(), line.end(), line.begin(), ::tolower);
    if (damage & 0x20) line.insert(0, " ");
    return line;
}

std::string LineEnd(std::uint8_t choice) {
    static const std::array<std::string, 3> ends = {"\r\n", "\n", "\r"};
    return ends[choice % ends.size()];
}

std::string BuiltFile(Input& in, std::size_t imageSize) {
    std::string text;
    const int records = in.Byte() % 40;
    for (int r = 0; r < records && !in.Empty(); ++r)
        text += BuiltRecord(in, imageSize) + LineEnd(in.Byte());
    const std::uint8_t ending = in.Byte();
    if (ending % 4 != 0) text += ":00000001FF" + (ending % 4 == 3 ? std::string() : LineEnd(ending));
    if (ending & 0x10) text += "rubbish after the end";
    return text;
}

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

void WriteFile(const std::string& path, std::string_view text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    Check(file != nullptr);
    Check(std::fwrite(text.data(), 1, text.size(), file) == text.size());
    Check(std::fclose(file) == 0);
}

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
    Input in(data, size);
    const std::uint8_t mode = in.Byte();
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
