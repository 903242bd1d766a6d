#pragma once
// Intel hex files for the fuzz targets that read them: a reader written from
// the format's definition, to judge the programs' reader by, and files built
// from a fuzzer's bytes, with records a writer of the format would write and
// every way of spoiling them.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/FuzzSupport.h"

namespace hex_files {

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
inline bool SameFlags(const std::vector<bool>& a, const std::vector<bool>& b) {
    const std::hash<std::vector<bool>> hash;
    return a.size() == b.size() && hash(a) == hash(b);
}

inline std::optional<int> HexPair(char high, char low) {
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
inline std::optional<std::vector<int>> RecordBytes(std::string_view line) {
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

inline std::vector<std::string_view> SplitLines(std::string_view text) {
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

inline Verdict Reference(std::string_view text, std::size_t imageSize, std::uint8_t initial) {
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


inline std::string Pair(int byte) {
    constexpr char Digits[] = "0123456789ABCDEF";
    return {Digits[(byte >> 4) & 0xF], Digits[byte & 0xF]};
}

// A record as a writer of the format would write it. Most are data records
// of up to 32 bytes at an address below `addresses`; one in sixteen each is
// long, anywhere in the address space, or of another type, and one in
// sixteen is spoiled, in the ways the bits of `damage` say.
inline std::string BuiltRecord(FuzzInput& in, std::size_t addresses) {
    const std::uint8_t shape = in.next();
    const int unusual = shape >> 4;
    const int count = unusual == 13 ? in.next() : in.next() % 33;
    const int address =
        static_cast<int>(((in.next() << 8) | in.next()) % (unusual == 14 ? 0x10000 : addresses));
    const int type = unusual == 15 ? in.next() % 6 : 0;
    std::vector<int> bytes = {count, address >> 8, address & 0xFF, type};
    for (int k = 0; k < count; ++k) bytes.push_back(in.next());
    int sum = 0;
    for (int b : bytes) sum += b;
    bytes.push_back((256 - sum % 256) % 256);
    std::string line = ":";
    for (int b : bytes) line += Pair(b);
    const std::uint8_t damage = (shape & 0x0F) == 0x0F ? in.next() : 0;
    if (damage & 0x01) line.pop_back();                       // a one-digit checksum
    if (damage & 0x02) line += Pair(in.next()).substr(0, 1);  // text after the checksum
    if (damage & 0x04) line[1 + in.next() % (line.size() - 1)] = 'G';
    if (damage & 0x08) line[line.size() - 1] = line.back() == '0' ? '1' : '0';  // the checksum
    if (damage & 0x10) std::transform(line.begin(), line.end(), line.begin(), ::tolower);
    if (damage & 0x20) line.insert(0, " ");
    return line;
}

inline std::string LineEnd(std::uint8_t choice) {
    static const std::array<std::string, 3> ends = {"\r\n", "\n", "\r"};
    return ends[choice % ends.size()];
}

// Up to 23 records, each with a line end of its own, then mostly an end record.
inline std::string BuiltFile(FuzzInput& in, std::size_t addresses) {
    std::string text;
    const int records = in.next() % 24;
    for (int r = 0; r < records && in.more(); ++r)
        text += BuiltRecord(in, addresses) + LineEnd(in.next());
    const std::uint8_t ending = in.next();
    if (ending % 4 != 0) text += ":00000001FF" + (ending % 4 == 3 ? std::string() : LineEnd(ending));
    if (ending & 0x10) text += "rubbish after the end";
    return text;
}

}  // namespace hex_files
