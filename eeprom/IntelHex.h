#pragma once
// Intel hex files of byte images, 16-bit form only: data records and the
// end-of-file record. An image is indexed by absolute address; nothing
// outside it is read or written. The reader is strict, since what it reads
// is written to a device: a file is taken whole or not at all.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// How a record or a file was read.
enum HexResult : int {
    HexData = 0,          // a data record
    HexEnd = 1,           // the end-of-file record; for a file: read whole
    HexNoRecord = -1,     // an empty line, or one without ":" at its start
    HexBadType = -2,      // a record type other than 00 and 01
    HexBadChecksum = -3,
    HexMalformed = -4,    // not hex digits, cut short, text after the checksum, too long
    HexOverlap = -5,      // gives a byte that an earlier record gave otherwise
    HexBeyondImage = -6,  // a byte past the image's end
    HexCutShort = -7,     // the file ends without an end-of-file record
};

// The longest line a record can be: 255 data bytes.
constexpr std::size_t LongestHexLine = 1 + 2 + 4 + 2 + 2 * 255 + 2;

// One data record for `count` bytes of the image from `address`.
// Throws AppError when they lie beyond the image.
std::string FormatDataRecord(int address, int count, std::span<const std::uint8_t> image);
std::string FormatEndRecord(int address);

// One line, decoded and checked; nothing is stored.
struct HexRecord {
    int result = HexNoRecord;
    int address = 0;
    std::vector<std::uint8_t> data{};
    std::string fault{};  // why the line is refused, for people; empty when it is not
};
HexRecord DecodeHexRecord(std::string_view line);

// `count` bytes from `start` as records of at most 16 bytes and the end
// record, lines ended by CR LF. Throws AppError when they lie beyond the
// address space.
std::string HexFileText(int start, int count, std::span<const std::uint8_t> image);

// Writes HexFileText as a file, replaced only when the new one is complete.
// Throws AppError with the system's reason.
void WriteHexFile(const std::string& name, int start, int count,
                  std::span<const std::uint8_t> image);

// How reading a file ended.
struct HexReading {
    int result = HexCutShort;  // HexEnd when it was read whole
    int line = 0;              // the line refused, from 1; 0 when none was
    std::string fault{};       // why, for people: "line 3: ..."; empty when read whole
    int end = 0;               // one past the highest address stored; 0 when none was
    bool whole() const { return result == HexEnd; }
};

// Reads records up to the end record; LF, CR LF and CR alone end a line and
// nothing after the end record is read. Stops at the first line refused,
// or at the end of a file without an end record. `covered` gets one flag
// per image byte, set for each byte a data record stored; records may
// overlap only where they agree. Throws AppError with the system's reason
// when the file cannot be opened or read.
HexReading ReadHexFile(const std::string& name, std::span<std::uint8_t> image,
                       std::vector<bool>& covered);

// The first and last address from `limit` on that `covered` flags: data a
// caller has no room for.
std::optional<std::pair<int, int>> CoveredFrom(const std::vector<bool>& covered, int limit);

// Why a hex file could not be used, for callers that go on without it.
enum class HexFileFault {
    None,
    NoFile,    // no name was given (an empty one, or a cancelled dialog)
    Rejected,  // the reader refused a line of it, or it is cut short
    Unusable,  // it cannot be opened, read or written, or a caller has no room for its data
};

// How reading or writing a hex file went. Nothing was done until it says so.
struct HexFileResult {
    HexFileFault fault = HexFileFault::NoFile;
    std::string message;  // why not, for people; empty when it went well
    std::string refusal{};  // Rejected: what the reader refused, without the file's name
    int end = 0;          // loaded: one past the highest address the file gave; 0 when none
    bool ok() const { return fault == HexFileFault::None; }
};

// ReadHexFile and WriteHexFile with their failures as results. A rejected
// file's message is "Error reading ", its name and the refusal; an unusable
// one's is the reason the reader or writer gives.
HexFileResult LoadHexFile(const std::string& name, std::span<std::uint8_t> image,
                          std::vector<bool>& covered);
// A file loaded with data from `limit` on, which its caller has no room for,
// becomes unusable: "The file holds data at 0x0200-0x1FFF, beyond " and
// `room`. Returns whether it did.
bool RefuseDataFrom(HexFileResult& load, const std::vector<bool>& covered, int limit,
                    const std::string& room);
HexFileResult SaveHexFile(const std::string& name, int start, int count,
                          std::span<const std::uint8_t> image);
