// The EEPROM editor, driven through its controls against the emulated device.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

#include "common/NumberText.h"
#include "devicelink/Requests.h"
#include "eeprom/IntelHex.h"
#include "support/KelvaneFixture.h"

namespace {

using Image = std::array<std::uint8_t, 512>;

// What the status bar says when the search finds no device; the tests add " Nothing was read." or
// " Nothing was written." to it.
const std::string kNotFound =
    "Could not find USB device \"VELKOR-I2C\" with vid=$16C0 and pid=$5DC !";

// Bytes 3, 10, 17 and so on, modulo 256. As 7 is odd, no value repeats within 256 neighbouring
// addresses, so a byte stored at the wrong place shows. Address 0x100 starts the sequence over
// with 3, because 256 * 7 is a multiple of 256.
const Image kPattern = [] {
    Image image;
    for (int a = 0; a < 512; ++a) image[a] = static_cast<std::uint8_t>(a * 7 + 3);
    return image;
}();

// Fixture that drives the editor's controls without widgets and looks at the outcome from three
// sides: the shared image in state, the emulated device with its recorded transfers, and the fake
// platform's dialogs, questions and error boxes. Opening reads the device over the image, so a
// test fills the device before Open() and sets state.eepromImage after it.
class EepromEditorTest : public KelvaneFixture {
protected:
    // Opened as the operator does: Setup, EEPROM in the main window.
    EepromEditor& Open() {
        // Tests that loop over cases call Open() once a pass. Both pointers are taken anew after
        // the windows are created, so a pass should use the reference returned here and not one
        // from an earlier pass.
        CreateWindows();
        main = &windows->Main();
        editor = &windows->Of<EepromEditor>();
        main->WindowItem("eepromEditorItem").click();
        return *editor;
    }

    // The grid's cells, row by row, to compare a grid before and after.
    std::vector<std::string> Cells() const {
        std::vector<std::string> cells;
        // Starts at row 0 and column 0, so the headings and labels are compared too. Note the
        // order of the arguments: cell() takes the column first.
        for (int row = 0; row < editor->fieldGrid.rows(); ++row)
            for (int column = 0; column < editor->fieldGrid.columns(); ++column)
                cells.push_back(editor->fieldGrid.cell(column, row));
        return cells;
    }

    std::string SaveTo(const std::string& name) {
        const std::string path = dir.file(name);
        // The answer has to be queued before the click, since a dialog without one counts as
        // cancelled. The path comes back whether or not the save succeeded; some tests name a
        // folder that does not exist.
        platform.saveAnswers.push_back(path);
        editor->saveItem.click();
        return path;
    }

    void LoadFrom(const std::string& path) {
        // Queued before the click for the same reason as in SaveTo.
        platform.openAnswers.push_back(path);
        editor->loadItem.click();
    }

    // Write EEPROM, and Write to its question.
    void Write() {
        // The question comes before the device is looked for, so an answer is needed even when
        // none is plugged. The click returns when the pass is over, and the callers read the
        // status and the image right after it.
        platform.confirmAnswers.push_back(true);
        editor->writeItem.click();
    }

