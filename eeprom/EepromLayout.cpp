/*
 * Turns the 512-byte EEPROM image into text for people and moves field values in and out of it.
 * Apart from the raw listing, everything runs off one table of fields: a grid row picks a field,
 * its address and width pick the bytes, and the bytes become a number or a phrase. The meaning of
 * the restore frequency also draws on the crystal fields elsewhere in the image. No image is kept
 * between calls; the only shared state is the constant table, whose order the row numbers rely on.
 */
#include "eeprom/EepromLayout.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "common/NumberText.h"
#include "si570/RegisterEngine.h"

namespace {

// Grid row numbers, one more than the field's index in BuildRows because row 0 is the heading.
// Adding or moving a field there means adjusting these too, or FieldMeaning describes the wrong
// bytes.
constexpr int CrystalStatusRow = 2;
constexpr int CrystalRow = 3;
constexpr int RestoreAddressRow = 4;
constexpr int RestoreFrequencyRow = 5;
constexpr int FirstEntryRow = 8;
constexpr int EntryRows = 5;
constexpr double FractionUnit = 16777216.0;  // the crystal word's 24 fraction bits
constexpr std::uint8_t Erased = 0xFF;

constexpr int FrequencyTable = 0x100;
constexpr int TableEntries = 16;
constexpr int EntryBytes = 16;

std::vector<EepromField> BuildRows() {
    std::vector<EepromField> rows = {
        {0x00, 1, "[0x00] AVR RC oscillator calibration"},
        {0x01, 1, "[0x01] Crystal calibration status: 0xFF = uncalibrated, 0x00 = calibrated"},
        {0x02, 4, "[0x02 - 0x05] Crystal calibration value (4 bytes)"},
        {0x06, 1, "[0x06] Restore last frequency (I2C address of Si570 if restore is selected)"},
        {0x07, 6, "[0x07 - 0x0C] Frequency to restore on init, if [0x06] is not set to 0xFF  (6 bytes)"},
        {0x0D, 1, "[0x0D] SI570 I2C address, LCD mode"},
        {0xFF, 1, "[0xFF] Safety Flag: If not 0xFF, InitVars will not be executed upon power-up"},
    };
    // Seven fixed fields and 16 entries of five rows give the 87 rows that GridRows counts on; the
    // order within an entry is EntryRow's. For n = 10 the base is 0x1A0 and the first label starts
    // "[0x1A0 - 0x1A3]". Bytes base + 11 to base + 15 get no row.
    for (int n = 0; n < TableEntries; ++n) {
        const int base = FrequencyTable + EntryBytes * n;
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
    // Built on the first call and constant from then on, so the references FieldOfRow hands out
    // stay valid.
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
    // Starts at the highest address, which holds the most significant byte: the bytes 10 27 00 00
    // build up as 0, 0, 0x27 and 0x2710, which is 10000.
    for (int k = field.width - 1; k >= 0; --k) value = value << 8 | image[field.address + k];
    return value;
}

void StoreField(std::span<std::uint8_t, EepromBytes> image, const EepromField& field, std::uint64_t value) {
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
    cells[0] = {"[Address] Item", "Decimal", "Hex", "Meaning"};
    for (int row = 1; row < GridRows; ++row) {
        const EepromField& field = FieldOfRow(row);
        const std::uint64_t value = ReadField(image, field);
        cells[row][0] = field.label;
        // Takes the whole image rather than this row's value, since an edit to a crystal row also
        // changes what the restore frequency means.
        cells[row][MeaningColumn] = FieldMeaning(image, row);
        if (columns != GridColumnSet::Hex) cells[row][DecimalColumn] = std::to_string(value);
        if (columns != GridColumnSet::Decimal) cells[row][HexColumn] = HexText(value, 2 * field.width);
    }
}

std::uint64_t FieldLimit(const EepromField& field) {
    // One byte gives 2^8 - 1, six give 2^48 - 1. The shift must stay below 64 bits, so a field of
    // eight bytes would need another formula.
    return (1ULL << (8 * field.width)) - 1;
}

std::string FieldRangeText(const EepromField& field, int column) {
    // Indexed by the field's width; only widths 1, 4 and 6 have words, so a field of a new width
    // needs its own text here.
    static const char* const widths[] = {"", "one byte", "", "", "four bytes", "", "six bytes"};
    const std::uint64_t limit = FieldLimit(field);
    const int digits = 2 * field.width;
    const std::string range = column == HexColumn
                                  ? HexText(0, digits) + "-" + HexText(limit, digits)
                                  : "0-" + std::to_string(limit);
    return std::string(widths[field.width]) + " (" + range + ")";
}

namespace {

bool IsErased(std::span<const std::uint8_t, EepromBytes> image, const EepromField& field) {
    return ReadField(image, field) == FieldLimit(field);
}

// Megahertz to the hertz, without trailing zeros.
std::string MHzText(double mhz) { return FormatNumber(std::round(mhz * 1e6) / 1e6) + " MHz"; }

// The crystal the image holds as calibrated, else the nominal one.
double ImageCrystalMHz(std::span<const std::uint8_t, EepromBytes> image) {
    const double crystal = ReadField(image, FieldOfRow(CrystalRow)) / FractionUnit;
    // Both tests must pass: a status other than 0x00, or a value outside the crystal's range,
    // falls back to the nominal crystal.
    const bool calibrated = ReadField(image, FieldOfRow(CrystalStatusRow)) == 0x00;
    return calibrated && InCrystalRange(crystal) ? crystal : NominalCrystal;
}

// The six bytes are the SI570's registers 7 to 12 as the firmware keeps them.
std::string RestoreMeaning(std::span<const std::uint8_t, EepromBytes> image,
                           const EepromField& field) {
    RegisterImage registers;
    std::copy_n(&image[field.address], registers.size(), registers.begin());
    const DecodedRegisters decoded = UnpackRegisters(registers);
    // A negative divider marks a code that stands for no divider, so there is no frequency to work
    // out.
    if (decoded.hsDiv < 0)
        return "no SI570 setting (HS_DIV code " + std::to_string(decoded.hsDivCode) + ")";
    // With a crystal of 114 MHz, a multiplier of 40 and dividers 4 and 8, this gives 114 * 40 / 32
    // = 142.5 MHz.
    const double mhz = ImageCrystalMHz(image) * decoded.rfreq / (decoded.hsDiv * decoded.n1);
    return MHzText(mhz) + " (" + FormatNumber(std::round(mhz * 1e6)) + " Hz)";
}

// A table entry's rows, in order.
enum EntryRow { EntryFrequency, EntryOffset, EntryMultiplier, EntryDivider, EntryAvailable };

std::string EntryMeaning(std::span<const std::uint8_t, EepromBytes> image, int row) {
    const EepromField& field = FieldOfRow(row);
    // Row 13 gives (13 - 8) % 5 = 0, the frequency of entry 1; row 87 gives 4, the availability
    // flag of entry 15.
    const int part = (row - FirstEntryRow) % EntryRows;
    if (part == EntryAvailable) return image[field.address] == Erased ? "not in use" : "in use";
    if (part != EntryFrequency && part != EntryOffset) return {};
    if (IsErased(image, field)) return "erased";
    return MHzText(ReadField(image, field) / 1e6);
}

}  // namespace

std::string FieldMeaning(std::span<const std::uint8_t, EepromBytes> image, int row) {
    const EepromField& field = FieldOfRow(row);
    const std::uint64_t value = ReadField(image, field);
    switch (row) {
    case CrystalStatusRow:
        return value == 0x00 ? "calibrated" : value == Erased ? "uncalibrated" : "unknown mark";
    case CrystalRow:
        // Shows the stored value even when it is marked uncalibrated or is out of range; only
        // ImageCrystalMHz applies those tests.
        return IsErased(image, field) ? "erased" : "crystal " + MHzText(value / FractionUnit);
    case RestoreAddressRow:
        return value == Erased ? "off: the factory frequency at power-up"
                               : "on: the SI570 at I2C address " + HexText(value, 2) + " hex";
    case RestoreFrequencyRow:
        return IsErased(image, field) ? "erased" : RestoreMeaning(image, field);
    default:
        return row >= FirstEntryRow ? EntryMeaning(image, row) : std::string();
    }
}
