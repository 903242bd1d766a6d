/*
 * Converts byte images to Intel hex text and back. Writing cuts a range into records and builds
 * the whole text before the file is replaced. Reading decodes and checks one line at a time,
 * compares its bytes with the image and the flags of what earlier lines gave, and only then stores
 * them; the first refusal ends the read. The inner functions throw AppError for range and file
 * trouble, which the load and save functions turn into results. A caller with less room than its
 * image checks the loaded result against the same flags afterwards.
 */
#include "eeprom/IntelHex.h"

#include <algorithm>

#include "common/AppError.h"
#include "common/EscapedText.h"
#include "common/FileText.h"
#include "common/NumberText.h"

namespace {

constexpr int RecordBytes = 16;
constexpr int AddressSpace = 0x10000;
constexpr int DataType = 0x00;
constexpr int EndType = 0x01;

// The checksum is the two's complement of the low byte of the sum over count, both address bytes,
// type and data. One byte FF at 0x0010 sums to 01 + 10 + FF = 0x110, so the checksum is 0x100 -
// 0x10 = F0 and the line is ":01001000FFF0".
std::string Record(int count, int address, int type, const std::uint8_t* data) {
    std::string line = ":" + HexText(count, 2) + HexText(address & 0xFFFF, 4) + HexText(type, 2);
    unsigned sum = count + (address & 0xFF) + ((address >> 8) & 0xFF) + type;
    for (int k = 0; k < count; ++k) {
        line += HexText(data[k], 2);
        sum += data[k];
    }
    // The outer mask matters when the sum's low byte is 0: 0x100 would otherwise need three digits
    // instead of giving 00.
    return line + HexText((0x100 - (sum & 0xFF)) & 0xFF, 2);
}

[[noreturn]] void BeyondImage(int address, std::size_t size) {
    throw AppError("Hex address " + HexText(address, 4) + " lies beyond the image (" +
                   std::to_string(size) + " bytes)");
}

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The fields of one line, read left to right; the first fault stops it.
class RecordFields {
public:
    explicit RecordFields(std::string_view line) : line_(line) {}

    // The next `digits` characters as a number; -1 once a fault was found.
    int Next(int digits) {
        // A fault sticks, so a caller may read several fields in a row and test fault() once; the
        // first reason is the one kept.
        if (!fault_.empty()) return -1;
        if (at_ + digits > line_.size()) {
            fault_ = "the record is cut short";
            return -1;
        }
        const std::string_view text = line_.substr(at_, digits);
        int value = 0;
        for (const char c : text) {
            const int digit = DigitValue(c);
            if (digit < 0) {
                fault_ = "'" + EscapedText(std::string(text)) + "' is not a hexadecimal number";
                return -1;
            }
            value = value * 16 + digit;
        }
        at_ += digits;
        return value;
    }

    bool AtEnd() const { return at_ == line_.size(); }
    const std::string& fault() const { return fault_; }

private:
    std::string_view line_;
    // Takes for granted that the caller has checked for the colon, as DecodeHexRecord does before
    // it constructs the fields.
    std::size_t at_ = 1;  // after the colon
    std::string fault_;
};

HexRecord Refused(int result, std::string fault) {
    HexRecord record;
    record.result = result;
    record.fault = std::move(fault);
    return record;
}

}  // namespace

std::string FormatDataRecord(int address, int count, std::span<const std::uint8_t> image) {
    if (address < 0 || count < 0 || static_cast<std::size_t>(address) + count > image.size())
        BeyondImage(address + count - 1, image.size());
    return Record(count, address, DataType, image.data() + address);
}

std::string FormatEndRecord(int address) { return Record(0, address, EndType, nullptr); }