    // Both are borrowed from windows and null until Open() has run.
    MainWindow* main = nullptr;
    EepromEditor* editor = nullptr;
};

// --- opening, reading, writing -------------------------------------------------

TEST_F(EepromEditorTest, OpeningReadsTheDeviceAndHandsBackOnClose) {
    // Plugged and filled first, because opening the window is what starts the read.
    synth = usbsim::plugSynthesizer();
    std::copy(kPattern.begin(), kPattern.end(), synth->eeprom().begin());
    EepromEditor& e = Open();
    EXPECT_TRUE(e.window.visible());
    EXPECT_FALSE(main->window.enabled());
    EXPECT_FALSE(main->onlineDetectCheckBox.checked())
        << "online detection is off while it is open";
    EXPECT_FALSE(main->onlinePollTimer.enabled());
    EXPECT_EQ(state.eepromImage, kPattern);
    EXPECT_EQ(e.listing.lines().size(), 32u);
    EXPECT_EQ(e.listing.lines()[0].substr(0, 15), "0000  03 0A 11 ");
    EXPECT_EQ(e.fieldGrid.cell(1, 1), "3");
    EXPECT_EQ(e.fieldGrid.cell(2, 1), "03");
    EXPECT_EQ(e.statusBar.text(), "EEPROM read: all 512 bytes.");
    // Progress is painted at every 64th byte: 512 / 64 makes eight steps beyond the first paint at
    // 0.
    EXPECT_GE(e.window.repaints(), 8) << "painted while the bytes come in";
    // The bytes are read one to a transfer, which is why 512 of them follow the two strings.
    EXPECT_EQ(usbsim::transfers().size(), 2u + 512u) << "the search's strings, then the bytes";

    EXPECT_TRUE(e.window.close());
    EXPECT_TRUE(main->window.enabled());
    EXPECT_TRUE(main->onlineDetectCheckBox.checked());
    EXPECT_TRUE(main->onlinePollTimer.enabled());
    EXPECT_EQ(state.eepromImage, kPattern) << "the image stays";
}

TEST_F(EepromEditorTest, OpeningWithoutTheDeviceShowsErasedBytesAndSaysSo) {
    // Set before opening on purpose: the FF bytes checked below can then come only from the failed
    // read, not from an image that was already erased.
    state.eepromImage = kPattern;
    EepromEditor& e = Open();
    std::string erased;
    for (int k = 0; k < 16; ++k) erased += "FF ";
    ASSERT_EQ(e.listing.lines().size(), 32u);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(e.listing.lines()[i], HexText(16 * i, 4) + "  " + erased);
    // Row 3 is a four-byte field, and four FF bytes make 2^32 - 1.
    EXPECT_EQ(e.fieldGrid.cell(1, 3), "4294967295");
    EXPECT_EQ(e.statusBar.text(), kNotFound + " Nothing was read.");
    EXPECT_TRUE(platform.errors.empty()) << "no error box";
}

TEST_F(EepromEditorTest, ReadAndWriteSayHowTheyWent) {
    synth = usbsim::plugSynthesizer();
    EepromEditor& e = Open();
    // Assigned straight to the state after the opening, which would have overwritten it. The grid
    // is not told, and the write has to take its bytes from the image.
    state.eepromImage = kPattern;
    usbsim::clearTransfers();
    Write();
    EXPECT_EQ(e.statusBar.text(), "EEPROM written: all 512 bytes. Backup: " + OnlyBackup());
    // The write pass also reads the device for its backup, so the transfers are filtered by
    // request before they are counted.
    const auto writes = [] {
        std::vector<usbsim::ControlTransfer> found;
        for (const auto& t : usbsim::transfers())
            if (t.request == Request::EEPROM_WRITE) found.push_back(t);
        return found;
    }();
    ASSERT_EQ(writes.size(), 512u);
    for (int a = 0; a < 512; ++a) {
        // In a write request the value carries the address and the index carries the byte. ASSERT
        // ends the test at the first mismatch instead of reporting up to 512 of them.
        ASSERT_EQ(writes[a].value, a) << "in address order";
        ASSERT_EQ(writes[a].index, kPattern[a]);
    }
    EXPECT_TRUE(std::equal(kPattern.begin(), kPattern.end(), synth->eeprom().begin()));

    // Clearing first makes sure that the pattern found after the read came from the device and was
    // not simply left in the buffer.
    e.clearItem.click();
    EXPECT_EQ(state.eepromImage[0], 0xFF);
    EXPECT_EQ(e.fieldGrid.cell(2, 1), "FF");
    e.readItem.click();
    EXPECT_EQ(state.eepromImage, kPattern) << "reads back what was written";
    EXPECT_EQ(e.statusBar.text(), "EEPROM read: all 512 bytes.");
}

TEST_F(EepromEditorTest, ReadAndWriteShowTheirProgressAndEndWithout) {
    // The count at each repaint of one pass over 512 bytes: the start, then after every 64.
    const std::vector<int> pass = {0, 64, 128, 192, 256, 320, 384, 448, 512};
    // A write runs two passes, reading the old bytes for the backup and then sending the new ones,
    // so the bar fills twice.
    std::vector<int> backupAndWrite = pass;
    backupAndWrite.insert(backupAndWrite.end(), pass.begin(), pass.end());
    struct Case {
        const char* what;
        bool write;
        bool plugged;
        std::vector<int> shown;  // the bytes done at each repaint
        const char* firstText;
        const char* lastText;
    };
    // The two cases without a device differ: a read shows its bar at 0 before the search fails,
    // while a write shows none at all.
    const Case cases[] = {
        {"read", false, true, pass, "Reading EEPROM: 0 of 512 bytes",
         "Reading EEPROM: 512 of 512 bytes"},
        {"write", true, true, backupAndWrite, "Reading EEPROM for the backup: 0 of 512 bytes",
         "Writing EEPROM: 512 of 512 bytes"},
        {"read, device absent", false, false, {0}, "Reading EEPROM: 0 of 512 bytes",
         "Reading EEPROM: 0 of 512 bytes"},
        {"write, device absent", true, false, {}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbsim::reset();
        // Removes the backups of the pass before, so the cases do not build on one another.
        std::filesystem::remove_all(dir.file("data"));
        if (c.plugged) synth = usbsim::plugSynthesizer();
        EepromEditor& e = Open();
        std::vector<int> shown;
        std::vector<std::string> texts;
        // Hooked up after Open(), whose own read would otherwise add its repaints to the list.
        platform.whileRepainting = [&] {
            EXPECT_EQ(e.statusBar.progressTotal(), 512);
            shown.push_back(e.statusBar.progress());
            texts.push_back(e.statusBar.text());
        };
        if (c.write)
            Write();
        else
            e.readItem.click();
        // The hook refers to locals of this pass by reference, so it has to go before they do; the
        // close below could otherwise call it.
        platform.whileRepainting = nullptr;
        EXPECT_EQ(shown, c.shown) << "a write begins once the synthesizer is found";
        // Guards front() and back(), which must not be called on an empty vector.
        if (!c.shown.empty()) {
            ASSERT_FALSE(texts.empty());
            EXPECT_EQ(texts.front(), c.firstText);
            EXPECT_EQ(texts.back(), c.lastText);
        }
        EXPECT_EQ(e.statusBar.progressTotal(), 0) << "the bar goes when the pass is done";
        EXPECT_TRUE(platform.errors.empty());
        e.window.close();
        ExpectTidyWire();
    }
}

// A write stops at the first byte that fails and puts back what the device held.
TEST_F(EepromEditorTest, AWriteThatFailsSaysHowFarItGotAndWhatWentBack) {
    struct Case {
        const char* what;
        usbsim::TransferFault fault;
        int count;
        std::string back;
        bool restored;
    };
    const Case cases[] = {
        {"one byte fails", usbsim::TransferFault::Fail, 1,
         "What the EEPROM held before was written back.", true},
        {"the device is lost", usbsim::TransferFault::Unplugged, -1,
         "What the EEPROM held before could not all be written back; the backup holds it.",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbsim::reset();
        std::filesystem::remove_all(dir.file("data"));
        synth = usbsim::plugSynthesizer();
        // Neither 3, the pattern at address 0, nor 0x7B, the pattern at address 200, equals 0x12,
        // so each checked byte tells old from new.
        synth->eeprom().fill(0x12);
        EepromEditor& e = Open();
        state.eepromImage = kPattern;
        // The first 160 writes pass, covering addresses 0 to 159, so the first failure is at 160,
        // or 0x00A0. When a single transfer fails, the writes that put the old bytes back go
        // through; once the device is lost they fail as well.
        synth->failTransfers(c.fault, {.request = Request::EEPROM_WRITE, .skip = 160, .count = c.count});
        Write();
        EXPECT_EQ(e.statusBar.text(),
                  "Only 160 of 512 bytes were written; the first that failed is at address "
                  "0x00A0. " + c.back + " Backup: " + OnlyBackup());
        // Address 0 had been overwritten before the failure. It holds 0x12 again if the old bytes
        // went back, and the pattern's 3 if they could not.
        EXPECT_EQ(synth->eeprom()[0], c.restored ? 0x12 : kPattern[0]);
        EXPECT_EQ(synth->eeprom()[200], 0x12) << "nothing written past the failure";
        e.window.close();
    }
}

TEST_F(EepromEditorTest, AReadThatLosesBytesSaysWhichShowFF) {
    synth = usbsim::plugSynthesizer();
    // Zeros, so that an FF in the image can only stand for a byte that was not read.
    synth->eeprom().fill(0x00);
    EepromEditor& e = Open();
    // Armed after Open(), so the opening's read is not touched. Sixteen reads pass, addresses 0 to
    // 15, and the one for 0x0010 comes back short.
    synth->failTransfers(usbsim::TransferFault::Short,
                         {.request = Request::EEPROM_READ, .skip = 16, .count = 2});
    e.readItem.click();
    EXPECT_EQ(e.statusBar.text(),
              "Only 16 of 512 bytes were read; the first that failed is at address 0x0010; "
              "those show FF.");
    EXPECT_EQ(state.eepromImage[15], 0x00);
    EXPECT_EQ(state.eepromImage[16], 0xFF);
    EXPECT_EQ(state.eepromImage[511], 0xFF) << "the read stopped";
}

TEST_F(EepromEditorTest, WithoutTheDeviceNothingIsReadOrWrittenAndTheStatusSaysSo) {
    EepromEditor& e = Open();
    state.eepromImage = kPattern;
    // The failed write must leave the image alone, whereas the failed read further down replaces
    // it with FF; the order lets one test check both.
    Write();
    EXPECT_EQ(e.statusBar.text(), kNotFound + " Nothing was written.");
    EXPECT_EQ(state.eepromImage, kPattern);
    e.readItem.click();
    EXPECT_EQ(e.statusBar.text(), kNotFound + " Nothing was read.");
    EXPECT_EQ(state.eepromImage[100], 0xFF) << "all 0xFF after a failed read, as before";
    // With nothing plugged, no request goes out at all, neither by the opening nor by the two
    // clicks.
    EXPECT_TRUE(usbsim::transfers().empty());
}

// --- files ---------------------------------------------------------------------

TEST_F(EepromEditorTest, ASavedImageLoadsBackTheSame) {
    EepromEditor& e = Open();
    state.eepromImage = kPattern;
    const std::string path = SaveTo("image.hex");
    const std::string text = ReadWholeFile(path);
    // 512 bytes in records of 16 make 32 data lines, and the end-of-file record is the 33rd.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 33);
    EXPECT_EQ(platform.dialogFilters.back(), "Intel hex file|*.hex");

    // Empties the buffer, so that the pattern has to come back from the file.
    e.clearItem.click();
    LoadFrom(path);
    EXPECT_EQ(platform.dialogFilters.back(), "Intel hex files|*.hex");
    EXPECT_EQ(state.eepromImage, kPattern);
    EXPECT_EQ(e.fieldGrid.cell(1, 1), "3");
    EXPECT_EQ(e.listing.lines()[31].substr(0, 6), "01F0  ");
}

TEST_F(EepromEditorTest, AddressesTheFileDoesNotCoverBecomeZero) {
    EepromEditor& e = Open();
    const std::string path = dir.file("low.hex");
    Image low{};
    low.fill(0xAA);
    // Writes just the first 16 bytes, though the array holds AA throughout. Opening without a
    // device left the buffer at FF, so a 00 at 0x010 was put there by the load and is not left
    // over.
    WriteHexFile(path, 0, 16, low);
    LoadFrom(path);
    EXPECT_EQ(state.eepromImage[0x00F], 0xAA);
    EXPECT_EQ(state.eepromImage[0x010], 0x00);
    EXPECT_EQ(state.eepromImage[0x1FF], 0x00);
    EXPECT_EQ(e.statusBar.text(), "Loaded " + path);
}

TEST_F(EepromEditorTest, AFailedLoadLeavesTheImageAndTheGrid) {
    struct Case {
        const char* what;
        std::string content;  // empty: the path is a directory
        std::string status;   // after "Error reading <path>"; "": the error box speaks instead
    };
    // A record's checksum makes the sum of its bytes a multiple of 256: 01 + 00 + 00 + 00 + 12 is
    // 13 hex, so ED is right and EE is not. Apart from that first case the complete records have
    // good checksums, so each is refused for the reason it names. The firmware image is well
    // formed, but its byte at 1FFF lies outside the 512 of the EEPROM.
    const Case cases[] = {
        {"bad checksum", ":0100000012EE\r\n:00000001FF\r\n",
         ": line 1: wrong checksum EE (ED would be right)"},
        {"unknown record type", ":020000021000EC\r\n",
         ": line 1: record type 02 is not taken (only data and end-of-file records are)"},
        {"bad digits", ":01000000XY00\r\n", ": line 1: 'XY' is not a hexadecimal number"},
        {"record beyond 0xFFFF", ":04FFFE0001020304F5\r\n",
         ": line 1: its bytes run past address FFFF"},
        {"cut short", ":0100000012ED\r\n",
         ": the file is cut short: it ends without an end-of-file record"},
        {"a firmware image", ":0100000012ED\r\n:011FFF0034AD\r\n:00000001FF\r\n", ""},
        {"a directory", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbsim::reset();
        platform.errors.clear();
        EepromEditor& e = Open();
        state.eepromImage = kPattern;
        // The pattern was set in the state without telling the grid, which still shows the bytes
        // of the opening. A failed load that rendered the grid would therefore change these cells,
        // even with the image untouched.
        const std::vector<std::string> grid = Cells();
        const std::string path = dir.file(std::string("bad-") + c.what);
        if (c.content.empty())
            std::filesystem::create_directory(path);
        else
            WriteWholeFile(path, c.content);
        LoadFrom(path);
        EXPECT_EQ(state.eepromImage, kPattern);
        EXPECT_EQ(Cells(), grid);
        // A failure speaks in one place: a file whose records cannot be read in the status bar,
        // the other two cases in the error box.
        if (!c.status.empty()) {
            EXPECT_EQ(e.statusBar.text(), "Error reading " + path + c.status);
            EXPECT_TRUE(platform.errors.empty());
        } else {
            EXPECT_EQ(platform.errors.size(), 1u);
        }
        e.window.close();
    }
}

TEST_F(EepromEditorTest, CancelledDialogsDoNothing) {
    EepromEditor& e = Open();
    state.eepromImage = kPattern;
    // No answers are queued, so both dialogs come back cancelled.
    e.saveItem.click();
    e.loadItem.click();
    EXPECT_EQ(state.eepromImage, kPattern);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    // The status still held the opening's message about the missing device, so an empty text shows
    // that the load cleared it before its dialog was cancelled.
    EXPECT_EQ(e.statusBar.text(), "") << "the load empties the status first";
}

// --- the backup before a write ---------------------------------------------------

TEST_F(EepromEditorTest, AWriteWithoutABackupSaysWhyAndWritesNothing) {
    struct Case {
        const char* what;
        // Is given the device and the path of the backup folder, and breaks one of them after the
        // editor has opened.
        std::function<void(usbsim::Synthesizer&, const std::string& data)> prepare;
        std::string status;  // how it starts
    };
    const Case cases[] = {
        {"the backup folder cannot be made",
         [](usbsim::Synthesizer&, const std::string& data) { WriteWholeFile(data, "a file"); },
         "Nothing was written: no backup could be made. Cannot make the backup folder"},
        {"a byte of the device cannot be read",
         [](usbsim::Synthesizer& d, const std::string&) {
             d.failTransfers(usbsim::TransferFault::Short,
                             {.request = Request::EEPROM_READ, .value = 16});
         },
         "Nothing was written: only 16 of 512 bytes could be read for the backup; the first "
         "that failed is at address 0x0010."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbsim::reset();
        std::filesystem::remove_all(dir.file("data"));
        synth = usbsim::plugSynthesizer();
        synth->eeprom().fill(0x12);
        EepromEditor& e = Open();
        state.eepromImage = kPattern;
        // Runs after Open(), so the opening reads all its bytes and the fault strikes the backup
        // alone. The transfers are cleared next, leaving those of the write to be examined.
        c.prepare(*synth, dir.file("data"));
        usbsim::clearTransfers();

        Write();
        // Compared by its beginning, because the folder case goes on with more text after the part
        // given here.
        EXPECT_TRUE(e.statusBar.text().starts_with(c.status)) << e.statusBar.text();
        EXPECT_FALSE(e.statusBar.text().starts_with("EEPROM written"));
        EXPECT_TRUE(std::none_of(usbsim::transfers().begin(), usbsim::transfers().end(),
                                 [](const auto& t) { return t.request == Request::EEPROM_WRITE; }))
            << "no byte written";
        EXPECT_EQ(synth->eeprom()[0], 0x12);
        EXPECT_TRUE(platform.errors.empty());
        // The image still differs from the device, so the close asks and has to be told to
        // discard.
        platform.confirmAnswers = {true};
        e.window.close();
        ExpectTidyWire();
    }
}

TEST_F(EepromEditorTest, ASaveThatCannotWriteShowsWhyInTheErrorBox) {
    Open();
    state.eepromImage = kPattern;
    SaveTo("saved.hex");
    const std::string nowhere = dir.file("no-such-dir/saved.hex");
    // Saves to the same place by a direct call to get the expected message, instead of spelling it
    // out here. That call must not open an error box itself; showing the message is the editor's
    // part.
    const HexFileResult refused = windows->Synth().eepromTransfers.SaveImage(nowhere);
    ASSERT_EQ(refused.fault, HexFileFault::Unusable);
    EXPECT_TRUE(platform.errors.empty());
    SaveTo("no-such-dir/saved.hex");
    EXPECT_EQ(platform.errors, std::vector<std::string>{refused.message});
    std::vector<std::string> written;
    // Lists the folder itself: a partial or temporary file left by a refused save would turn up
    // beside saved.hex.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        written.push_back(entry.path().filename().string());
    EXPECT_EQ(written, std::vector<std::string>{"saved.hex"}) << "nothing else was written";
}

// --- grid edits ----------------------------------------------------------------

TEST_F(EepromEditorTest, ALetterInTheDecimalColumnIsAnInputError) {
    EepromEditor& e = Open();
    e.fieldGrid.mouseDown(1, 1);
    EXPECT_EQ(e.editColumn, 1);
    // The grid counts focus requests over its lifetime, so the test compares with the count just
    // before the key.
    const int focus = e.fieldGrid.focusRequests();
    // The key filter lets hex letters through in both value columns; it is the parse on the key's
    // release that finds C is no decimal number. The image therefore keeps its FF.
    e.fieldGrid.typeKey('c');
    EXPECT_EQ(e.fieldGrid.cell(1, 1), "C") << "upper-cased, and it replaces the cell's text";
    EXPECT_EQ(e.statusBar.text(), "Input error in focussed field");
    EXPECT_EQ(e.fieldGrid.currentColumn(), 1);
    EXPECT_EQ(e.fieldGrid.currentRow(), 1);
    EXPECT_EQ(e.fieldGrid.focusRequests(), focus + 1);
    EXPECT_EQ(state.eepromImage[0], 0xFF);
}

TEST_F(EepromEditorTest, EachKeyReleaseParsesTheHexColumn) {
    EepromEditor& e = Open();
    e.fieldGrid.mouseDown(2, 1);
    struct Step {
        char key;
        std::uint8_t stored;
        const char* decimal;
    };
    // After 1 the text is "1", stored as 0x01; f makes it "1F", which is 31. Each release stores a
    // complete value, so the image passes through the shorter ones.
    for (const Step& s : {Step{'1', 0x01, "1"}, Step{'f', 0x1F, "31"}}) {
        e.fieldGrid.typeKey(s.key);
        EXPECT_EQ(state.eepromImage[0], s.stored);
        EXPECT_EQ(e.fieldGrid.cell(1, 1), s.decimal);
    }
    EXPECT_EQ(e.fieldGrid.cell(2, 1), "1F");
    EXPECT_EQ(e.listing.lines()[0].substr(0, 9), "0000  1F ");
    // The opening's message is still there, because a parse that succeeds leaves the status bar
    // alone.
    EXPECT_EQ(e.statusBar.text(), kNotFound + " Nothing was read.") << "a good parse says nothing";

    e.fieldGrid.setCurrent(1, 1);
    EXPECT_EQ(e.fieldGrid.cell(2, 1), "1F") << "the parsed column keeps what was typed";
    e.fieldGrid.mouseDown(2, 1);
    EXPECT_EQ(e.fieldGrid.cell(1, 1), "31") << "a click renders both columns anew";
}

TEST_F(EepromEditorTest, WideFieldsAreStoredLeastSignificantByteFirst) {
    EepromEditor& e = Open();
    e.fieldGrid.mouseDown(1, 3);  // the crystal calibration word
    // 1917384131 is 7248F5C3 in hex, stored from address 2 upwards as C3 F5 48 72. The shorter
    // numbers on the way are stored too, and the last key overwrites them.
    for (char key : std::string("1917384131")) e.fieldGrid.typeKey(key);
    EXPECT_EQ(std::vector<std::uint8_t>(&state.eepromImage[2], &state.eepromImage[6]),
              (std::vector<std::uint8_t>{0xC3, 0xF5, 0x48, 0x72}));
    EXPECT_EQ(e.fieldGrid.cell(2, 3), "7248F5C3");
}

// Whatever the column, a value one past the field's largest is refused
// with the reason, the field keeps what it held, and the cell stays current.
TEST_F(EepromEditorTest, AValueItsFieldCannotHoldIsRefusedAndNothingIsStored) {
    struct Case {
        int column;
        int row;
        std::string text;
        std::string status;
    };
    // The values kept come from the pattern, least significant byte first. Row 3 holds 11 18 1F 26
    // hex from address 2, which is 0x261F1811 or 639571985. Row 8 starts at 0x100, where the
    // pattern begins again with 03 0A 11 18. The limits are 2^8, 2^32 and 2^48.
    const Case cases[] = {
        {1, 1, "999", "Refused: 999 does not fit in one byte (0-255); the field keeps 3."},
        {1, 1, "256", "Refused: 256 does not fit in one byte (0-255); the field keeps 3."},
        {2, 1, "100", "Refused: 100 does not fit in one byte (00-FF); the field keeps 03."},
        {1, 3, "4294967296",
         "Refused: 4294967296 does not fit in four bytes (0-4294967295); the field keeps "
         "639571985."},
        {2, 8, "100000000",
         "Refused: 100000000 does not fit in four bytes (00000000-FFFFFFFF); the field keeps "
         "18110A03."},
        {1, 5, "281474976710656",
         "Refused: 281474976710656 does not fit in six bytes (0-281474976710655); the field "
         "keeps 96002338077492."},
        {1, 2, "-1", "Refused: -1 does not fit in one byte (0-255); the field keeps 10."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        usbsim::reset();
        synth = usbsim::plugSynthesizer();
        std::copy(kPattern.begin(), kPattern.end(), synth->eeprom().begin());
        EepromEditor& e = Open();
        usbsim::clearTransfers();
        e.fieldGrid.mouseDown(c.column, c.row);
        // Sets the whole text at once and parses it at the key release. Typed key by key, 256
        // would first have stored 2 and then 25, and the field would no longer hold the pattern.
        e.fieldGrid.edited(c.text);
        e.fieldGrid.keyUp();
        EXPECT_EQ(state.eepromImage, kPattern) << "nothing stored";
        EXPECT_EQ(e.statusBar.text(), c.status);
        EXPECT_EQ(e.fieldGrid.currentColumn(), c.column);
        EXPECT_EQ(e.fieldGrid.currentRow(), c.row);
        EXPECT_EQ(e.fieldGrid.cell(c.column, c.row), c.text) << "left to be corrected";
        // The title goes by the image and not by the cell, so text that was refused does not mark
        // the editor as modified.
        EXPECT_EQ(e.window.caption(), "EEPROM Editor") << "nothing changed";
        EXPECT_TRUE(usbsim::transfers().empty()) << "nothing reached the device";
        e.window.close();
    }
}

TEST_F(EepromEditorTest, TheLargestValueAFieldHoldsIsTaken) {
    struct Case {
        int column;
        int row;
        std::string text;
        int address;
        int width;
    };
    const Case cases[] = {
        {1, 1, "255", 0x00, 1},
        {2, 3, "FFFFFFFF", 0x02, 4},
        {1, 5, "281474976710655", 0x07, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EepromEditor& e = Open();
        // Zeros around the field make a byte written past its end visible: for the six-byte field
        // at 0x07 that is address 0x0D.
        state.eepromImage.fill(0x00);
        e.fieldGrid.mouseDown(c.column, c.row);
        e.fieldGrid.edited(c.text);
        e.fieldGrid.keyUp();
        for (int k = 0; k < c.width; ++k) EXPECT_EQ(state.eepromImage[c.address + k], 0xFF);
        EXPECT_EQ(state.eepromImage[c.address + c.width], 0x00) << "only the field's bytes";
        // The image has changed and no answer is queued, so this first close is cancelled; the
        // second, with Discard ready, goes through.
        e.window.close();
        platform.confirmAnswers = {true};
        e.window.close();
    }
}

// As in a spreadsheet: the first key replaces the cell's text, Return ends
// the edit, and F2 (or a double click) edits the text in place.
TEST_F(EepromEditorTest, TypingReplacesAfterReturnAndEditInPlaceAdds) {
    EepromEditor& e = Open();
    e.fieldGrid.mouseDown(1, 1);
    // The \r is the Return key. Without it the text would grow to 123; with it the 3 stands alone.
    for (char key : std::string("12\r3")) e.fieldGrid.typeKey(key);
    EXPECT_EQ(e.fieldGrid.cell(1, 1), "3") << "after Return the next key starts anew";
    EXPECT_EQ(state.eepromImage[0], 3);

    // Keeps the text and lets the next key add to it, so 3 becomes 34.
    e.fieldGrid.editInPlace();
    e.fieldGrid.typeKey('4');
    EXPECT_EQ(e.fieldGrid.cell(1, 1), "34") << "added to the text";
    EXPECT_EQ(state.eepromImage[0], 34);
}

TEST_F(EepromEditorTest, TheMeaningColumnTellsAndTakesNoKeys) {
    synth = usbsim::plugSynthesizer();
    // Erased first, so fields not given below keep a known meaning: row 9 then reads "erased".
    synth->eeprom().fill(0xFF);
    // Calibrated at 114.285189 MHz; 7.074 MHz to restore; entry 0 on 14.074 MHz.
    const std::vector<std::pair<int, std::vector<std::uint8_t>>> bytes = {
        {0x01, {0x00, 0x1E, 0x02, 0x49, 0x72}},
        {0x06, {0x55, 0xB4, 0x42, 0xDA, 0xE3, 0x98, 0x43}},
        {0x100, {0x90, 0xC0, 0xD6, 0x00}},
    };
    // Fields are stored least significant byte first: 90 C0 D6 00 at 0x100 is 0x00D6C090, or
    // 14074000 Hz, and so 14.074 MHz.
    for (const auto& [address, values] : bytes)
        std::copy(values.begin(), values.end(), synth->eeprom().begin() + address);
    EepromEditor& e = Open();
    // Row 0 is the heading row, so the field of address 0x01 is in row 2.
    EXPECT_EQ(e.fieldGrid.cell(MeaningColumn, 0), "Meaning");
    EXPECT_EQ(e.fieldGrid.cell(MeaningColumn, 2), "calibrated");
    EXPECT_EQ(e.fieldGrid.cell(MeaningColumn, 3), "crystal 114.285189 MHz");
    EXPECT_EQ(e.fieldGrid.cell(MeaningColumn, 4), "on: the SI570 at I2C address 55 hex");
    EXPECT_EQ(e.fieldGrid.cell(MeaningColumn, 5), "7.074 MHz (7074000 Hz)");
    EXPECT_EQ(e.fieldGrid.cell(MeaningColumn, 8), "14.074 MHz");
    EXPECT_EQ(e.fieldGrid.cell(MeaningColumn, 9), "erased");

    e.fieldGrid.mouseDown(DecimalColumn, 3);
    // 1917384131 divided by 2^24 is 114.285 to the digits shown, so the text drops the trailing
    // zeros.
    for (char key : std::string("1917384131")) e.fieldGrid.typeKey(key);
    EXPECT_EQ(e.fieldGrid.cell(MeaningColumn, 3), "crystal 114.285 MHz") << "follows the edit";

    // The key and the pasted text below are refused separately, one beep for each, which makes
    // two.
    const int beeps = platform.beeps;
    e.fieldGrid.mouseDown(MeaningColumn, 8);
    e.fieldGrid.typeKey('1');
    EXPECT_FALSE(e.fieldGrid.received("1"));
    EXPECT_EQ(platform.beeps, beeps + 2);
    EXPECT_EQ(e.fieldGrid.cell(MeaningColumn, 8), "14.074 MHz");
    EXPECT_FALSE(e.fieldGrid.columnEditable(MeaningColumn));
}

TEST_F(EepromEditorTest, TheTitleAndTheGridMarkWhatChangedUntilWritten) {
    synth = usbsim::plugSynthesizer();
    EepromEditor& e = Open();
    EXPECT_EQ(e.window.caption(), "EEPROM Editor");
    e.fieldGrid.mouseDown(HexColumn, 3);
    // The last pair is the lowest address: from 0x02 upwards the bytes are FF FF 00 FF, so the 00
    // falls on 0x04 and the other three stay as they were.
    e.fieldGrid.edited("FF00FFFF");  // byte 0x04 changes
    e.fieldGrid.keyUp();
    EXPECT_EQ(e.window.caption(), "EEPROM Editor (modified)");
    // The grid marks by field and ByteChanged by byte: one changed byte marks the three cells of
    // row 3, but just one address.
    for (int row = 1; row < GridRows; ++row)
        for (int column = DecimalColumn; column < GridColumns; ++column)
            EXPECT_EQ(e.fieldGrid.marked(column, row), row == 3) << row << "," << column;
    EXPECT_FALSE(e.fieldGrid.marked(0, 3)) << "the label is not";
    for (int address = 0; address < EepromBytes; ++address)
        EXPECT_EQ(e.ByteChanged(address), address == 0x04) << address;

    // After a complete write, the image and the device agree again, so the marks and the title's
    // suffix have to go.
    Write();
    EXPECT_EQ(e.window.caption(), "EEPROM Editor");
    EXPECT_FALSE(e.fieldGrid.marked(DecimalColumn, 3));
    EXPECT_FALSE(e.ByteChanged(0x04));
}

TEST_F(EepromEditorTest, WriteAsksFirstAndCancelSendsNothing) {
    synth = usbsim::plugSynthesizer();
    synth->eeprom().fill(0x12);
    EepromEditor& e = Open();
    state.eepromImage = kPattern;
    usbsim::clearTransfers();
    e.writeItem.click();  // no answer: Cancel
    ASSERT_EQ(platform.questions.size(), 1u);
    EXPECT_EQ(platform.questions[0].title, "Kelvane");
    EXPECT_EQ(platform.questions[0].message,
              "Write the image to the synthesizer's EEPROM?\n\nAll 512 bytes are replaced; what "
              "the EEPROM holds now is backed up first.");
    EXPECT_EQ(platform.questions[0].accept, "Write");
    EXPECT_EQ(platform.questions[0].reject, "Cancel");
    // The question is put before the bus is touched, so a cancelled write sends nothing, not even
    // the requests that look for the device.
    EXPECT_TRUE(usbsim::transfers().empty()) << "not even a search";
    EXPECT_EQ(synth->eeprom()[0], 0x12);

    // The same click with Write as the answer goes through, which shows that the cancel left the
    // editor usable.
    Write();
    EXPECT_EQ(synth->eeprom()[0], kPattern[0]);
}

// The save offers eeprom-<serial>-<date>.hex in the documents folder; after
// that both dialogs start in the folder last used.
TEST_F(EepromEditorTest, DialogsSuggestANameAndStartInTheFolderLastUsed) {
    const auto synthesizer = usbsim::plugSynthesizer("001", {.serial = "A1B2"});
    platform.documentsDir = dir.file("documents");
    platform.date = "20260314";
    EepromEditor& e = Open();
    // Cancelled for want of an answer, but where the dialog would have started is recorded.
    e.saveItem.click();
    EXPECT_EQ(platform.dialogStarts.back(), dir.file("documents") + "/eeprom-A1B2-20260314.hex");
    e.loadItem.click();
    EXPECT_EQ(platform.dialogStarts.back(), dir.file("documents")) << "cancelled: nothing learnt";

    // The folder has to exist, as a save into a missing one fails. This save succeeds, and so its
    // folder is the one remembered.
    std::filesystem::create_directory(dir.file("kept"));
    const std::string path = SaveTo("kept/mine.hex");
    EXPECT_EQ(e.statusBar.text(), "Saved to " + path);
    e.loadItem.click();
    EXPECT_EQ(platform.dialogStarts.back(), dir.file("kept"));

    // The serial number belongs to the attached device, so the suggested name drops it, while the
    // remembered folder remains.
    usbsim::unplug(*synthesizer);
    e.saveItem.click();
    EXPECT_EQ(platform.dialogStarts.back(), dir.file("kept") + "/eeprom-20260314.hex")
        << "no serial while none is attached";
}

TEST_F(EepromEditorTest, BeforeAnyClickTheHexColumnIsParsed) {
    EepromEditor& e = Open();
    // Moves the current cell without a click, and it is the click that picks the column to parse:
    // editColumn stays 0.
    e.fieldGrid.setCurrent(1, 2);  // moved there by the keyboard
    e.fieldGrid.typeKey('7');
    EXPECT_EQ(e.editColumn, 0);
    // With the Hex column parsed, its FF is stored again. The Decimal cell is then rendered from
    // the image, which turns the typed 7 back into 255.
    EXPECT_EQ(state.eepromImage[1], 0xFF) << "the Decimal text was not taken";
    EXPECT_EQ(e.fieldGrid.cell(1, 2), "255") << "the Decimal column is rendered from the image";
}

TEST_F(EepromEditorTest, CellsThatDoNotConvertStopTheParseAtTheirRow) {
    struct Case {
        const char* what;
        int column;
        std::string text;
    };
    // The hex number has 17 digits and is 2^64; the decimal one is 2^63, one more than a signed
    // 64-bit integer holds. They are reported as input errors, unlike a number that converts but
    // is too large for its field.
    const Case cases[] = {
        {"empty", 2, ""},
        {"beyond 64 bits in hex", 2, "10000000000000000"},
        {"beyond 64 bits in decimal", 1, "9223372036854775808"},
        {"hex letters in decimal", 1, "1A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EepromEditor& e = Open();
        e.fieldGrid.mouseDown(c.column, 6);
        e.fieldGrid.edited(c.text);
        // Moves to row 7 before the parse, so finding row 6 current afterwards proves that the
        // parse went back to the cell that failed.
        e.fieldGrid.setCurrent(c.column, 7);
        e.fieldGrid.keyUp();
        EXPECT_EQ(e.statusBar.text(), "Input error in focussed field");
        EXPECT_EQ(e.fieldGrid.currentRow(), 6) << "the cell that failed";
        e.window.close();
    }
}

TEST_F(EepromEditorTest, EarlierRowsAreStoredBeforeTheOneThatFails) {
    EepromEditor& e = Open();
    e.fieldGrid.mouseDown(2, 1);
    e.fieldGrid.edited("12");
    // The parse goes down the grid from the top: row 1 converts and is stored, and the empty text
    // in row 4 then stops it. What was stored before the stop is not undone.
    e.fieldGrid.setCurrent(2, 4);
    e.fieldGrid.edited("");
    e.fieldGrid.keyUp();
    EXPECT_EQ(state.eepromImage[0], 0x12);
    EXPECT_EQ(e.fieldGrid.currentRow(), 4);
    EXPECT_EQ(e.fieldGrid.cell(1, 1), "255") << "nothing is rendered after a failed parse";
}

TEST_F(EepromEditorTest, PastedTextPassesTheGridsKeyFilter) {
    EepromEditor& e = Open();
    e.fieldGrid.mouseDown(2, 1);
    EXPECT_TRUE(e.fieldGrid.received("a5"));
    EXPECT_EQ(state.eepromImage[0], 0xA5);
    const int beeps = platform.beeps;
    // Taken or refused as a whole: the 1 alone would have passed, but with the g beside it nothing
    // enters the cell, which keeps A5.
    EXPECT_FALSE(e.fieldGrid.received("1g"));
    EXPECT_EQ(platform.beeps, beeps + 1);
    EXPECT_EQ(e.fieldGrid.cell(2, 1), "A5");
}

// --- changes not written or saved ------------------------------------------------

// Opened on a device that holds the pattern, each way of changing the image.
struct Change {
    const char* what;
    // Is handed the editor when called, because each pass opens a new one.
    std::function<void(EepromEditor&)> make;
};

// Adds a device holding the pattern, and three ways to make the image differ from it. The tests
// combine these with ways of keeping the image, to see when a close has to ask.
class EepromEditorChanges : public EepromEditorTest {
protected:
    EepromEditor& OpenOnPattern() {
        synth = usbsim::plugSynthesizer();
        std::copy(kPattern.begin(), kPattern.end(), synth->eeprom().begin());
        return Open();
    }

    // The load refers to the fixture through this, so the list must not outlive the test that
    // asked for it.
    std::vector<Change> Changes() {
        return {
            {"a grid edit",
             [](EepromEditor& e) {
                 e.fieldGrid.mouseDown(2, 1);
                 // The pattern has 3 at address 0, so a single 0 changes the byte.
                 e.fieldGrid.typeKey('0');
             }},
            {"a load",
             [this](EepromEditor&) {
                 Image other;
                 other.fill(0x5A);
                 const std::string path = dir.file("other.hex");
                 WriteHexFile(path, 0, 512, other);
                 LoadFrom(path);
             }},
            {"a clear", [](EepromEditor& e) { e.clearItem.click(); }},
        };
    }
};

TEST_F(EepromEditorChanges, ClosingAsksAndCancelKeepsTheEditorOpen) {
    for (const Change& change : Changes()) {
        SCOPED_TRACE(change.what);
        usbsim::reset();
        // Emptied for each change, so questions[0] and the counts below belong to this pass.
        platform.questions.clear();
        EepromEditor& e = OpenOnPattern();
        change.make(e);
        // Without a real difference the close would rightly ask nothing, and the checks after it
        // would blame the wrong thing.
        ASSERT_NE(state.eepromImage, kPattern);
        const Image changed = state.eepromImage;

        platform.confirmAnswers = {false};
        EXPECT_FALSE(e.window.close());
        EXPECT_TRUE(e.window.visible());
        EXPECT_FALSE(main->window.enabled()) << "control stays with the editor";
        ASSERT_EQ(platform.questions.size(), 1u);
        const FakePlatform::Question& asked = platform.questions[0];
        EXPECT_EQ(asked.title, "Kelvane");
        EXPECT_EQ(asked.message,
                  "The EEPROM image has changes that were neither written to the device nor "
                  "saved to a file.\n\nDiscard the changes to the EEPROM image?");
        EXPECT_EQ(asked.accept, "Discard");
        EXPECT_EQ(asked.reject, "Cancel");
        EXPECT_EQ(state.eepromImage, changed);

        // The cancelled close left the editor and its image as they were, so the same window can
        // be closed again; that makes the second question.
        platform.confirmAnswers = {true};
        EXPECT_TRUE(e.window.close());
        EXPECT_FALSE(e.window.visible());
        EXPECT_TRUE(main->window.enabled());
        EXPECT_EQ(platform.questions.size(), 2u);
        EXPECT_TRUE(std::equal(kPattern.begin(), kPattern.end(), synth->eeprom().begin()))
            << "nothing reached the device";
    }
}

TEST_F(EepromEditorChanges, WrittenSavedOrReadAgainClosesWithoutAsking) {
    struct Keep {
        const char* what;
        std::function<void(EepromEditor&)> make;
    };
    const Keep keeps[] = {
        {"written", [this](EepromEditor&) { Write(); }},
        {"saved", [this](EepromEditor&) { SaveTo("kept.hex"); }},
        {"read again", [](EepromEditor& e) { e.readItem.click(); }},
    };
    // Every way of keeping the image is tried after every way of changing it, nine pairs in all.
    for (const Keep& keep : keeps) {
        for (const Change& change : Changes()) {
            SCOPED_TRACE(std::string(change.what) + ", then " + keep.what);
            usbsim::reset();
            platform.questions.clear();
            EepromEditor& e = OpenOnPattern();
            change.make(e);
            keep.make(e);
            // Counted after the image was kept, because a write asks a question of its own; what
            // matters is that the close adds none.
            const std::size_t asked = platform.questions.size();
            EXPECT_TRUE(e.window.close());
            EXPECT_EQ(platform.questions.size(), asked) << "the close asked nothing";
        }
    }
    usbsim::reset();
    platform.questions.clear();
    EXPECT_TRUE(OpenOnPattern().window.close()) << "nothing changed";
    EXPECT_TRUE(platform.questions.empty());
}

TEST_F(EepromEditorChanges, AWriteOrSaveThatFailsStillAsks) {
    struct Failure {
        const char* what;
        std::function<void(EepromEditor&)> make;
    };
    const Failure failures[] = {
        {"a write that loses the device",
         [this](EepromEditor&) {
             // synth is read through the fixture when the failure is made, so it is the device
             // that OpenOnPattern plugged in this pass.
             synth->failTransfers(usbsim::TransferFault::Unplugged,
                                  {.request = Request::EEPROM_WRITE, .skip = 160});
             Write();
         }},
        {"a write without the device",
         [this](EepromEditor&) {
             usbsim::unplug(*synth);
             Write();
         }},
        {"a save that cannot write", [this](EepromEditor&) { SaveTo("no-such-dir/kept.hex"); }},
        {"a cancelled save", [](EepromEditor& e) { e.saveItem.click(); }},
    };
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.what);
        usbsim::reset();
        platform.questions.clear();
        EepromEditor& e = OpenOnPattern();
        // FF throughout differs from the pattern, so there is something to lose before the write
        // or the save fails.
        e.clearItem.click();
        failure.make(e);
        const std::size_t asked = platform.questions.size();
        // No answer is left for this question, which counts as Cancel: the window stays open and
        // the next close can be answered with Discard.
        EXPECT_FALSE(e.window.close());
        EXPECT_EQ(platform.questions.size(), asked + 1);
        platform.confirmAnswers = {true};
        EXPECT_TRUE(e.window.close());
    }
}

TEST_F(EepromEditorTest, SaveLoadAndClearSayWhatTheyDid) {
    EepromEditor& e = Open();
    state.eepromImage = kPattern;
    const std::string path = SaveTo("image.hex");
    EXPECT_EQ(e.statusBar.text(), "Saved to " + path);
    e.clearItem.click();
    EXPECT_EQ(e.statusBar.text(), "Buffer cleared");
    EXPECT_EQ(state.eepromImage[0], 0xFF);
    LoadFrom(path);
    EXPECT_EQ(e.statusBar.text(), "Loaded " + path);
    EXPECT_EQ(state.eepromImage, kPattern);

    // Both dialogs are cancelled. The status said "Loaded" and the path before, so the empty text
    // shows that it was cleared and not merely left alone.
    e.saveItem.click();
    e.loadItem.click();
    EXPECT_EQ(e.statusBar.text(), "") << "a cancelled dialog says nothing";
}

}  // namespace
