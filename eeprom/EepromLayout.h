#pragma once
// What the host knows of the device EEPROM: the fields, the grid row that
// shows each, and the two renderings of an image (raw listing and grid).
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

constexpr int EepromBytes = 512;
constexpr int GridColumns = 4;
constexpr int GridRows = 88;  // row 0 is the heading; rows 1..87 show fields
constexpr int DecimalColumn = 1;
constexpr int HexColumn = 2;
// What the value means, where the host knows: a frequency in MHz, a state.
constexpr int MeaningColumn = 3;

// One grid row's field: `width` bytes (1, 4 or 6) from `address`, least
// significant byte first.
struct EepromField {
    int address;
    int width;
    std::string label;
};

// The field shown in grid row `row` (1..87).
const EepromField& FieldOfRow(int row);

std::uint64_t ReadField(std::span<const std::uint8_t, EepromBytes> image, const EepromField& field);
// The largest value the field holds: 255 for a byte, 4294967295 for four.
std::uint64_t FieldLimit(const EepromField& field);
// "one byte (0-255)", in the column's digits: "one byte (00-FF)" for Hex.
std::string FieldRangeText(const EepromField& field, int column);
// Keeps only as many low-order bytes of `value` as the field is wide.
void StoreField(std::span<std::uint8_t, EepromBytes> image, const EepromField& field, std::uint64_t value);

// 32 lines of 16 bytes: "0000  FF FF ... FF " (54 characters each).
std::vector<std::string> RenderListing(std::span<const std::uint8_t, EepromBytes> image);

using GridCells = std::array<std::array<std::string, GridColumns>, GridRows>;  // [row][column]

// Which value columns RenderGrid writes; the labels, the meanings and the
// heading are written every time, other cells are left as they are.
enum class GridColumnSet { Decimal, Hex, Both };
void RenderGrid(std::span<const std::uint8_t, EepromBytes> image, GridColumnSet columns, GridCells& cells);
// What the field in grid row `row` holds, in words: the crystal and the
// frequencies in MHz (the restore frequency in Hz too), the states of the
// flags; empty where the value is only a number.
std::string FieldMeaning(std::span<const std::uint8_t, EepromBytes> image, int row);
