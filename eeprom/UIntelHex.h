#pragma once
// Intel hex files of byte images, 16-bit form only: data records and the
// end-of-file record. An image is indexed by absolute address; nothing
// outside it is read or written.
#include <climits>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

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

// Writes `count` bytes from `start` as records of at most 16 bytes and the
// end record, lines ended by CR LF. The file is replaced only when the new
// one is complete. Throws AppError with the system's reason.
void WriteHexFile(const std::string& name, int start, int count,
                  std::span<const std::uint8_t> image);

// Reads records until the end record, a failure or the end of the file.
// `lowest` is the lowest data address (NoLowestAddress without data), and
// lowest + span one past the highest byte written (0 without data); a data
// record without bytes counts too, wherever it stands. Throws AppError with
// the system's reason when the file cannot be opened or read.
int ReadHexFile(const std::string& name, std::span<std::uint8_t> image, int& lowest, int& span);
