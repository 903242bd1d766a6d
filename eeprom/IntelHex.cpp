#include "eeprom/IntelHex.h"

#include <algorithm>

#include "common/AppError.h"
#include "common/EscapedText.h"
#include "common/FileText.h"
#include "common/NumberText.h"

namespace {

constexpr int RecordBytes = 16;
constexpr int AddressSpace = 0x10000;

std::string Record(int count, int address, int type, const std::uint8_t* data) {
    std::string line = ":" + HexText(count, 2) + HexText(address & 0xFFFF, 4) + HexText(type, 2);
    unsigned sum = count + (address & 0xFF) + ((address >> 8) & 0xFF) + type;
    for (int k = 0; k < count; ++k) {
        line += HexText(data[k], 2);
        sum += data[k];
    }
    return line + HexText((0x100 - (sum & 0xFF)) & 0xFF, 2);
}

[[noreturn]] void BeyondImage(int address, std::size_t size) {
    throw AppError("Hex address " + HexText(address, 4) + " lies beyond the image (" +
                   std::to_string(size) + " bytes)");
}

// One field: exactly its characters, fewer where the line ends early.
int Field(std::string_view line, std::size_t position, std::size_t length) {
    const std::string_view text = line.substr(std::min(position, line.size()), length);
    std::uint64_t value = 0;
    if (!TryReadHex(text, value))
        throw AppError("'" + std::string(text) + "' is not a valid hexadecimal number");
    return static_cast<int>(value);
}

}  // namespace

std::string FormatDataRecord(int address, int count, std::span<const std::uint8_t> image) {
    if (address < 0 || count < 0 || static_cast<std::size_t>(address) + count > image.size())
        BeyondImage(address + count - 1, image.size());
    return Record(count, address, 0x00, image.data() + address);
}

std::string FormatEndRecord(int address) { return Record(0, address, 0x01, nullptr); }

int ParseHexRecord(std::string_view line, std::span<std::uint8_t> image, int& address,
                   int& parsed) {
    if (line.empty() || line[0] != ':') return HexNoRecord;
    const int count = Field(line, 1, 2);
    address = Field(line, 3, 4);
    const int type = Field(line, 7, 2);
    unsigned sum = count + (address & 0xFF) + (address >> 8) + type;
    parsed = 0;
    std::size_t checksumAt = 9;
    if (type == 0x00) {
        for (int k = 0; k < count; ++k) {
            const int byte = Field(line, 9 + 2 * k, 2);
            if (static_cast<std::size_t>(address) + k >= image.size())
                BeyondImage(address + k, image.size());
            image[address + k] = static_cast<std::uint8_t>(byte);
            sum += byte;
            ++parsed;
        }
        checksumAt = 9 + 2 * count;
    } else if (type != 0x01) {
        return HexBadType;
    }
    const int checksum = Field(line, checksumAt, 2);
    if (((sum + checksum) & 0xFF) != 0) return HexBadChecksum;
    return type == 0x00 ? HexData : HexEnd;
}

std::string HexFileText(int start, int count, std::span<const std::uint8_t> image) {
    if (start < 0 || count < 0 || start + count > AddressSpace)
        BeyondImage(start + count - 1, AddressSpace);
    std::string text;
    for (int offset = 0; offset < count; offset += RecordBytes)
        text += FormatDataRecord(start + offset, std::min(RecordBytes, count - offset), image) + "\r\n";
    return text + FormatEndRecord(0) + "\r\n";
}

void WriteHexFile(const std::string& name, int start, int count,
                  std::span<const std::uint8_t> image) {
    ReplaceFile(name, HexFileText(start, count, image));
}

int ReadHexFile(const std::string& name, std::span<std::uint8_t> image, int& lowest, int& span,
                std::vector<bool>* covered) {
    lowest = NoLowestAddress;
    if (covered) covered->assign(image.size(), false);
    int end = 0;
    const std::string text = ReadFileText(name);
    int result = HexData;
    // Lines end at LF; a CR before it belongs to the line end.
    for (std::string_view rest = text; !rest.empty();) {
        const std::size_t length = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, length);
        rest.remove_prefix(std::min(length + 1, rest.size()));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        int address = 0;
        int parsed = 0;
        result = ParseHexRecord(line, image, address, parsed);
        if (result != HexData) break;
        lowest = std::min(lowest, address);
        end = std::max(end, address + parsed);
        if (covered) std::fill_n(covered->begin() + address, parsed, true);
    }
    span = end - lowest;
    return result;
}

namespace {

constexpr const char* NoFileMessage = "No file name was given.";

HexFileResult Outcome(HexFileFault fault, std::string message) {
    return {.fault = fault, .message = std::move(message)};
}

}  // namespace

HexFileResult LoadHexFile(const std::string& name, std::span<std::uint8_t> image, int& lowest,
                          int& span, std::vector<bool>* covered) {
    if (name.empty()) return Outcome(HexFileFault::NoFile, NoFileMessage);
    try {
        if (ReadHexFile(name, image, lowest, span, covered) < 0)
            return Outcome(HexFileFault::Rejected, "Error reading " + EscapedText(name));
    } catch (const AppError& error) {
        return Outcome(HexFileFault::Unusable, error.what());
    }
    return Outcome(HexFileFault::None, "");
}

HexFileResult SaveHexFile(const std::string& name, int start, int count,
                          std::span<const std::uint8_t> image) {
    if (name.empty()) return Outcome(HexFileFault::NoFile, NoFileMessage);
    try {
        WriteHexFile(name, start, count, image);
    } catch (const AppError& error) {
        return Outcome(HexFileFault::Unusable, error.what());
    }
    return Outcome(HexFileFault::None, "");
}
