// The EEPROM editor, driven through its controls against the emulated device.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common/NumberText.h"
#include "devicelink/Requests.h"
#include "eeprom/UIntelHex.h"
#include "support/KelvaneFixture.h"

namespace {

using Image = std::array<std::uint8_t, 512>;

const std::string kNotFound =
    "Could not find USB device \"VELKOR-I2C\" with vid=$16C0 and pid=$5DC !";

const Image kPattern = [] {
    Image image;
    for (int a = 0; a < 512; ++a) image[a] = static_cast<std::uint8_t>(a * 7 + 3);
    return image;
}();

class EepromEditorTest : public KelvaneFixture {
protected:
    // Opened as the operator does: Setup, EEPROM in the main window.
    EepromEditor& Open() {
        CreateWindows();
        main = &windows->MainWindow();
        editor = &windows->Editor();
        main->EEPROMSetup1.click();
        return *editor;
    }

    // The grid's cells, row by row, to compare a grid before and after.
    std::vector<std::string> Cells() const {
        std::vector<std::string> cells;
        for (int row = 0; row < editor->SG.rows(); ++row)
            for (int column = 0; column < editor->SG.columns(); ++column)
                cells.push_back(editor->SG.cell(column, row));
        return cells;
    }

    std::string SaveTo(const std::string& name) {
        const std::string path = dir.file(name);
        platform.saveAnswers.push_back(path);
        editor->Save1.click();
        return path;
    }

    void LoadFrom(const std::string& path) {
        platform.openAnswers.push_back(path);
        editor->Load1.click();
    }