HexRecord DecodeHexRecord(std::string_view line) {
    if (line.empty()) return Refused(HexNoRecord, "an empty line");
    if (line[0] != ':') return Refused(HexNoRecord, "no record: a record begins with \":\"");
    RecordFields fields(line);
    const int count = fields.Next(2);
    const int address = fields.Next(4);
    const int type = fields.Next(2);
    if (!fields.fault().empty()) return Refused(HexMalformed, fields.fault());
    // Tested before the data and checksum are read, so a record of type 04 is reported by its type
    // even if its checksum is wrong too.
    if (type != DataType && type != EndType)
        return Refused(HexBadType, "record type " + HexText(type, 2) +
                                       " is not taken (only data and end-of-file records are)");
    if (type == EndType && count != 0)
        return Refused(HexMalformed, "an end-of-file record with data");
    HexRecord record;
    record.address = address;
    unsigned sum = count + (address & 0xFF) + (address >> 8) + type;
    // Runs on after a fault, at most 255 times; the -1 values then spoil data and sum, but the
    // fault test below discards both.
    for (int k = 0; k < count; ++k) {
        const int byte = fields.Next(2);
        record.data.push_back(static_cast<std::uint8_t>(byte));
        sum += byte;
    }
    const int checksum = fields.Next(2);
    if (!fields.fault().empty()) return Refused(HexMalformed, fields.fault());
    if (!fields.AtEnd()) return Refused(HexMalformed, "text after the checksum");
    // Sum and checksum together must end in a zero byte: for ":01001000FFF0", 0x110 + 0xF0 =
    // 0x200.
    if (((sum + checksum) & 0xFF) != 0)
        return Refused(HexBadChecksum, "wrong checksum " + HexText(checksum, 2) + " (" +
                                           HexText((0x100 - (sum & 0xFF)) & 0xFF, 2) +
                                           " would be right)");
    record.result = type == DataType ? HexData : HexEnd;
    return record;
}

std::string HexFileText(int start, int count, std::span<const std::uint8_t> image) {
    // Record keeps only 16 address bits, so without this test a byte at 0x10000 would be written
    // as address 0000. The image's own size is tested by FormatDataRecord.
    if (start < 0 || count < 0 || start + count > AddressSpace)
        BeyondImage(start + count - 1, AddressSpace);
    std::string text;
    // A count of 40 gives records of 16, 16 and 8 bytes; a count of 0 gives the end record alone.
    for (int offset = 0; offset < count; offset += RecordBytes)
        text += FormatDataRecord(start + offset, std::min(RecordBytes, count - offset), image) + "\r\n";
    return text + FormatEndRecord(0) + "\r\n";
}

void WriteHexFile(const std::string& name, int start, int count,
                  std::span<const std::uint8_t> image) {
    ReplaceFile(name, HexFileText(start, count, image));
}

namespace {

// Stores a data record's bytes, unless they fall outside the image or
// contradict an earlier record; says why not.
HexReading Store(const HexRecord& record, std::span<std::uint8_t> image,
                 std::vector<bool>& covered) {
    // One past the record's last byte, so a record may end exactly at the image's end. In a
    // 512-byte image, 16 bytes from 0x01F8 end at 520 and are refused.
    const std::size_t end = static_cast<std::size_t>(record.address) + record.data.size();
    if (end > image.size())
        return {.result = HexBeyondImage,
                .fault = "its bytes run past address " + HexText(image.size() - 1, 4)};
    // Compares every byte before any is written, so a refused record changes neither image nor
    // flags. Repeating a byte with the same value is accepted.
    for (std::size_t k = 0; k < record.data.size(); ++k) {
        const std::size_t at = record.address + k;
        if (covered[at] && image[at] != record.data[k])
            return {.result = HexOverlap,
                    .fault = "it gives address " + HexText(at, 4) +
                             " another byte than an earlier record"};
    }
    std::copy(record.data.begin(), record.data.end(), image.begin() + record.address);
    std::fill(covered.begin() + record.address, covered.begin() + end, true);
    return {.result = HexData};
}

}  // namespace

