#pragma once
// Intel hex files of byte images, 16-bit form only: data records and the
// end-of-file record. An image is indexed by absolute address; nothing
// outside it is read or written.
#include <climits>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Result codes of ParseHexRecord and ReadHexFile.
enum HexResult : int {
    HexData = 0,         // a data record was stored; for a file: ended without end record
    HexEnd = 1,          // end-of-file record
    HexNoRecord = -1,    // empty line, or no ":" at its start
    HexBadType = -2,     // a record type other than 00 and 01
    HexBadChecksum = -3,
};

constexpr int NoLowestAddress = INT_MAX;

// One data record for `count` bytes of the image from `address`.
// Throws AppError when they lie beyond the image.
std::string FormatDataRecord(int address, int count, std::span<const std::uint8_t> image);
std::string FormatEndRecord(int address);

// Parses one line and stores its data bytes. `address` and `parsed` get the
// record's address and the count of data bytes stored. Throws AppError for a
// field that is not hexadecimal and for a byte beyond the image.
int ParseHexRecord(std::string_view line, std::span<std::uint8_t> image, int& address,
                   int& parsed);

// `count` bytes from `start` as records of at most 16 bytes and the end
// record, lines ended by CR LF. Throws AppError when they lie beyond the
// address space.
std::string HexFileText(int start, int count, std::span<const std::uint8_t> image);

// Writes HexFileText as a file, replaced only when the new one is complete.
// Throws AppError with the system's reason.
void WriteHexFile(const std::string& name, int start, int count,
                  std::span<const std::uint8_t> image);

// Reads records until the end record, a failure or the end of the file.
// `lowest` is the lowest data address (NoLowestAddress without data), and
// lowest + span one past the highest byte written (0 without data); a data
// record without bytes counts too, wherever it stands. `covered`, when
// given, gets one flag per image byte, set for each byte that a data record
// read without fault stored. Throws AppError with the system's reason when
// the file cannot be opened or read.
int ReadHexFile(const std::string& name, std::span<std::uint8_t> image, int& lowest, int& span,
                std::vector<bool>* covered = nullptr);

// Why a hex file could not be used, for callers that go on without it.
enum class HexFileFault {
    None,
    NoFile,    // no name was given (an empty one, or a cancelled dialog)
    Rejected,  // the reader stopped at a line that it rejects: a negative result code
    Unusable,  // it cannot be opened, read or written, a field is not hexadecimal, or an
               // address lies beyond the image: what the reader and writer throw
};

// How reading or writing a hex file went. Nothing was done until it says so.
struct HexFileResult {
    HexFileFault fault = HexFileFault::NoFile;
    std::string message;  // why not, for people; empty when it went well
    bool ok() const { return fault == HexFileFault::None; }
};

// ReadHexFile and WriteHexFile with their failures as results. A rejected
// file's message is "Error reading " and its name; an unusable one's is the
// reason the reader or writer gives.
HexFileResult LoadHexFile(const std::string& name, std::span<std::uint8_t> image, int& lowest,
                          int& span, std::vector<bool>* covered = nullptr);
HexFileResult SaveHexFile(const std::string& name, int start, int count,
                          std::span<const std::uint8_t> image);
