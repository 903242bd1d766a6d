// The EEPROM editor's grid: text typed, pasted or entered into a cell of the
// Decimal or Hex column, then taken as the editor takes it. Exactly the
// bytes of that cell's field change, to the number the text gives (least
// significant byte first); text that is no number, and a number the field
// cannot hold (a negative one among them), change nothing and leave the
// cell focussed. It would catch a number stored with the wrong width, byte
// order or sign, cut to fewer bits, text with junk after the number taken,
// a key the column cannot take let through, and a take that touches
// another field.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/NumberText.h"
#include "devicelink/SharedState.h"
#include "eeprom/EepromEditor.h"
#include "support/FakePlatform.h"
#include "synthesizer/Synthesizer.h"
#include "fuzz/FuzzSupport.h"

namespace {

using Image = std::array<std::uint8_t, EepromBytes>;


bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// A signed 64-bit decimal, as two's complement bits.
std::optional<std::uint64_t> DecimalCell(std::string_view text) {
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    const std::uint64_t limit = negative ? 1ULL << 63 : (1ULL << 63) - 1;
    std::uint64_t magnitude = 0;
    for (char c : text) {
        if (!IsDigit(c)) return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    return negative ? ~magnitude + 1 : magnitude;
}

std::optional<std::uint64_t> HexCell(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (!IsHexDigit(c)) return std::nullopt;
        if (value >> 60 != 0) return std::nullopt;  // a 65th bit
        const int digit = IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return value;
}

std::optional<std::uint64_t> CellNumber(std::string_view text, int column) {
    return column == HexColumn ? HexCell(text) : DecimalCell(text);
}

struct Fixture {
    Fixture() { editor.OnShow(); }

    FakePlatform platform;
    ui::Dispatcher dispatcher{platform, "Kelvane"};
    SharedState state;
    Synthesizer synthesizer{state, platform};
    EepromEditor editor{dispatcher, state, synthesizer.eepromTransfers};
};

// After the editor took the cell at (column, row): the image is `before`
// with that field set to what the cell's text gives, or untouched.
void CheckTaken(Fixture& f, const Image& before, int column, int row) {
    const ui::StringGrid& grid = f.editor.fieldGrid;
    const EepromField& field = FieldOfRow(row);
    const std::optional<std::uint64_t> number = CellNumber(grid.cell(column, row), column);
    const bool fits = number && *number <= FieldLimit(field);
    Image expected = before;
    if (fits) {
        for (int k = 0; k < field.width; ++k)
            expected[field.address + k] = static_cast<std::uint8_t>(*number >> (8 * k));
    } else {
        const std::string& said = f.editor.statusBar.text();
        Check(number ? said.rfind("Refused: " + grid.cell(column, row) + " does not fit", 0) == 0
                     : said == "Input error in focussed field");
        Check(grid.currentColumn() == column && grid.currentRow() == row);
    }
    Check(f.state.eepromImage == expected);
    if (!fits) return;
    // The other column shows the field as stored.
    const std::uint64_t stored = ReadField(expected, field);
    if (column == HexColumn)
        Check(grid.cell(DecimalColumn, row) == std::to_string(stored));
    else
        Check(grid.cell(HexColumn, row) == HexText(stored, 2 * field.width));
}

// The editor's key filter takes hexadecimal digits only, upper-cased.
bool FilteredText(const std::string& text) {
    for (char c : text)
        if (!IsDigit(c) && !(c >= 'A' && c <= 'F')) return false;
    return true;
}

enum class Entry { Edited, Typed, Pasted };

// Every take renders the listing and the grid anew, the bulk of a run.
constexpr std::size_t MaxCells = 3;
constexpr std::size_t MaxKeys = 4;
constexpr std::size_t MaxText = 24;

void EnterCell(Fixture& f, Entry entry, int column, int row, const std::string& text) {
    ui::StringGrid& grid = f.editor.fieldGrid;
    grid.mouseDown(column, row);
    Image before = f.state.eepromImage;
    switch (entry) {
        case Entry::Edited:
            grid.edited(text);
            grid.keyUp();
            Check(grid.cell(column, row) == text);
            CheckTaken(f, before, column, row);
            break;
        case Entry::Typed:
            // Each key's release takes the whole column: a few keys only.
            for (char key : text.substr(0, MaxKeys)) {
                grid.typeKey(key);
                Check(FilteredText(grid.cell(column, row)));
                CheckTaken(f, before, column, row);
                before = f.state.eepromImage;
            }
            break;
        case Entry::Pasted: {
            bool allHex = true;
            for (char c : text) allHex = allHex && IsHexDigit(c);
            Check(grid.received(text) == allHex);
            if (allHex)
                CheckTaken(f, before, column, row);
            else
                Check(f.state.eepromImage == before);
            break;
        }
    }
}

}  // namespace

// The first byte gives the image's pattern; then one cell per line: a byte
// for the way in and the column, a byte for the row, and the text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    Fixture f;
    for (int a = 0; a < EepromBytes; ++a)
        f.state.eepromImage[a] = static_cast<std::uint8_t>(a * 7 + data[0]);
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::size_t start = 0;
    for (std::size_t cells = 0; start < rest.size() && cells < MaxCells; ++cells) {
        const std::size_t end = std::min(rest.find('\n', start), rest.size());
        const std::string_view line = rest.substr(start, end - start);
        start = end + 1;
        if (line.size() < 2) continue;
        const int way = static_cast<unsigned char>(line[0]);
        const Entry entry = static_cast<Entry>(way % 3);
        const int column = way / 3 % 2 == 0 ? DecimalColumn : HexColumn;
        const int row = 1 + static_cast<unsigned char>(line[1]) % (GridRows - 1);
        EnterCell(f, entry, column, row, std::string(line.substr(2, MaxText)));
    }
    return 0;
}
