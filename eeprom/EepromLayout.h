#pragma once
// What the host knows of the device EEPROM: the fields, the grid row that
// shows each, and the two renderings of an image (raw listing and grid).
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

constexpr int EepromBytes = 512;
constexpr int GridColumns = 3;
constexpr int GridRows = 88;  // row 0 is the heading; rows 1..87 show fields
constexpr int DecimalColumn = 1;
constexpr int HexColumn = 2;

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
// Keeps only as many low-order bytes of `value` as the field is wide.
void StoreField(std::span<std::uint8_t, EepromBytes> image, const EepromField& field, std::uint64_t value);

// 32 lines of 16 bytes: "0000  FF FF ... FF " (54 characters each).
std::vector<std::string> RenderListing(std::span<const std::uint8_t, EepromBytes> image);

using GridCells = std::array<std::array<std::string, GridColumns>, GridRows>;  // [row][column]

// Which value columns RenderGrid writes; the labels and the heading are
// written every time, other cells are left as they are.
enum class GridColumnSet { Decimal, Hex, Both };
void RenderGrid(std::span<const std::uint8_t, EepromBytes> image, GridColumnSet columns, GridCells& cells);