    TFormMain* main = nullptr;
    EepromEditor* editor = nullptr;
};

// --- opening, reading, writing -------------------------------------------------

TEST_F(EepromEditorTest, OpeningReadsTheDeviceAndHandsBackOnClose) {
    synth = usbsim::plugSynthesizer();
    std::copy(kPattern.begin(), kPattern.end(), synth->eeprom().begin());
    EepromEditor& e = Open();
    EXPECT_TRUE(e.FormEEPROM.visible());
    EXPECT_FALSE(main->FormMain.enabled());
    EXPECT_FALSE(main->CheckBox2.checked()) << "online detection is off while it is open";
    EXPECT_FALSE(main->Timer1.enabled());
    EXPECT_EQ(state.EepromImage, kPattern);
    EXPECT_EQ(e.ListBox1.lines().size(), 32u);
    EXPECT_EQ(e.ListBox1.lines()[0].substr(0, 15), "0000  03 0A 11 ");
    EXPECT_EQ(e.SG.cell(1, 1), "3");
    EXPECT_EQ(e.SG.cell(2, 1), "03");
    EXPECT_EQ(e.StatusBar1.text(), "EEPROM read: all 512 bytes.");
    EXPECT_GE(e.FormEEPROM.repaints(), 8) << "painted while the bytes come in";
    EXPECT_EQ(usbsim::transfers().size(), 2u + 512u) << "the search's strings, then the bytes";

    EXPECT_TRUE(e.FormEEPROM.close());
    EXPECT_TRUE(main->FormMain.enabled());
    EXPECT_TRUE(main->CheckBox2.checked());
    EXPECT_TRUE(main->Timer1.enabled());
    EXPECT_EQ(state.EepromImage, kPattern) << "the image stays";
}

TEST_F(EepromEditorTest, OpeningWithoutTheDeviceShowsErasedBytesAndSaysSo) {
    state.EepromImage = kPattern;
    EepromEditor& e = Open();
    std::string erased;
    for (int k = 0; k < 16; ++k) erased += "FF ";
    ASSERT_EQ(e.ListBox1.lines().size(), 32u);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(e.ListBox1.lines()[i], HexText(16 * i, 4) + "  " + erased);
    EXPECT_EQ(e.SG.cell(1, 3), "4294967295");
    EXPECT_EQ(e.StatusBar1.text(), kNotFound + " Nothing was read.");
    EXPECT_TRUE(platform.errors.empty()) << "no error box";
}

TEST_F(EepromEditorTest, ReadAndWriteSayHowTheyWent) {
    synth = usbsim::plugSynthesizer();
    EepromEditor& e = Open();
    state.EepromImage = kPattern;
    usbsim::clearTransfers();
    e.readEEPROM1.click();
    EXPECT_EQ(e.StatusBar1.text(), "EEPROM written: all 512 bytes.");
    const auto writes = [] {
        std::vector<usbsim::ControlTransfer> found;
        for (const auto& t : usbsim::transfers())
            if (t.request == Request::EEPROM_WRITE) found.push_back(t);
        return found;
    }();
    ASSERT_EQ(writes.size(), 512u);
    for (int a = 0; a < 512; ++a) {
        ASSERT_EQ(writes[a].value, a) << "in address order";
        ASSERT_EQ(writes[a].index, kPattern[a]);
    }
    EXPECT_TRUE(std::equal(kPattern.begin(), kPattern.end(), synth->eeprom().begin()));

    e.Clearbuffer1.click();
    EXPECT_EQ(state.EepromImage[0], 0xFF);
    EXPECT_EQ(e.SG.cell(2, 1), "FF");
    e.ReadEEPROM2.click();
    EXPECT_EQ(state.EepromImage, kPattern) << "reads back what was written";
    EXPECT_EQ(e.StatusBar1.text(), "EEPROM read: all 512 bytes.");
}

TEST_F(EepromEditorTest, AReadShowsItsProgressAndEndsWithout) {
    synth = usbsim::plugSynthesizer();
    EepromEditor& e = Open();
    std::vector<int> shown;
    platform.whileRepainting = [&] {
        EXPECT_EQ(e.StatusBar1.progressTotal(), 512);
        shown.push_back(e.StatusBar1.progress());
    };
    e.ReadEEPROM2.click();
    EXPECT_EQ(shown, (std::vector<int>{0, 64, 128, 192, 256, 320, 384, 448, 512}));
    EXPECT_EQ(e.StatusBar1.progressTotal(), 0) << "the bar goes when the read is done";
}

TEST_F(EepromEditorTest, AWriteThatLosesTheDeviceSaysHowFarItGot) {
    synth = usbsim::plugSynthesizer();
    EepromEditor& e = Open();
    synth->failTransfers(usbsim::TransferFault::Unplugged,
                         {.request = Request::EEPROM_WRITE, .skip = 160});
    e.readEEPROM1.click();
    EXPECT_EQ(e.StatusBar1.text(),
              "Only 160 of 512 bytes were written; the first that failed is at address 0x00A0.");
}

TEST_F(EepromEditorTest, AReadThatLosesBytesSaysWhichShowFF) {
    synth = usbsim::plugSynthesizer();
    synth->eeprom().fill(0x00);
    EepromEditor& e = Open();
    synth->failTransfers(usbsim::TransferFault::Short,
                         {.request = Request::EEPROM_READ, .skip = 16, .count = 2});
    e.ReadEEPROM2.click();
    EXPECT_EQ(e.StatusBar1.text(),
              "Only 510 of 512 bytes were read; the first that failed is at address 0x0010; "
              "those show FF.");
    EXPECT_EQ(state.EepromImage[15], 0x00);
    EXPECT_EQ(state.EepromImage[16], 0xFF);
    EXPECT_EQ(state.EepromImage[17], 0xFF);
    EXPECT_EQ(state.EepromImage[18], 0x00);
}

TEST_F(EepromEditorTest, WithoutTheDeviceNothingIsReadOrWrittenAndTheStatusSaysSo) {
    EepromEditor& e = Open();
    state.EepromImage = kPattern;
    e.readEEPROM1.click();
    EXPECT_EQ(e.StatusBar1.text(), kNotFound + " Nothing was written.");
    EXPECT_EQ(state.EepromImage, kPattern);
    e.ReadEEPROM2.click();
    EXPECT_EQ(e.StatusBar1.text(), kNotFound + " Nothing was read.");
    EXPECT_EQ(state.EepromImage[100], 0xFF) << "all 0xFF after a failed read, as before";
    EXPECT_TRUE(usbsim::transfers().empty());
}

// --- files ---------------------------------------------------------------------

TEST_F(EepromEditorTest, ASavedImageLoadsBackTheSame) {
    EepromEditor& e = Open();
    state.EepromImage = kPattern;
    const std::string path = SaveTo("image.hex");
    const std::string text = ReadWholeFile(path);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 33);
    EXPECT_EQ(platform.dialogFilters.back(), "Intel hex file|*.hex");

