/*
 * Maps the 512-byte EEPROM image to labelled fields and renders it as text. BuildRows makes the
 * list of fields, whose order is the grid's row order; it is built at first use and then shared.
 * ReadField and StoreField turn a field's bytes into a number and back. RenderGrid draws on the
 * list, while RenderListing shows the raw bytes without regard to fields.
 */
#include "eeprom/EepromLayout.h"

#include <stdexcept>

#include "common/NumberText.h"

namespace {

constexpr int FrequencyTable = 0x100;
constexpr int TableEntries = 16;
constexpr int EntryBytes = 16;

std::vector<EepromField> BuildRows() {
    // Seven fixed rows and 16 entries of five rows make 87. That must stay GridRows - 1, because
    // FieldOfRow checks against GridRows and not against the list's size.
    std::vector<EepromField> rows = {
        {0x00, 1, "[0x00] AVR RC oscillator calibration"},
        {0x01, 1, "[0x01] Crystal calibration status: 0xFF = uncalibrated, 0x00 = calibrated"},
        {0x02, 4, "[0x02 - 0x05] Crystal calibration value (4 bytes)"},
        {0x06, 1, "[0x06] Restore last frequency (I2C address of Si570 if restore is selected)"},
        {0x07, 6, "[0x07 - 0x0C] Frequency to restore on init, if [0x06] is not set to 0xFF  (6 bytes)"},
        {0x0D, 1, "[0x0D] SI570 I2C address, LCD mode"},
        {0xFF, 1, "[0xFF] Safety Flag: If not 0xFF, InitVars will not be executed upon power-up"},
    };
    for (int n = 0; n < TableEntries; ++n) {
        const int base = FrequencyTable + EntryBytes * n;
        // The labels spell out "0x1" and one hex digit, which fits only a table at 0x100 with
        // 16-byte entries: n = 3 has base 0x130 and N "3".
        const std::string N = HexText(n, 1);
        const std::string number = std::to_string(n);
        rows.push_back({base + 0, 4, "[0x1" + N + "0 - 0x1" + N + "3] Frequency " + number + " [Hz]"});
        rows.push_back({base + 4, 4, "[0x1" + N + "4 - 0x1" + N + "7] Offset " + number + " [Hz]"});
        rows.push_back({base + 8, 1, "[0x1" + N + "8] Multiplier " + number});
        rows.push_back({base + 9, 1, "[0x1" + N + "9] Divider " + number});
        rows.push_back({base + 10, 1, "[0x1" + N + "A] " + number + " available if not 0xFF"});
    }
    return rows;
}

const std::vector<EepromField>& Rows() {
    static const std::vector<EepromField> rows = BuildRows();
    return rows;
}

}  // namespace

const EepromField& FieldOfRow(int row) {
    if (row < 1 || row >= GridRows) throw std::out_of_range("EEPROM grid row");
    return Rows()[row - 1];
}

std::uint64_t ReadField(std::span<const std::uint8_t, EepromBytes> image, const EepromField& field) {
    std::uint64_t value = 0;
    // Goes from the highest address, the most significant byte, downwards: bytes 10 27 00 00 give
    // 0x2710, or 10000.
    for (int k = field.width - 1; k >= 0; --k) value = value << 8 | image[field.address + k];
    return value;
}

void StoreField(std::span<std::uint8_t, EepromBytes> image, const EepromField& field, std::uint64_t value) {
    // 300 (0x12C) in a one-byte field leaves 0x2C; a value of all ones, as -1 gives, fills any
    // width with FF.
    for (int k = 0; k < field.width; ++k) image[field.address + k] = static_cast<std::uint8_t>(value >> (8 * k));
}

std::vector<std::string> RenderListing(std::span<const std::uint8_t, EepromBytes> image) {
    std::vector<std::string> lines;
    for (int start = 0; start < EepromBytes; start += 16) {
        std::string line = HexText(start, 4) + "  ";
        for (int a = start; a < start + 16; ++a) line += HexText(image[a], 2) + " ";
        lines.push_back(std::move(line));
    }
    return lines;
}

void RenderGrid(std::span<const std::uint8_t, EepromBytes> image, GridColumnSet columns, GridCells& cells) {
    cells[0] = {"[Address] Item", "Decimal", "Hex"};
    for (int row = 1; row < GridRows; ++row) {
        const EepromField& field = FieldOfRow(row);
        const std::uint64_t value = ReadField(image, field);
        cells[row][0] = field.label;
        if (columns != GridColumnSet::Hex) cells[row][DecimalColumn] = std::to_string(value);
        // Two digits for each byte, so a 7 in a four-byte field shows as 00000007.
        if (columns != GridColumnSet::Decimal) cells[row][HexColumn] = HexText(value, 2 * field.width);
    }
}
