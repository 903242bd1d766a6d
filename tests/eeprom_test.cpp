/*
 * Tests the Intel HEX reader and writer, the layout of the 512-byte EEPROM image and the backup
 * files made from such images. The HEX tests go from one record, formatted or decoded in memory,
 * to files written with WriteHexFile and read back with ReadHexFile into an image plus a `covered`
 * bitmap, and then to LoadHexFile and SaveHexFile, which return faults as values. The layout tests
 * start from an erased image, change a few bytes and compare the rendered text. The backup tests
 * save into a temporary folder, list it with BackupsOf and read the files back through the same
 * HEX reader. Expected texts are compared character by character, so changing a message or label
 * means changing it here too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <optional>
#include <regex>
#include <vector>

#include "common/AppError.h"
#include "eeprom/Backups.h"
#include "eeprom/EepromLayout.h"
#include "eeprom/IntelHex.h"
#include "support/FileSizeLimit.h"
#include "support/Parallel.h"
#include "support/ReplacedFileTest.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

using Image = std::vector<std::uint8_t>;

// gtest builds a new fixture object for each test, so a file written by one test is not carried
// into the next through these members.
class HexFile : public ::testing::Test {
protected:
    void Write(const std::string& text) { WriteWholeFile(path, text); }
    std::string Read() { return ReadWholeFile(path); }

    TempDir dir;
    // Initialized from `dir`, so it has to stay declared after it: members are initialized in the
    // order of declaration.
    std::string path = dir.file("image.hex");
};

// --- records -----------------------------------------------------------------

TEST(HexRecord, FormatsToTheCharacter) {
    // The checksum is the two's complement of the low byte of the sum of all record bytes. At
    // address 0 the sum is 0x10 + 16 * 0xFF = 0x1000, which gives 00; at 0x01F0 the address adds
    // 0xF1, which gives 0F.
    Image erased(512, 0xFF);
    EXPECT_EQ(FormatDataRecord(0x0000, 16, erased), ":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00");
    EXPECT_EQ(FormatDataRecord(0x01F0, 16, erased), ":1001F000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF0F");
    Image image(0x200, 0);
    image[0x100] = 1;
    image[0x101] = 2;
    image[0x102] = 3;
    EXPECT_EQ(FormatDataRecord(0x0100, 3, image), ":03010000010203F6");
    EXPECT_EQ(FormatEndRecord(0), ":00000001FF");
    // 0x01F8 + 16 is 0x0208, eight bytes beyond the 0x0200 the image holds. The formatter has to
    // throw rather than shorten the record.
    EXPECT_THROW(FormatDataRecord(0x01F8, 16, erased), AppError) << "past the image";
}

// The reader's verdict on one line; the address and the bytes of a record it takes.
TEST(HexRecord, DecodeResults) {
    // Results of zero and above are records taken, negative ones are refusals. For a refusal the
    // address and byte count in the table are placeholders and are not compared.
    struct Case {
        const char* line;
        int result;
        int address;
        std::size_t bytes;
    };
    // Several rows pin the order of the checks. ":04000005000000" announces four data bytes but
    // has three and no checksum, yet its type is what gets reported, so the type is judged before
    // the length as well. ":01000001AA54" has a right checksum (01 + 01 + AA = AC, and 100 - AC =
    // 54), so its data alone makes it malformed. ":+1002000050A" guards against number parsers
    // that accept a sign where a hex digit belongs.
    const Case cases[] = {
        {":03010000010203F6", HexData, 0x100, 3},
        {":03010000010203f6", HexData, 0x100, 3},  // lower case
        {":00003000D0", HexData, 0x30, 0},         // a record without bytes
        {":00000001FF", HexEnd, 0, 0},
        {":00123401B9", HexEnd, 0x1234, 0},        // an end record may carry an address
        {":020000021000EC", HexBadType, 0, 0},     // segment address, right checksum
        {":0200000400FFFB", HexBadType, 0, 0},     // linear address, right checksum
        {":020000021000ED", HexBadType, 0, 0},     // the type is judged before the checksum
        {":04000005000000", HexBadType, 0, 0},     // start address, no checksum at all
        {":03010000010203F7", HexBadChecksum, 0, 0},
        {"", HexNoRecord, 0, 0},
        {" :00000001FF", HexNoRecord, 0, 0},
        {"00000001FF", HexNoRecord, 0, 0},
        {":03010000010203F6\r", HexMalformed, 0, 0},  // a line end belongs to the reader
        {":03010000010203F6garbage", HexMalformed, 0, 0},
        {":03010000010203F6 ", HexMalformed, 0, 0},
        {":0100200005D", HexMalformed, 0, 0},  // a checksum of one digit
        {":01000001AA54", HexMalformed, 0, 0},  // an end record with data
        {":+1002000050A", HexMalformed, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const HexRecord record = DecodeHexRecord(c.line);
        EXPECT_EQ(record.result, c.result);
        // A fault text and a refusal go together: a record taken must leave the text empty, and a
        // refusal must explain itself.
        EXPECT_EQ(record.fault.empty(), c.result >= 0) << record.fault;
        if (c.result < 0) continue;
        EXPECT_EQ(record.address, c.address);
        EXPECT_EQ(record.data.size(), c.bytes);
    }
    // The table compares the number of bytes only, so their values and order are checked here
    // once.
    EXPECT_EQ(DecodeHexRecord(":03010000010203F6").data, (Image{1, 2, 3}));
}

// The texts end up in front of the user through the file functions, which put a line number or a
// file name before them, so they are compared whole.
TEST(HexRecord, TheFaultSaysWhatIsWrongWithTheLine) {
    struct Case {
        const char* line;
        const char* fault;
    };
    // ":1000000001" announces 16 bytes and brings one, which counts as cut short, not as a bad
    // checksum. A bad digit is quoted as the pair it stands in. The literal with \x1b is split in
    // two because a hex escape takes in every hex digit that follows and would swallow "203F6";
    // the fault must show that byte as an escape, not send it raw to the terminal.
    const Case cases[] = {
        {"", "an empty line"},
        {"rubbish", "no record: a record begins with \":\""},
        {":", "the record is cut short"},
        {":03010000010203", "the record is cut short"},
        {":1000000001", "the record is cut short"},
        {":0G01000001020300", "'0G' is not a hexadecimal number"},
        {":03010000010Z03F6", "'0Z' is not a hexadecimal number"},
        {":0301000001\x1b" "203F6", "'\\x1B2' is not a hexadecimal number"},
        {":03010000010203F6x", "text after the checksum"},
        {":020000021000EC", "record type 02 is not taken (only data and end-of-file records are)"},
        {":03010000010203F7", "wrong checksum F7 (F6 would be right)"},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeHexRecord(c.line).fault, c.fault) << c.line;
}

// --- files -------------------------------------------------------------------

using CoveredRange = std::optional<std::pair<int, int>>;

// 512 bytes at 16 a record make 32 data records, and the end record is the 33rd line. The values
// run 0 to 255 twice, since each is cut to a byte, so a record stored at a wrong offset inside a
// 256-byte page shows up.
TEST_F(HexFile, EepromImageIs33LinesAndReadsBackEqual) {
    Image image(512);
    std::iota(image.begin(), image.end(), 0);
    WriteHexFile(path, 0, 512, image);
    const std::string text = Read();
    int lines = 0;
    // Stepping by 2 moves past the pair just found; without it `find` would return the same
    // position forever.
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
    EXPECT_EQ(lines, 33);
    // The last 13 characters are the 11 of the end record and its CR LF, so the last line is
    // terminated too.
    EXPECT_EQ(text.substr(text.size() - 13), ":00000001FF\r\n");

    // The target is the full 64K address space, larger than the file. The covered range then tells
    // which part came from the file: 0 to 511, both ends included.
    Image back(0x10000, 0);
    std::vector<bool> covered;
    EXPECT_TRUE(ReadHexFile(path, back, covered).whole());
    EXPECT_EQ(CoveredFrom(covered, 0), std::make_pair(0, 511));
    EXPECT_TRUE(std::equal(image.begin(), image.end(), back.begin()));
}

// The last record is shortened, not padded: 20 bytes become 16 at 0x0000 and 4 at 0x0010. The
// second checksum follows from 04 + 10 + 4 * 11 = 58 (hex), and 100 - 58 = A8.
TEST_F(HexFile, TwentyBytesAreTwoRecords) {
    Image image(64, 0x11);
    WriteHexFile(path, 0, 20, image);
    EXPECT_EQ(Read(),
              ":1000000011111111111111111111111111111111E0\r\n"
              ":0400100011111111A8\r\n"
              ":00000001FF\r\n");
}

// Each file is read whole or refused at the line that stops it; `covered`
// holds what the records before that line stored.
TEST_F(HexFile, ReadResultsLinesAndCoverage) {
    // `line` counts from 1 and names the record that was refused. It is 0 when the outcome
    // concerns the file as a whole, as with a complete file or one that ends without an end
    // record.
    struct Case {
        const char* what;
        std::string text;
        int result;
        int line;
        CoveredRange covered;
    };
    const std::string eepromEnd = ":1001F000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF0F";
    // A covered range runs from the first stored address to the last and ignores gaps, so records
    // at 0x10 and 0x20 give {0x10, 0x20}. CR LF is one line end, while LF CR is two, leaving an
    // empty second line that is refused. Overlapping records pass as long as they agree on the
    // shared bytes. In the row past the address space 0xFFF8 + 16 is 0x10008: eight bytes would
    // fit, but nothing is covered because a record is stored whole or not at all.
    const Case cases[] = {
        {"end record only", ":00000001FF\r\n", HexEnd, 0, {}},
        {"CR LF", ":03010000010203F6\r\n:00000001FF\r\n", HexEnd, 0, {{0x100, 0x102}}},
        {"LF and lower case", ":03010000010203f6\n:00000001ff\n", HexEnd, 0, {{0x100, 0x102}}},
        {"CR alone", ":03010000010203F6\r" + eepromEnd + "\r:00000001FF\r", HexEnd, 0,
         {{0x100, 0x1FF}}},
        {"no line end after the end record", ":0100200005DA\n:00000001FF", HexEnd, 0,
         {{0x20, 0x20}}},
        {"two records with a gap", ":020010000102EB\n:0100200005DA\n:00000001FF\n", HexEnd, 0,
         {{0x10, 0x20}}},
        {"records that agree where they overlap", ":020010000102EB\n:0100110002EC\n:00000001FF\n",
         HexEnd, 0, {{0x10, 0x11}}},
        {"nothing after the end record", ":00000001FF\r\nrubbish\r\n", HexEnd, 0, {}},
        {"no end record", ":020010000102EB\n:0100200005DA\n", HexCutShort, 0, {{0x10, 0x20}}},
        {"empty file", "", HexCutShort, 0, {}},
        {"cut inside the last record", ":0100200005DA\n:0100210007D", HexMalformed, 2,
         {{0x20, 0x20}}},
        {"records that disagree where they overlap", ":0100200005DA\r\n:0100200006D9\r\n",
         HexOverlap, 2, {{0x20, 0x20}}},
        {"empty line", ":0100200005DA\r\n\r\n:00000001FF\r\n", HexNoRecord, 2, {{0x20, 0x20}}},
        {"LF CR is two line ends", ":0100200005DA\n\r:00000001FF\n", HexNoRecord, 2,
         {{0x20, 0x20}}},
        {"leading blank", " :00000001FF\r\n", HexNoRecord, 1, {}},
        {"segment record", ":0100200005DA\r\n:020000021000ED\r\n", HexBadType, 2, {{0x20, 0x20}}},
        {"wrong checksum", ":0100200005DA\r\n:0100210007D6\r\n", HexBadChecksum, 2, {{0x20, 0x20}}},
        {"past the address space", ":10FFF800000102030405060708090A0B0C0D0E0F81\r\n",
         HexBeyondImage, 1, {}},
        {"a line longer than any record", std::string(LongestHexLine + 1, '0') + "\n",
         HexMalformed, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write(c.text);
        Image image(0x10000, 0);
        // Starts with a wrong size and set bits, so a reader that only appended or only set bits
        // would fail the size check or report addresses the file never gave.
        std::vector<bool> covered(3, true);  // replaced, not added to
        const HexReading reading = ReadHexFile(path, image, covered);
        EXPECT_EQ(reading.result, c.result) << reading.fault;
        EXPECT_EQ(reading.line, c.line);
        // Fatal on purpose: the coverage checks below mean nothing if the bitmap does not have one
        // entry per image byte.
        ASSERT_EQ(covered.size(), image.size());
        EXPECT_EQ(CoveredFrom(covered, 0), c.covered);
        // `end` is one past the last address stored: records covering 0x100 to 0x102 give 0x103,
        // and a file that stored nothing gives 0.
        EXPECT_EQ(reading.end, c.covered ? c.covered->second + 1 : 0);
        if (c.line > 0) {
            EXPECT_TRUE(reading.fault.starts_with("line " + std::to_string(c.line) + ": "))
                << reading.fault;
        }
    }
}

TEST_F(HexFile, RefusalsOfTheFileSayWhy) {
    struct Case {
        std::string text;
        const char* fault;
    };
    // The limit of 521 characters is the longest possible record: the colon plus two digits for
    // each of 260 bytes, namely count, two address bytes, type, 255 data bytes and checksum. The
    // megabyte of colons has no line end at all, so it must be refused for its length and not for
    // its content. Addresses appear as four hex digits.
    const Case cases[] = {
        {":0100200005DA\n", "the file is cut short: it ends without an end-of-file record"},
        {":0100200005DA\n:0100200006D9\n",
         "line 2: it gives address 0020 another byte than an earlier record"},
        {":10FFF800000102030405060708090A0B0C0D0E0F81\n", "line 1: its bytes run past address FFFF"},
        {std::string(1 << 20, ':'), "line 1: longer than any record (521 characters)"},
        {":0100200005DA\n:0100200005\n", "line 2: the record is cut short"},
    };
    for (const auto& c : cases) {
        Write(c.text);
        Image image(0x10000, 0);
        std::vector<bool> covered;
        EXPECT_EQ(ReadHexFile(path, image, covered).fault, c.fault);
    }
}

// A short image: the bytes beyond it are refused, and none is written past its end.
TEST_F(HexFile, NothingOutsideTheImage) {
    // Eight guard bytes of 0xAA lie on each side of the 16-byte image, so a write outside the span
    // changes the buffer visibly instead of going unnoticed.
    Image buffer(32, 0xAA);
    std::span<std::uint8_t> image(buffer.data() + 8, 16);
    std::vector<bool> covered;
    // The record puts four bytes at 0x000E to 0x0011. The first two would fit, the last two would
    // not, so a reader that stored as it went would already have changed the image.
    Write(":04000E0001020304E4\n:00000001FF\n");
    EXPECT_EQ(ReadHexFile(path, image, covered).result, HexBeyondImage);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](auto b) { return b == 0xAA; }))
        << "a record refused stores none of its bytes";
    // The address named is the last one of the image given, 000F for 16 bytes, not the end of the
    // 64K address space.
    EXPECT_EQ(ReadHexFile(path, image, covered).fault, "line 1: its bytes run past address 000F");
}

// The missing file and the directory fail at different steps, which the wording shows. On Linux a
// directory can be opened for reading and the error comes with the first read, hence "Cannot read"
// and not "Cannot open".
TEST_F(HexFile, ErrorsCarryTheReason) {
    Image image(0x10000, 0);
    std::vector<bool> covered;
    try {
        ReadHexFile(dir.file("missing.hex"), image, covered);
        // FAIL leaves the test at once, whereas ADD_FAILURE in the next block records the failure
        // and goes on.
        FAIL() << "no error";
    } catch (const AppError& error) {
        EXPECT_NE(std::string(error.what()).find("No such file or directory"), std::string::npos)
            << error.what();
    }
    try {
        ReadHexFile(dir.path().string(), image, covered);
        ADD_FAILURE() << "a directory read without error";
    } catch (const AppError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot read \"" + dir.path().string() + "\": Is a directory");
    }
    // 0xFFF0 + 32 is 0x10010, which four address digits cannot express.
    EXPECT_THROW(WriteHexFile(path, 0xFFF0, 32, image), AppError) << "past 0xFFFF";
}

// A writer that truncated the target before writing would lose the old contents here.
TEST_F(HexFile, AFailedWriteKeepsThePreviousFile) {
    Image image(512, 0xFF);
    WriteHexFile(path, 0, 512, image);
    const std::string before = Read();
    // Declared after the first write, which needs the room, and alive until the end of the test,
    // so it covers the failing write.
    const FileSizeLimit noRoom(0);  // the new file cannot be written
    // Makes the new contents differ from the old, so the comparison at the end can tell which of
    // the two is in the file.
    image[0] = 0;
    EXPECT_THROW(WriteHexFile(path, 0, 512, image), AppError);
    EXPECT_EQ(Read(), before);
}

// Goes through all 4096 data records up to the one at 0xFFF0, whose last byte is the highest
// address. It catches an address counter that wraps or a loop that stops one short at 0x10000.
TEST_F(HexFile, LargeImageRoundTrip) {
    Image image(0x10000);
    // Neighbouring bytes differ by 31 and the pattern repeats after 256 bytes, so bytes swapped or
    // shifted inside a record are noticed.
    for (std::size_t a = 0; a < image.size(); ++a) image[a] = static_cast<std::uint8_t>(a * 31 + 7);
    WriteHexFile(path, 0, 0x10000, image);
    Image back(0x10000, 0);
    std::vector<bool> covered;
    EXPECT_TRUE(ReadHexFile(path, back, covered).whole());
    EXPECT_EQ(CoveredFrom(covered, 0), std::make_pair(0, 0xFFFF));
    EXPECT_EQ(back, image);
}

// The limit itself belongs to the search: from 0x200 the bit at 0x200 counts, from 0x201 the next
// one found is 0x2FF. A limit equal to the size of the bitmap gives no range and must not read
// beyond it.
TEST(HexCoverage, TheFirstAndLastAddressFromALimit) {
    std::vector<bool> covered(0x300, false);
    EXPECT_EQ(CoveredFrom(covered, 0), CoveredRange());
    covered[0x10] = covered[0x200] = covered[0x2FF] = true;
    EXPECT_EQ(CoveredFrom(covered, 0), std::make_pair(0x10, 0x2FF));
    EXPECT_EQ(CoveredFrom(covered, 0x200), std::make_pair(0x200, 0x2FF));
    EXPECT_EQ(CoveredFrom(covered, 0x201), std::make_pair(0x2FF, 0x2FF));
    EXPECT_EQ(CoveredFrom(covered, 0x300), CoveredRange());
}

// Load and Save report through a HexFileResult what ReadHexFile and WriteHexFile throw or return:
// Rejected means the content was refused, Unusable that the system would not open, read or write
// the file.
TEST_F(HexFile, LoadAndSaveReturnWhatWentWrong) {
    struct Case {
        const char* what;
        std::string name;
        std::string text;  // written to `name` unless it is empty or a directory
        HexFileFault fault;
        std::string message;
    };
    const std::string missing = dir.file("missing.hex");
    const Case cases[] = {
        {"a good file", path, ":0100200005DA\n:00000001FF\n", HexFileFault::None, ""},
        {"no name", "", "", HexFileFault::NoFile, "No file name was given."},
        {"bad checksum", path, ":0100200005DB\n", HexFileFault::Rejected,
         "Error reading " + path + ": line 1: wrong checksum DB (DA would be right)"},
        {"no record", path, "rubbish\n", HexFileFault::Rejected,
         "Error reading " + path + ": line 1: no record: a record begins with \":\""},
        {"bad digits", path, ":01002000XYDA\n", HexFileFault::Rejected,
         "Error reading " + path + ": line 1: 'XY' is not a hexadecimal number"},
        {"cut short", path, ":0100200005DA\n", HexFileFault::Rejected,
         "Error reading " + path + ": the file is cut short: it ends without an end-of-file record"},
        {"missing file", missing, "", HexFileFault::Unusable,
         "Cannot open \"" + missing + "\": No such file or directory"},
        {"a directory", dir.path().string(), "", HexFileFault::Unusable,
         "Cannot read \"" + dir.path().string() + "\": Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows without text must not be written: for the missing file that would create it, and
        // for the directory the write could not work.
        if (!c.text.empty()) WriteWholeFile(c.name, c.text);
        Image image(0x10000, 0);
        std::vector<bool> covered;
        const HexFileResult load = LoadHexFile(c.name, image, covered);
        EXPECT_EQ(load.fault, c.fault);
        EXPECT_EQ(load.ok(), c.fault == HexFileFault::None);
        EXPECT_EQ(load.message, c.message);
        if (c.fault == HexFileFault::Rejected) {
            // `refusal` is the reason by itself and `message` the same reason with the file name
            // in front, so a caller can use it under a heading of its own without cutting text.
            EXPECT_EQ("Error reading " + c.name + ": " + load.refusal, c.message);
        }
    }

    const Image image(512, 0x5A);
    EXPECT_EQ(SaveHexFile("", 0, 512, image).fault, HexFileFault::NoFile);
    const std::string nowhere = dir.file("no/such/dir.hex");
    const HexFileResult refused = SaveHexFile(nowhere, 0, 512, image);
    EXPECT_EQ(refused.fault, HexFileFault::Unusable);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The reason after the colon is left open.
    EXPECT_EQ(refused.message.rfind("Cannot write \"" + nowhere + "\": ", 0), 0u) << refused.message;
    const HexFileResult saved = SaveHexFile(path, 0, 512, image);
    EXPECT_TRUE(saved.ok());
    EXPECT_EQ(saved.message, "");
    Image back(0x10000, 0);
    std::vector<bool> covered;
    EXPECT_TRUE(LoadHexFile(path, back, covered).ok());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), back.begin()));
}
// --- EEPROM layout -----------------------------------------------------------

using Eeprom = std::array<std::uint8_t, EepromBytes>;

// 0xFF is what an erased EEPROM byte reads as. Every layout test starts from a copy of its own and
// sets just the bytes it is about.
Eeprom Erased() {
    Eeprom image;
    image.fill(0xFF);
    return image;
}

// 512 bytes at 16 a line give 32 lines. Each is 54 characters long: four address digits, two
// blanks and 16 groups of two digits and a blank, the last blank included.
TEST(EepromLayout, ErasedListing) {
    const auto lines = RenderListing(Erased());
    ASSERT_EQ(lines.size(), 32u);
    std::string first = "0000  ";
    for (int i = 0; i < 16; ++i) first += "FF ";
    EXPECT_EQ(lines[0], first);
    EXPECT_EQ(lines[31].substr(0, 6), "01F0  ");
    for (const auto& line : lines) EXPECT_EQ(line.size(), 54u);
}

// With all bits set each cell shows the largest value of its width: 2^8 - 1, 2^32 - 1 or 2^48 - 1.
// Row 0 holds the headings, so fields begin at row 1.
TEST(EepromLayout, ErasedGrid) {
    GridCells cells;
    RenderGrid(Erased(), GridColumnSet::Both, cells);
    EXPECT_EQ(cells[0][0], "[Address] Item");
    EXPECT_EQ(cells[0][1], "Decimal");
    EXPECT_EQ(cells[0][2], "Hex");
    for (int row = 1; row < GridRows; ++row) {
        switch (FieldOfRow(row).width) {
            case 1:
                EXPECT_EQ(cells[row][1], "255") << row;
                EXPECT_EQ(cells[row][2], "FF") << row;
                break;
            case 4:
                EXPECT_EQ(cells[row][1], "4294967295") << row;
                EXPECT_EQ(cells[row][2], "FFFFFFFF") << row;
                break;
            case 6:
                EXPECT_EQ(cells[row][1], "281474976710655") << row;
                EXPECT_EQ(cells[row][2], "FFFFFFFFFFFF") << row;
                break;
            // A field of another width needs a case of its own here, so it fails instead of
            // passing unchecked.
            default:
                ADD_FAILURE() << "row " << row << " has width " << FieldOfRow(row).width;
        }
    }
}

// The lowest address holds the lowest byte: C3 F5 48 72 reads as 0x7248F5C3. That is a fixed-point
// number with 24 fraction bits, and 1917384131 / 2^24 is 114.285. The six-byte field takes a
// 64-bit value, as 0x060504030201 does not fit in 32 bits.
TEST(EepromLayout, MultiByteFieldsAreLittleEndian) {
    Eeprom image = Erased();
    const std::uint8_t crystal[] = {0xC3, 0xF5, 0x48, 0x72};  // 114.285 MHz
    std::copy(std::begin(crystal), std::end(crystal), &image[2]);
    for (int k = 0; k < 6; ++k) image[7 + k] = static_cast<std::uint8_t>(k + 1);
    GridCells cells;
    RenderGrid(image, GridColumnSet::Both, cells);
    EXPECT_EQ(cells[3][1], "1917384131");
    EXPECT_EQ(cells[3][2], "7248F5C3");
    EXPECT_EQ(cells[5][1], "6618611909121");
    EXPECT_EQ(cells[5][2], "060504030201");
}

// Rows 1 to 7 are the single fields. After them entry n of the table takes five rows from 8 + 5n
// and starts at address 0x100 + 16n, so entry 15 begins at row 83 and address 0x1F0, and row 87 is
// the last.
TEST(EepromLayout, RowLabels) {
    GridCells cells;
    RenderGrid(Erased(), GridColumnSet::Both, cells);
    EXPECT_EQ(cells[1][0], "[0x00] AVR RC oscillator calibration");
    EXPECT_EQ(cells[5][0],
              "[0x07 - 0x0C] Frequency to restore on init, if [0x06] is not set to 0xFF  (6 bytes)");
    EXPECT_EQ(cells[7][0],
              "[0xFF] Safety Flag: If not 0xFF, InitVars will not be executed upon power-up");
    const char* entry0[] = {"[0x100 - 0x103] Frequency 0 [Hz]", "[0x104 - 0x107] Offset 0 [Hz]",
                            "[0x108] Multiplier 0", "[0x109] Divider 0",
                            "[0x10A] 0 available if not 0xFF"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(cells[8 + i][0], entry0[i]);
    EXPECT_EQ(cells[13][0], "[0x110 - 0x113] Frequency 1 [Hz]");
    const char* entry15[] = {"[0x1F0 - 0x1F3] Frequency 15 [Hz]", "[0x1F4 - 0x1F7] Offset 15 [Hz]",
                             "[0x1F8] Multiplier 15", "[0x1F9] Divider 15",
                             "[0x1FA] 15 available if not 0xFF"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(cells[83 + i][0], entry15[i]);
}

TEST(EepromLayout, RowsCoverOnlyTheKnownFields) {
    // Bytes 0x0E..0xFE and the last five of each table entry belong to no row.
    std::array<int, EepromBytes> owners{};
    // Counts how many rows claim each byte. Exactly one for a known byte rules out overlapping
    // fields as well as gaps between them.
    for (int row = 1; row < GridRows; ++row) {
        const EepromField& f = FieldOfRow(row);
        for (int k = 0; k < f.width; ++k) ++owners[f.address + k];
    }
    for (int a = 0; a < EepromBytes; ++a) {
        // A table entry uses 4 + 4 + 1 + 1 + 1 = 11 of its 16 bytes, so offsets 11 to 15 are
        // unclaimed.
        const bool inEntryTail = a >= 0x100 && (a & 0x0F) >= 11;
        const bool unknown = (a >= 0x0E && a <= 0xFE) || inEntryTail;
        EXPECT_EQ(owners[a], unknown ? 0 : 1) << std::hex << a;
    }
    // Row 0 is the heading and 88 is one past the last field; neither may give a field.
    EXPECT_THROW(FieldOfRow(0), std::out_of_range);
    EXPECT_THROW(FieldOfRow(88), std::out_of_range);
}

// A value too large for its field loses its high bytes and does not spill into the neighbour: 300
// is 0x12C and leaves 0x2C, and row 5 keeps the low six of eight bytes, dropping 01 and 02.
TEST(EepromLayout, StoreKeepsTheFieldWidth) {
    Eeprom image = Erased();
    StoreField(image, FieldOfRow(1), 300);  // a byte keeps 0x2C
    EXPECT_EQ(image[0], 0x2C);
    EXPECT_EQ(image[1], 0xFF);
    StoreField(image, FieldOfRow(5), 0x0102030405060708ULL);
    EXPECT_EQ(ReadField(image, FieldOfRow(5)), 0x030405060708ULL);
    EXPECT_EQ(image[0x0D], 0xFF) << "the next field is untouched";
}

TEST(EepromLayout, MeaningsTellTheCrystalTheFrequenciesAndTheFlags) {
    struct Case {
        int address;
        std::vector<std::uint8_t> bytes;
        int row;
        std::string meaning;
    };
    // The long row fills 0x01 to 0x0C: calibration mark, crystal, the byte at 0x06 and six
    // registers. In 0xB4 the top three bits are 5, a divider of 9; the next seven bits are 81, a
    // divider of 82; the rest, 0x2DAE39843 / 2^28, is about 45.6806. Times the crystal of
    // 114.285188 MHz and divided by 738 this is 7.074 MHz, while the nominal 114.285 MHz gives
    // 7.073988. With 0x80 the top bits are 4, a code that stands for no divider.
    const Case cases[] = {
        {0x01, {0x00}, 2, "calibrated"},
        {0x01, {0x5A}, 2, "unknown mark"},
        {0x02, {0xC3, 0xF5, 0x48, 0x72}, 3, "crystal 114.285 MHz"},
        {0x06, {0x55}, 4, "on: the SI570 at I2C address 55 hex"},
        // SI570 registers 7 to 12 for 7.074 MHz on the calibrated crystal below.
        {0x01, {0x00, 0x1E, 0x02, 0x49, 0x72, 0x55, 0xB4, 0x42, 0xDA, 0xE3, 0x98, 0x43}, 5,
         "7.074 MHz (7074000 Hz)"},
        // The same registers on the nominal crystal, none being calibrated.
        {0x07, {0xB4, 0x42, 0xDA, 0xE3, 0x98, 0x43}, 5, "7.073988 MHz (7073988 Hz)"},
        {0x07, {0x80, 0x42, 0xDA, 0xE3, 0x98, 0x43}, 5, "no SI570 setting (HS_DIV code 4)"},
        {0x1F0, {0x90, 0xC0, 0xD6, 0x00}, 83, "14.074 MHz"},
        {0x1F4, {0x10, 0x27, 0x00, 0x00}, 84, "0.01 MHz"},
        {0x1FA, {0x00}, 87, "in use"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.meaning);
        // A fresh image for each row, since the meaning of row 5 also depends on the crystal
        // bytes: what an earlier row left there would change the frequency expected.
        auto image = Erased();
        std::copy(c.bytes.begin(), c.bytes.end(), image.begin() + c.address);
        EXPECT_EQ(FieldMeaning(image, c.row), c.meaning);
    }
    const auto erased = Erased();
    // An empty meaning is the answer for a plain number, even when its byte is erased; only fields
    // that stand for something say so.
    EXPECT_EQ(FieldMeaning(erased, 1), "") << "a number only";
    EXPECT_EQ(FieldMeaning(erased, 2), "uncalibrated");
    EXPECT_EQ(FieldMeaning(erased, 3), "erased");
    EXPECT_EQ(FieldMeaning(erased, 4), "off: the factory frequency at power-up");
    EXPECT_EQ(FieldMeaning(erased, 5), "erased");
    EXPECT_EQ(FieldMeaning(erased, 8), "erased");
    EXPECT_EQ(FieldMeaning(erased, 12), "not in use");
    GridCells cells;
    // Asks for the Decimal column alone, to show that the meanings are filled in whichever number
    // column is chosen.
    RenderGrid(erased, GridColumnSet::Decimal, cells);
    EXPECT_EQ(cells[0][MeaningColumn], "Meaning");
    EXPECT_EQ(cells[4][MeaningColumn], FieldMeaning(erased, 4)) << "rendered with any column";
}

// The limit is 2^(8 * width) - 1. The range text follows the column: decimal without padding, hex
// with two digits for each byte, so that both ends of the range have the same length.
TEST(EepromLayout, EachFieldsRangeIsItsWidth) {
    EXPECT_EQ(FieldLimit(FieldOfRow(1)), 255u);
    EXPECT_EQ(FieldLimit(FieldOfRow(3)), 4294967295u);
    EXPECT_EQ(FieldLimit(FieldOfRow(5)), 281474976710655u);
    EXPECT_EQ(FieldRangeText(FieldOfRow(1), DecimalColumn), "one byte (0-255)");
    EXPECT_EQ(FieldRangeText(FieldOfRow(8), HexColumn), "four bytes (00000000-FFFFFFFF)");
    EXPECT_EQ(FieldRangeText(FieldOfRow(5), DecimalColumn), "six bytes (0-281474976710655)");
}

// Text being typed in one column must survive the refresh of the other, even a value such as 300
// that does not fit the byte and could not be rendered back.
TEST(EepromLayout, RenderOnlyTheAskedColumn) {
    GridCells cells;
    cells[1][1] = "300";
    RenderGrid(Erased(), GridColumnSet::Hex, cells);
    EXPECT_EQ(cells[1][1], "300") << "the Decimal column keeps its text";
    EXPECT_EQ(cells[1][2], "FF");
}

}  // namespace

// Runs the shared ReplacedFile tests with WriteHexFile as the writer. It stands outside the
// unnamed namespace because that suite comes from a shared header.
INSTANTIATE_TEST_SUITE_P(Hex, ReplacedFile,
                         ::testing::Values(FileWriter{"WriteHexFile",
                                                      [](const std::string& path, int version) {
                                                          // The whole image is filled with the low byte of
                                                          // `version`, so two versions differ in content
                                                          // unless they are a multiple of 256 apart.
                                                          const Image image(512, version);
                                                          WriteHexFile(path, 0, 512, image);
                                                      }}),
                         WriterName);

// --- backups ---------------------------------------------------------------------

namespace {

class Backups : public ::testing::Test {
protected:
    // Lists every entry, also leftovers that BackupsOf would not report. It is sorted because a
    // directory iterator gives no particular order, and it throws if the folder does not exist
    // yet.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir;
    // None of the three levels is created here, so the first SaveBackup has to make them.
    std::string folder = (dir.path() / "data" / "kelvane" / "backups").string();
};

// Reads into 512 bytes of 0xFF: a shorter backup leaves the rest at 0xFF, and one with bytes
// beyond 512 would be refused. It uses EXPECT because a fatal assertion cannot be used in a
// function that returns a value.
std::vector<std::uint8_t> Loaded(const std::string& path) {
    std::vector<std::uint8_t> loaded(512, 0xFF);
    std::vector<bool> covered;
    EXPECT_TRUE(ReadHexFile(path, loaded, covered).whole()) << path;
    return loaded;
}

TEST_F(Backups, ABackupLoadsBackToTheBytesSaved) {
    std::vector<std::uint8_t> bytes(512);
    std::iota(bytes.begin(), bytes.end(), 0);
    const BackupResult saved = SaveBackup(folder, "eeprom", "VELKOR-I2C@2-1.3", bytes);
    ASSERT_TRUE(saved.ok()) << saved.error;
    const std::string name = fs::path(saved.path).filename().string();
    // Kind, identity and two groups of eight and six digits make the name. The characters '-', '@'
    // and '.' of an identity pass unchanged.
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(eeprom-VELKOR-I2C@2-1\.3-\d{8}-\d{6}\.hex)")))
        << name;
    EXPECT_EQ(fs::path(saved.path).parent_path(), folder);
    EXPECT_EQ(Loaded(saved.path), bytes);
    EXPECT_EQ(Files(), std::vector<std::string>{name}) << "no temporary file stays behind";
}

TEST_F(Backups, NamesTellSynthesizersApartAndNeverLeaveTheFolder) {
    const std::vector<std::uint8_t> bytes(16, 0x11);
    // Each identity tries to be taken for another. The second and third look like replaced or
    // percent-encoded forms of the first, so the encoding must keep all three apart. "A1" is a
    // prefix of the others, and the last ends like the time part of a backup of "A1", so a lookup
    // by prefix or by a loose pattern would return too many files.
    const std::vector<std::string> identities = {"A1/../b c", "A1_.._b_c", "A1%2F..%2Fb%20c", "A1",
                                                 "A1-20261218-160500"};
    std::vector<std::string> paths;
    for (const std::string& identity : identities) {
        const BackupResult saved = SaveBackup(folder, "eeprom", identity, bytes);
        ASSERT_TRUE(saved.ok()) << saved.error;
        EXPECT_EQ(fs::path(saved.path).parent_path(), folder);
        paths.push_back(saved.path);
    }
    // The lookup runs after all the saves, when each file has its look-alikes beside it. `paths`
    // has the same order as `identities`.
    for (std::size_t i = 0; i < identities.size(); ++i) {
        SCOPED_TRACE(identities[i]);
        EXPECT_EQ(BackupsOf(folder, "eeprom", identities[i]), std::vector<std::string>{paths[i]});
    }
}

// Three saves in a row normally fall within one second, where the time alone gives equal names.
// The names must differ and still sort in the order of saving; the fill byte proves that none
// replaced another.
TEST_F(Backups, TwoInOneSecondGetNamesOfTheirOwn) {
    std::vector<std::string> paths;
    for (std::uint8_t b = 0; b < 3; ++b)
        paths.push_back(SaveBackup(folder, "flash", "A1B2", std::vector<std::uint8_t>(16, b)).path);
    EXPECT_EQ(BackupsOf(folder, "flash", "A1B2"), paths) << "oldest first";
    for (std::uint8_t b = 0; b < 3; ++b) EXPECT_EQ(Loaded(paths[b])[0], b);
}

TEST_F(Backups, PruningKeepsTheNewestOfEachKindAndSynthesizerAndOnlyItsOwnFiles) {
    const std::vector<std::uint8_t> bytes(64, 0x5A);
    // Comes before the files below because this save also creates the folder they are written to.
    ASSERT_TRUE(SaveBackup(folder, "flash", "C3D4", bytes).ok());
    const std::string kept = SaveBackup(folder, "flash", "A1B2", bytes).path;
    ASSERT_TRUE(SaveBackup(folder, "eeprom", "A1B2", bytes).ok());
    // Near misses of the name pattern: one without a time, one with another extension, one with
    // neither synthesizer nor time. Pruning must leave them alone.
    const std::vector<std::string> users = {"flash-A1B2-notes.hex", "flash-A1B2-20200101-000000.txt",
                                            "eeprom-old.hex"};
    for (const std::string& file : users) WriteWholeFile((fs::path(folder) / file).string(), "mine");
    // The name fits the pattern exactly and its date would make it the oldest, so pruning by name
    // alone would remove it first. As a link and not a regular file it must be neither listed nor
    // deleted.
    fs::create_symlink("/nonexistent", fs::path(folder) / "flash-A1B2-20200101-000000.hex");
    std::string newest;
    // `kept` is passed with every save, as each save prunes. It is the oldest of its group and
    // would otherwise be the first to go.
    for (int i = 0; i < BackupsKept + 3; ++i)
        newest = SaveBackup(folder, "flash", "A1B2", bytes, {kept}).path;

    const auto ofA = BackupsOf(folder, "flash", "A1B2");
    // BackupsKept + 4 files were written for this synthesizer. The protected one does not count
    // toward the limit, so the newest BackupsKept stay beside it and three are removed.
    EXPECT_EQ(ofA.size(), static_cast<std::size_t>(BackupsKept + 1));
    EXPECT_EQ(ofA.front(), kept) << "kept on purpose";
    EXPECT_EQ(ofA.back(), newest);
    EXPECT_EQ(BackupsOf(folder, "flash", "C3D4").size(), 1u) << "the other synthesizer's stays";
    EXPECT_EQ(BackupsOf(folder, "eeprom", "A1B2").size(), 1u) << "the other kind's stays";
    for (const std::string& file : users) EXPECT_TRUE(fs::exists(fs::path(folder) / file)) << file;
    // Asks for the link itself: `exists` follows links and would report false here, as the target
    // is missing.
    EXPECT_TRUE(fs::is_symlink(fs::path(folder) / "flash-A1B2-20200101-000000.hex"));
}

// Two writers save under the same kind and identity, so they compete for the same names. 2 *
// Rounds has to stay within BackupsKept, or pruning would remove files that are counted below.
TEST_F(Backups, ParallelWritersNeverShareAFile) {
    constexpr int Rounds = 10;
    const auto writer = [&](std::uint8_t byte) {
        // `byte` is captured by value because it is a parameter of the outer lambda and gone once
        // that returns; a reference to it would dangle when the writer runs.
        return [&, byte] {
            for (int i = 0; i < Rounds; ++i)
                if (!SaveBackup(folder, "eeprom", "A1B2", Image(512, byte)).ok()) return false;
            return true;
        };
    };
    RunInParallel({writer(1), writer(2)});
    int byWriter[3] = {};
    const auto saved = BackupsOf(folder, "eeprom", "A1B2");
    EXPECT_EQ(saved.size(), 2u * Rounds);
    for (const std::string& path : saved) {
        const Image bytes = Loaded(path);
        // A file must be wholly one writer's; a mix of 1 and 2 would mean both wrote to it. Being
        // fatal, the check also keeps the index below within `byWriter`.
        ASSERT_TRUE(bytes == Image(512, 1) || bytes == Image(512, 2)) << path;
        ++byWriter[bytes[0]];
    }
    EXPECT_EQ(byWriter[1], Rounds);
    EXPECT_EQ(byWriter[2], Rounds);
    EXPECT_EQ(Files().size(), 2u * Rounds) << "no temporary file stays behind";
}

TEST_F(Backups, AFolderThatCannotBeMadeIsSaid) {
    // A regular file takes the name of the first folder level, so creating the levels below it
    // fails whatever the user's permissions are.
    WriteWholeFile(dir.file("data"), "a file where the folder would be");
    const BackupResult failed = SaveBackup(folder, "eeprom", "A1B2", Image(512));
    EXPECT_FALSE(failed.ok());
    EXPECT_NE(failed.error.find(folder), std::string::npos) << failed.error;
}

TEST_F(Backups, WithoutADataFolderNoneIsMade) {
    const BackupResult refused = SaveBackup("", "eeprom", "A1B2", Image(512));
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.error,
              "No backup can be made: neither XDG_DATA_HOME nor HOME names an absolute folder for "
              "it, so nothing was written.");
    // A relative path is looked up in the current directory, which is where a backup path built
    // without a base folder would have ended up.
    EXPECT_FALSE(fs::exists("kelvane")) << "nothing relative to the working folder";
}

// XDG_DATA_HOME comes first if it is absolute, then HOME with .local/share below it. A relative
// value counts as not set, since it would make the folder depend on where the program was started.
TEST(BackupFolderTest, AnAbsoluteDataFolderOrNone) {
    const ScopedEnvironment home("HOME", "/home/op");
    {
        const ScopedEnvironment data("XDG_DATA_HOME", "/data/home");
        EXPECT_EQ(BackupFolder(), "/data/home/kelvane/backups");
    }
    const ScopedEnvironment relative("XDG_DATA_HOME", "relative");
    EXPECT_EQ(BackupFolder(), "/home/op/.local/share/kelvane/backups") << "a relative one is ignored";
    // Shadows the earlier HOME; locals are destroyed in reverse order, so this one ends before
    // `home` does.
    const ScopedEnvironment relativeHome("HOME", "op");
    EXPECT_EQ(BackupFolder(), "");
    ::unsetenv("HOME");
    // HOME missing altogether gives the same answer as a relative one.
    EXPECT_EQ(BackupFolder(), "");
}

}  // namespace