    e.Clearbuffer1.click();
    LoadFrom(path);
    EXPECT_EQ(platform.dialogFilters.back(), "Intel hex files|*.hex");
    EXPECT_EQ(state.EepromImage, kPattern);
    EXPECT_EQ(e.SG.cell(1, 1), "3");
    EXPECT_EQ(e.ListBox1.lines()[31].substr(0, 6), "01F0  ");
}

TEST_F(EepromEditorTest, AddressesTheFileDoesNotCoverBecomeZero) {
    EepromEditor& e = Open();
    const std::string path = dir.file("low.hex");
    Image low{};
    low.fill(0xAA);
    WriteHexFile(path, 0, 16, low);
    LoadFrom(path);
    EXPECT_EQ(state.EepromImage[0x00F], 0xAA);
    EXPECT_EQ(state.EepromImage[0x010], 0x00);
    EXPECT_EQ(state.EepromImage[0x1FF], 0x00);
    EXPECT_EQ(e.StatusBar1.text(), "");
}

TEST_F(EepromEditorTest, AFailedLoadLeavesTheImageAndTheGrid) {
    struct Case {
        const char* what;
        std::string content;  // empty: the path is a directory
        std::string status;   // "" : the error box speaks instead
    };
    const Case cases[] = {
        {"bad checksum", ":0100000012EE\r\n:00000001FF\r\n", "Error reading "},
        {"unknown record type", ":020000021000EC\r\n", "Error reading "},
        {"bad digits", ":01000000XY00\r\n", ""},
        {"record beyond 0xFFFF", ":04FFFE0001020304F5\r\n", ""},
        {"a directory", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbsim::reset();
        platform.errors.clear();
        EepromEditor& e = Open();
        state.EepromImage = kPattern;
        const std::vector<std::string> grid = Cells();
        const std::string path = dir.file(std::string("bad-") + c.what);
        if (c.content.empty())
            std::filesystem::create_directory(path);
        else
            WriteWholeFile(path, c.content);
        LoadFrom(path);
        EXPECT_EQ(state.EepromImage, kPattern);
        EXPECT_EQ(Cells(), grid);
        if (!c.status.empty()) {
            EXPECT_EQ(e.StatusBar1.text(), c.status + path);
            EXPECT_TRUE(platform.errors.empty());
        } else {
            EXPECT_EQ(platform.errors.size(), 1u);
        }
        e.FormEEPROM.close();
    }
}

TEST_F(EepromEditorTest, CancelledDialogsDoNothing) {
    EepromEditor& e = Open();
    state.EepromImage = kPattern;
    e.Save1.click();
    e.Load1.click();
    EXPECT_EQ(state.EepromImage, kPattern);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_EQ(e.StatusBar1.text(), "") << "the load empties the status first";
}

// --- grid edits ----------------------------------------------------------------

TEST_F(EepromEditorTest, ALetterInTheDecimalColumnIsAnInputError) {
    EepromEditor& e = Open();
    e.SG.mouseDown(1, 1);
    EXPECT_EQ(e.EditColumn, 1);
    const int focus = e.SG.focusRequests();
    e.SG.typeKey('c');
    EXPECT_EQ(e.SG.cell(1, 1), "C") << "upper-cased, and it replaces the cell's text";
    EXPECT_EQ(e.StatusBar1.text(), "Input error in focussed field");
    EXPECT_EQ(e.SG.currentColumn(), 1);
    EXPECT_EQ(e.SG.currentRow(), 1);
    EXPECT_EQ(e.SG.focusRequests(), focus + 1);
    EXPECT_EQ(state.EepromImage[0], 0xFF);
}

TEST_F(EepromEditorTest, EachKeyReleaseParsesTheHexColumn) {
    EepromEditor& e = Open();
    e.SG.mouseDown(2, 1);
    struct Step {
        char key;
        std::uint8_t stored;
        const char* decimal;
    };
    for (const Step& s : {Step{'1', 0x01, "1"}, Step{'f', 0x1F, "31"}, Step{'F', 0xFF, "255"}}) {
        e.SG.typeKey(s.key);
        EXPECT_EQ(state.EepromImage[0], s.stored);
        EXPECT_EQ(e.SG.cell(1, 1), s.decimal);
    }
    EXPECT_EQ(e.SG.cell(2, 1), "1FF") << "the parsed column keeps what was typed";
    EXPECT_EQ(e.ListBox1.lines()[0].substr(0, 9), "0000  FF ");
    EXPECT_EQ(e.StatusBar1.text(), kNotFound + " Nothing was read.") << "a good parse says nothing";

    e.SG.mouseDown(2, 1);
    EXPECT_EQ(e.SG.cell(2, 1), "FF") << "a click renders both columns anew";
}

TEST_F(EepromEditorTest, WideFieldsKeepTheirLowBytes) {
    EepromEditor& e = Open();
    e.SG.mouseDown(1, 3);  // the crystal calibration word
    for (char key : std::string("1917384131")) e.SG.typeKey(key);
    EXPECT_EQ(std::vector<std::uint8_t>(&state.EepromImage[2], &state.EepromImage[6]),
              (std::vector<std::uint8_t>{0xC3, 0xF5, 0x48, 0x72}));
    EXPECT_EQ(e.SG.cell(2, 3), "7248F5C3");

    e.SG.mouseDown(1, 1);
    for (char key : std::string("300")) e.SG.typeKey(key);
    EXPECT_EQ(state.EepromImage[0], 0x2C) << "no range test: the low byte";
    EXPECT_EQ(e.SG.cell(1, 1), "300");
    EXPECT_EQ(e.SG.cell(2, 1), "2C");
}

TEST_F(EepromEditorTest, BeforeAnyClickTheHexColumnIsParsed) {
    EepromEditor& e = Open();
    e.SG.setCurrent(1, 2);  // moved there by the keyboard
    e.SG.typeKey('7');
    EXPECT_EQ(e.EditColumn, 0);
    EXPECT_EQ(state.EepromImage[1], 0xFF) << "the Decimal text was not taken";
    EXPECT_EQ(e.SG.cell(1, 2), "255") << "the Decimal column is rendered from the image";
}

TEST_F(EepromEditorTest, CellsThatDoNotConvertStopTheParseAtTheirRow) {
    struct Case {
        const char* what;
        int column;
        std::string text;
    };
    const Case cases[] = {
        {"empty", 2, ""},
        {"beyond 64 bits in hex", 2, "10000000000000000"},
        {"beyond 64 bits in decimal", 1, "9223372036854775808"},
        {"hex letters in decimal", 1, "1A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EepromEditor& e = Open();
        e.SG.mouseDown(c.column, 6);
        e.SG.edited(c.text);
        e.SG.setCurrent(c.column, 7);
        e.SG.keyUp();
        EXPECT_EQ(e.StatusBar1.text(), "Input error in focussed field");
        EXPECT_EQ(e.SG.currentRow(), 6) << "the cell that failed";
        e.FormEEPROM.close();
    }
}

TEST_F(EepromEditorTest, EarlierRowsAreStoredBeforeTheOneThatFails) {
    EepromEditor& e = Open();
    e.SG.mouseDown(2, 1);
    e.SG.edited("12");
    e.SG.setCurrent(2, 4);
    e.SG.edited("");
    e.SG.keyUp();
    EXPECT_EQ(state.EepromImage[0], 0x12);
    EXPECT_EQ(e.SG.currentRow(), 4);
    EXPECT_EQ(e.SG.cell(1, 1), "255") << "nothing is rendered after a failed parse";
}

TEST_F(EepromEditorTest, PastedTextPassesTheGridsKeyFilter) {
    EepromEditor& e = Open();
    e.SG.mouseDown(2, 1);
    EXPECT_TRUE(e.SG.received("a5"));
    EXPECT_EQ(state.EepromImage[0], 0xA5);
    const int beeps = platform.beeps;
    EXPECT_FALSE(e.SG.received("1g"));
    EXPECT_EQ(platform.beeps, beeps + 1);
    EXPECT_EQ(e.SG.cell(2, 1), "A5");
}

}  // namespace