HexReading ReadHexFile(const std::string& name, std::span<std::uint8_t> image,
                       std::vector<bool>& covered) {
    // Drops flags from an earlier read, which would otherwise make this file's bytes look like
    // overlaps. The image is not cleared: bytes the file does not give keep their values, and
    // records stored before a refusal stay in it.
    covered.assign(image.size(), false);
    FileLines lines(name);
    std::string line;
    int end = 0;
    for (int number = 1; lines.Next(line, LongestHexLine); ++number) {
        HexReading reading;
        if (line.size() > LongestHexLine) {
            reading = {.result = HexMalformed,
                       .fault = "longer than any record (" + std::to_string(LongestHexLine) +
                                " characters)"};
        } else {
            const HexRecord record = DecodeHexRecord(line);
            if (record.result == HexEnd) return {.result = HexEnd, .end = end};
            reading = record.result == HexData ? Store(record, image, covered)
                                               : HexReading{.result = record.result,
                                                            .fault = record.fault};
            // Records may come in any order, hence the maximum. A record without data stores
            // nothing and so does not move the end.
            if (!record.data.empty() && reading.result == HexData)
                end = std::max(end, record.address + static_cast<int>(record.data.size()));
        }
        if (reading.result != HexData) {
            reading.line = number;
            reading.fault = "line " + std::to_string(number) + ": " + reading.fault;
            reading.end = end;
            return reading;
        }
    }
    // Reached when the lines run out first, which includes an empty file.
    return {.result = HexCutShort,
            .fault = "the file is cut short: it ends without an end-of-file record",
            .end = end};
}

// The pair spans the flagged addresses but may have gaps: with flags at 0x210 and 0x300 only, it
// is 0x210 and 0x300. Without a flag from the limit on, nothing is returned.
std::optional<std::pair<int, int>> CoveredFrom(const std::vector<bool>& covered, int limit) {
    std::optional<std::pair<int, int>> found;
    for (int address = limit; address < static_cast<int>(covered.size()); ++address) {
        if (!covered[address]) continue;
        if (!found) found = std::make_pair(address, address);
        found->second = address;
    }
    return found;
}

namespace {

constexpr const char* NoFileMessage = "No file name was given.";

HexFileResult Outcome(HexFileFault fault, std::string message) {
    return {.fault = fault, .message = std::move(message)};
}

}  // namespace

HexFileResult LoadHexFile(const std::string& name, std::span<std::uint8_t> image,
                          std::vector<bool>& covered) {
    if (name.empty()) return Outcome(HexFileFault::NoFile, NoFileMessage);
    try {
        const HexReading reading = ReadHexFile(name, image, covered);
        if (!reading.whole()) {
            HexFileResult refused = Outcome(HexFileFault::Rejected,
                                            "Error reading " + EscapedText(name) + ": " +
                                                reading.fault);
            // Kept apart from the message so that a caller can word its own without the file's
            // name.
            refused.refusal = reading.fault;
            return refused;
        }
        HexFileResult loaded = Outcome(HexFileFault::None, "");
        loaded.end = reading.end;
        return loaded;
    } catch (const AppError& error) {
        return Outcome(HexFileFault::Unusable, error.what());
    }
}

bool RefuseDataFrom(HexFileResult& load, const std::vector<bool>& covered, int limit,
                    const std::string& room) {
    // A load that already failed keeps its first message. An end equal to the limit still fits,
    // since end is one past the last byte.
    if (!load.ok() || load.end <= limit) return false;
    // Needs the flags of this same load: an end above the limit means address end - 1 is flagged,
    // so there is a pair to take.
    const auto [first, last] = *CoveredFrom(covered, limit);
    load.fault = HexFileFault::Unusable;
    load.message = "The file holds data at 0x" + HexText(first, 4) + "-0x" + HexText(last, 4) +
                   ", beyond " + room;
    return true;
}

HexFileResult SaveHexFile(const std::string& name, int start, int count,
                          std::span<const std::uint8_t> image) {
    if (name.empty()) return Outcome(HexFileFault::NoFile, NoFileMessage);
    try {
        WriteHexFile(name, start, count, image);
    } catch (const AppError& error) {
        return Outcome(HexFileFault::Unusable, error.what());
    }
    // Success has to be stated, because a default HexFileResult says NoFile.
    return Outcome(HexFileFault::None, "");
}
