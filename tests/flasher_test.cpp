// The self-flasher, driven through its buttons against the emulated device's
// bootloader.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <numeric>
#include <optional>

#include "common/AppError.h"
#include "common/NumberText.h"
#include "devicelink/Requests.h"
#include "eeprom/Backups.h"
#include "eeprom/IntelHex.h"
#include "support/KelvaneFixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using usbsim::TransferFault;

const std::string kNotFound =
    "Could not find USB device \"VELKOR-I2C\" with vid=$16C0 and pid=$5DC !";

std::vector<usbsim::ControlTransfer> Requests(int request, int direction = -1) {
    std::vector<usbsim::ControlTransfer> found;
    for (const auto& t : usbsim::transfers())
        if (t.request == request && (direction < 0 || (t.requestType & 0x80) == direction))
            found.push_back(t);
    return found;
}

// A firmware image of `end` bytes: `fill` from `from` on, 0xFF below.
Bytes Firmware(int from, int end, std::uint8_t fill = 0x3C) {
    Bytes image(end, 0xFF);
    for (int a = from; a < end; ++a) image[a] = static_cast<std::uint8_t>(fill + a);
    return image;
}

class FlasherTest : public KelvaneFixture {
protected:
    // Opened as the operator does: Setup, Flash in the main window.
    SelfFlasher& Open(usbsim::SynthesizerOptions options = {.flashStart = 0x1000}) {
        synth = usbsim::plugSynthesizer("001", std::move(options));
        CreateWindows();
        main = &windows->Main();
        flasher = &windows->Of<SelfFlasher>();
        main->WindowItem("flasherItem").click();
        usbsim::clearTransfers();
        return *flasher;
    }

    // A hex file of image[start, end).
    std::string HexFile(const Bytes& image, int start, int end,
                        const std::string& name = "fw.hex") {
        const std::string path = dir.file(name);
        WriteHexFile(path, start, end - start, image);
        return path;
    }

    // The same, offered to the next file dialog.
    std::string Offer(const Bytes& image, int start, int end, const std::string& name = "fw.hex") {
        const std::string path = HexFile(image, start, end, name);
        platform.openAnswers.push_back(path);
        return path;
    }

    // A file source for the operations that counts how often it is asked.
    ImageFileSource Giving(const std::string& path) {
        return [this, path] {
            ++asked;
            return path;
        };
    }

    // The status line at every repaint.
    void RecordStatuses() {
        platform.whileRepainting = [this] { statuses.push_back(flasher->statusBar.text()); };
    }

    const std::vector<std::string>& Lines() const { return flasher->listing.lines(); }

    // The outcome of a run, as the status line ends it: with the one backup.
    std::string WithBackup(const std::string& summary) const {
        const std::vector<std::string> backups = KeptBackups("flash-");
        EXPECT_EQ(backups.size(), 1u);
        return summary + " Previous flash saved to " + (backups.empty() ? "" : backups[0]);
    }

    MainWindow* main = nullptr;
    SelfFlasher* flasher = nullptr;
    std::vector<std::string> statuses;
    int asked = 0;
};

// --- identification and the version check ------------------------------------

TEST_F(FlasherTest, IdentificationTellsTheRewritableStart) {
    struct Case {
        const char* what;
        usbsim::SynthesizerOptions options;
        std::function<void(usbsim::Synthesizer&)> fault;
        bool supported;
        std::uint16_t start;
        std::string status;
    };
    const Case cases[] = {
        {"00 10", {.flashStart = 0x1000}, nullptr, true, 0x1000,
         "Flashable Start Address = 0x1000"},
        {"FF FF", {.selfFlashing = false}, nullptr, false, 0xFFFF, "Error: Unsupported Firmware!"},
        {"no answer", {.flashStart = 0x1000},
         [](usbsim::Synthesizer& d) {
             d.failTransfers(TransferFault::Short, {.request = Request::FLASH_INFO});
         },
         false, 0x0000,
         "Error: The device did not say where its flash may be rewritten (it answered 0 of 2 "
         "bytes)."},
        {"00 00", {.flashStart = 0x0000}, nullptr, true, 0x0000, "Flashable Start Address = 0x0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbsim::reset();
        SelfFlasher& f = Open(c.options);
        if (c.fault) c.fault(*synth);
        EXPECT_EQ(f.IdentifyFirmware(), c.supported);
        EXPECT_EQ(f.flashStart, c.start);
        EXPECT_EQ(f.statusBar.text(), c.status);
        const auto info = Requests(Request::FLASH_INFO);
        ASSERT_EQ(info.size(), 1u);
        EXPECT_EQ(info[0].length, 2);
        EXPECT_EQ(info[0].requestType, 0xC0);
        ExpectTidyWire();
    }
}

TEST_F(FlasherTest, CheckVersionComparesTheFixedPart) {
    SelfFlasher& f = Open();
    const Bytes fixed(synth->flash().begin(), synth->flash().begin() + 0x1000);
    Offer(fixed, 0, 0x1000);
    f.checkVersionButton.click();
    EXPECT_EQ(Requests(Request::FLASH_PAGE).size(), 64u);
    EXPECT_EQ(Requests(Request::FLASH_PAGE).back().index, 0x0FC0);
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "Hex file compared to AVR flash up to address 0x0FFF", "0 errors!"}));
    EXPECT_EQ(f.statusBar.text(), "");
    EXPECT_TRUE(platform.errors.empty());
}

TEST_F(FlasherTest, CheckVersionListsDifferencesAndMissingBytesAsFF) {
    SelfFlasher& f = Open();
    Bytes fixed(synth->flash().begin(), synth->flash().begin() + 0x1000);
    fixed[0x0123] ^= 0x01;
    // The file stops short of the start: what it lacks counts as 0xFF.
    Offer(fixed, 0, 0x0FFE);
    f.checkVersionButton.click();
    ASSERT_EQ(Lines().size(), 5u);
    EXPECT_EQ(Lines()[0], "error at address 0123");
    EXPECT_EQ(Lines()[1], "error at address 0FFE");
    EXPECT_EQ(Lines()[2], "error at address 0FFF");
    EXPECT_EQ(Lines()[4], "3 errors!");
}

TEST_F(FlasherTest, ACancelledDialogKeepsTheBlockListing) {
    SelfFlasher& f = Open();
    f.checkVersionButton.click();
    ASSERT_EQ(Lines().size(), 256u);
    EXPECT_EQ(Lines()[0].substr(0, 6), "0000  ");
    EXPECT_EQ(Lines()[255].substr(0, 6), "0FF0  ");
    EXPECT_EQ(Lines()[0].size(), 6u + 16 * 3) << "two blanks after the address";
    EXPECT_EQ(f.statusBar.text(), "");
    EXPECT_EQ(platform.dialogFilters, std::vector<std::string>{"Intel hex files|*.hex"});
}

TEST_F(FlasherTest, OddStartAddressesReadTheBlocksThatCoverThem) {
    struct Case {
        std::uint16_t start;
        std::size_t blocks;
        std::string summary;
    };
    for (const Case& c : {Case{0x0041, 2, "Hex file compared to AVR flash up to address 0x0040"},
                          Case{0x0000, 1, "Hex file compared to AVR flash up to address 0xFFFFFFFF"}}) {
        SCOPED_TRACE(c.start);
        usbsim::reset();
        SelfFlasher& f = Open({.flashStart = c.start});
        const Bytes fixed(synth->flash().begin(), synth->flash().begin() + 0x80);
        Offer(fixed, 0, 0x80);
        f.checkVersionButton.click();
        EXPECT_EQ(Requests(Request::FLASH_PAGE).size(), c.blocks);
        ASSERT_GE(Lines().size(), 2u);
        EXPECT_EQ(Lines()[Lines().size() - 2], c.summary);
        EXPECT_EQ(Lines().back(), "0 errors!");
        ExpectTidyWire();
    }
}

// An answer that did not come in full would read as a start at 0x0000, in
// the boot loader: flashing from there would leave a device that cannot be
// flashed again.
TEST_F(FlasherTest, UnsupportedOrUnansweredFirmwareStopsEverything) {
    struct Case {
        const char* what;
        usbsim::SynthesizerOptions options;
        std::function<void(usbsim::Synthesizer&)> fault;
        std::string status;
    };
    const Case cases[] = {
        {"unsupported", {.selfFlashing = false}, nullptr, "Error: Unsupported Firmware!"},
        {"no answer", {.flashStart = 0x1000},
         [](usbsim::Synthesizer& d) {
             d.failTransfers(TransferFault::Short, {.request = Request::FLASH_INFO});
         },
         "Error: The device did not say where its flash may be rewritten (it answered 0 of 2 "
         "bytes)."},
        {"a failed request", {.flashStart = 0x1000},
         [](usbsim::Synthesizer& d) {
             d.failTransfers(TransferFault::Fail, {.request = Request::FLASH_INFO});
         },
         "Error: The device did not say where its flash may be rewritten (Input/output error)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbsim::reset();
        platform.dialogFilters.clear();
        SelfFlasher& f = Open(c.options);
        if (c.fault) c.fault(*synth);
        f.checkVersionButton.click();
        f.flashButton.click();
        EXPECT_EQ(f.statusBar.text(), c.status);
        EXPECT_TRUE(Requests(Request::FLASH_PAGE).empty());
        EXPECT_TRUE(Requests(Request::FLASH_BEGIN).empty());
        EXPECT_TRUE(platform.dialogFilters.empty()) << "no file is asked for";
        ExpectTidyWire();
    }
}

TEST_F(FlasherTest, WithoutTheDeviceTheErrorBoxSaysSo) {
    SelfFlasher& f = Open();
    usbsim::unplug(*synth);
    f.checkVersionButton.click();
    f.dumpButton.click();
    EXPECT_EQ(platform.errors,
              (std::vector<std::string>{
                  kNotFound, "Could not find USB device VELKOR-I2C with vid=$16C0 and pid=$5DC !"}));
    EXPECT_EQ(f.statusBar.text(), "") << "nothing left reading beside the box";
}

// --- dump and verify -----------------------------------------------------------

TEST_F(FlasherTest, DumpListsTheWholeFlash) {
    SelfFlasher& f = Open();
    f.dumpButton.click();
    ASSERT_EQ(Lines().size(), 512u);
    EXPECT_EQ(Lines()[0].substr(0, 6), "0000  ");
    EXPECT_EQ(Lines()[511].substr(0, 6), "1FF0  ");
    EXPECT_EQ(f.statusBar.text(), "Flash read: 8192 bytes.");
    EXPECT_EQ(f.flashReadBack, synth->flash());
    std::string first = "0000  ";
    for (int i = 0; i < 16; ++i) first += HexText(synth->flash()[i], 2) + " ";
    EXPECT_EQ(Lines()[0], first);
}

// While the flash is read the status says so; once read, how it ended.
TEST_F(FlasherTest, DumpAndVerifySayTheyFinished) {
    struct Case {
        const char* what;
        bool verify;
        std::function<void(Bytes&)> change;  // of the file verified against
        std::optional<usbsim::When> shortBlock;
        std::string status;
    };
    const usbsim::When fourthBlock{.request = Request::FLASH_PAGE, .skip = 3, .count = 1,
                                   .delivered = 10};
    const std::string unread =
        " The flash block at 0x00C0 could not be read: it answered 10 of 64 bytes.";
    const Case cases[] = {
        {"a dump", false, nullptr, std::nullopt, "Flash read: 8192 bytes."},
        {"a dump short of a block", false, nullptr, fourthBlock, "Flash read: 8192 bytes." + unread},
        {"a verify that matches", true, [](Bytes&) {}, std::nullopt,
         "Flash compared with the file: no differences."},
        {"a verify of one byte", true, [](Bytes& b) { b[0x0123] ^= 0x01; }, std::nullopt,
         "Flash compared with the file: 1 byte differs."},
        {"a verify of three bytes", true,
         [](Bytes& b) {
             for (int a : {0x0001, 0x1000, 0x1FFF}) b[a] ^= 0x80;
         },
         std::nullopt, "Flash compared with the file: 3 bytes differ."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbsim::reset();
        SelfFlasher& f = Open();
        if (c.verify) {
            Bytes file = synth->flash();
            c.change(file);
            Offer(file, 0, 8192);
        }
        if (c.shortBlock) synth->failTransfers(TransferFault::Short, *c.shortBlock);
        RecordStatuses();
        (c.verify ? f.verifyButton : f.dumpButton).click();
        ASSERT_EQ(statuses.size(), 128u);
        EXPECT_EQ(statuses.front(), "Reading flash");
        EXPECT_EQ(statuses.back(), "Reading flash");
        EXPECT_EQ(f.statusBar.text(), c.status);
        statuses.clear();
        platform.whileRepainting = nullptr;
        ExpectTidyWire();
    }
}

TEST_F(FlasherTest, DumpAndProgrammingShowTheirProgress) {
    SelfFlasher& f = Open();
    std::vector<std::pair<int, int>> shown;
    platform.whileRepainting = [&] {
        shown.emplace_back(f.statusBar.progress(), f.statusBar.progressTotal());
    };
    f.dumpButton.click();
    ASSERT_EQ(shown.size(), 128u) << "one repaint per block read";
    EXPECT_EQ(shown.front(), std::make_pair(1, 128));
    EXPECT_EQ(shown.back(), std::make_pair(128, 128));
    EXPECT_EQ(f.statusBar.progressTotal(), 0);

    shown.clear();
    Offer(Firmware(0x1000, 0x1100), 0, 0x1100);
    f.flashButton.click();
    std::vector<std::pair<int, int>> expected;
    for (int block = 1; block <= 128; ++block) expected.emplace_back(block, 128);  // the backup
    expected.insert(expected.end(), {{0, 4}, {1, 4}, {2, 4}, {3, 4}});
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(f.statusBar.progressTotal(), 0);
}

TEST_F(FlasherTest, AnUndeliveredBlockShowsWhatTheBufferHeld) {
    SelfFlasher& f = Open();
    synth->failTransfers(TransferFault::Fail, {.request = Request::FLASH_PAGE, .skip = 1, .count = 1});
    f.dumpButton.click();
    EXPECT_TRUE(std::equal(f.flashReadBack.begin() + 64, f.flashReadBack.begin() + 128,
                           synth->flash().begin()))
        << "the second block repeats the first";
    EXPECT_EQ(Lines()[4].substr(6), Lines()[0].substr(6));
}

TEST_F(FlasherTest, VerifyCountsFlashBeyondTheFileAsDifferentUnlessErased) {
    SelfFlasher& f = Open();
    const Bytes fixed(synth->flash().begin(), synth->flash().begin() + 0x1000);
    Offer(fixed, 0, 0x1000);
    f.verifyButton.click();
    const long programmed = std::count_if(synth->flash().begin() + 0x1000, synth->flash().end(),
                                          [](auto b) { return b != 0xFF; });
    ASSERT_GT(programmed, 0);
    EXPECT_EQ(Lines().back(), std::to_string(programmed) + " errors!");
    EXPECT_EQ(Lines().front(), "error at address 1000");
    EXPECT_EQ(Lines()[Lines().size() - 2], "Hex file compared to AVR flash up to address 0x1FFF");
}

// --- programming ---------------------------------------------------------------

TEST_F(FlasherTest, ProgrammingWritesTheImageAboveTheStartAndReadsItBack) {
    struct Case {
        int end;  // one past the image's last byte that is not 0xFF
        std::string lastOf;
    };
    for (const Case& c : {Case{0x1A40, "1A3F"}, Case{0x1A10, "1A0F"}}) {
        SCOPED_TRACE(c.lastOf);
        usbsim::reset();
        statuses.clear();
        platform.sleeps.clear();
        std::filesystem::remove_all(BackupFolder());
        SelfFlasher& f = Open();
        RecordStatuses();
        const Bytes fixed(synth->flash().begin(), synth->flash().begin() + 0x1000);
        // The file also holds bytes below the start and erased bytes at its end.
        Bytes image = Firmware(0x1000, c.end + 0x30);
        std::fill(image.begin(), image.begin() + 0x1000, 0x00);
        std::fill(image.begin() + c.end, image.end(), 0xFF);
        const std::string path = Offer(image, 0, c.end + 0x30);

        f.flashButton.click();
        EXPECT_TRUE(platform.errors.empty());
        ASSERT_EQ(statuses.size(), 128u + 41u);
        EXPECT_EQ(std::vector<std::string>(statuses.begin(), statuses.begin() + 128),
                  std::vector<std::string>(128, "Reading flash for a backup"));
        EXPECT_EQ(statuses[128], "Flashing address 1000...103F hex of " + c.lastOf + " hex");
        EXPECT_EQ(statuses.back(), "Flashing address 1A00...1A3F hex of " + c.lastOf + " hex");
        EXPECT_EQ(platform.sleeps, std::vector<int>(41, 10));
        EXPECT_EQ(f.statusBar.text(), WithBackup("41 blocks written and read back."));

        const auto writes = Requests(Request::FLASH_PAGE, 0x00);
        ASSERT_EQ(writes.size(), 41u);
        EXPECT_EQ(writes.front().index, 0x1000);
        EXPECT_EQ(writes.front().value, 0xFF);
        const Bytes& last = writes.back().data;
        EXPECT_EQ(Bytes(last.begin() + (c.end - 0x1A00), last.end()),
                  Bytes(0x1A40 - c.end, 0xFF)) << "padded with 0xFF";
        for (int end : {Request::FLASH_END_1, Request::FLASH_END_2}) {
            ASSERT_EQ(Requests(end).size(), 1u);
            EXPECT_EQ(Requests(end)[0].index, 0x1A00);
            EXPECT_EQ(Requests(end)[0].value, 0xFFFF);
        }
        EXPECT_EQ(Requests(Request::FLASH_BEGIN).size(), 1u);

        // The flash now holds the fixed part, the image and erased bytes.
        Bytes expected = fixed;
        expected.insert(expected.end(), image.begin() + 0x1000, image.begin() + c.end);
        expected.resize(8192, 0xFF);
        EXPECT_EQ(synth->flash(), expected);
        EXPECT_EQ(Lines().front(), path);
        EXPECT_EQ(Lines().size(), 1u + (c.end + 15) / 16) << "the image, trimmed of its 0xFF end";
        std::string zeros;
        for (int i = 0; i < 16; ++i) zeros += "00 ";
        EXPECT_EQ(Lines()[1], "0000 " + zeros) << "one blank after the address";

        platform.openAnswers.push_back(dir.file("whole.hex"));
        WriteHexFile(dir.file("whole.hex"), 0, 8192, expected);
        f.verifyButton.click();
        EXPECT_EQ(Lines(), (std::vector<std::string>{
                               "Hex file compared to AVR flash up to address 0x1FFF", "0 errors!"}));
        ExpectTidyWire();
    }
}

TEST_F(FlasherTest, ImagesThatReachNothingRewritableSendNothing) {
    struct Case {
        const char* what;
        Bytes image;
        std::size_t lines;
    };
    const Case cases[] = {
        {"only below the start", Firmware(0x0000, 0x0800), 1u + 0x80},
        {"only 0xFF bytes", Bytes(0x2000, 0xFF), 1u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbsim::reset();
        SelfFlasher& f = Open();
        const std::vector<std::uint8_t> before = synth->flash();
        Offer(c.image, 0, static_cast<int>(c.image.size()));
        f.flashButton.click();
        EXPECT_EQ(Lines().size(), c.lines);
        EXPECT_TRUE(Requests(Request::FLASH_BEGIN).empty());
        EXPECT_EQ(f.statusBar.text(), "");
        EXPECT_EQ(synth->flash(), before);
        ExpectTidyWire();
    }
}

TEST_F(FlasherTest, FilesThatDoNotReadSendNothing) {
    struct Case {
        const char* what;
        std::string content;
        bool errorBox;
    };
    const Case cases[] = {
        {"bad checksum", ":0110000012DE\r\n", false},
        {"bad digits", ":01100000XY00\r\n", true},
        {"record beyond 0xFFFF", ":04FFFE0001020304F5\r\n", true},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbsim::reset();
        platform.errors.clear();
        SelfFlasher& f = Open();
        const std::string path = dir.file("bad.hex");
        WriteWholeFile(path, c.content);
        platform.openAnswers.push_back(path);
        f.flashButton.click();
        EXPECT_EQ(platform.errors.size(), c.errorBox ? 1u : 0u);
        EXPECT_TRUE(Requests(Request::FLASH_BEGIN).empty());
        ExpectTidyWire();
    }
}

TEST_F(FlasherTest, LosingTheDevicePartWaySaysWhereAndVerifyShowsIt) {
    SelfFlasher& f = Open();
    synth->failTransfers(TransferFault::Unplugged,
                         {.request = Request::FLASH_PAGE, .direction = USB_ENDPOINT_OUT, .skip = 3});
    const Bytes image = Firmware(0x1000, 0x1400);
    Offer(image, 0, 0x1400);
    f.flashButton.click();
    EXPECT_TRUE(platform.errors.empty());
    EXPECT_EQ(f.statusBar.text(),
              WithBackup("Flashing stopped at address 0x10C0: No such device. The blocks from "
                         "0x1000 to 0x10BF were written."));
    EXPECT_EQ(Requests(Request::FLASH_PAGE, 0x00).size(), 4u) << "no block after the failed one";
    EXPECT_EQ(Requests(Request::FLASH_END_1).size(), 1u) << "the end requests still go out";
    EXPECT_EQ(Requests(Request::FLASH_END_2).back().index, 0x10C0);

    // Plugged in again, the flash is verified against what it should hold.
    usbsim::plug("001", synth);
    Bytes intended = synth->flash();
    std::copy(image.begin() + 0x1000, image.end(), intended.begin() + 0x1000);
    platform.openAnswers.push_back(dir.file("intended.hex"));
    WriteHexFile(dir.file("intended.hex"), 0, 8192, intended);
    const auto [first, found] = std::mismatch(intended.begin(), intended.end(), synth->flash().begin());
    const long differing = std::inner_product(intended.begin(), intended.end(), synth->flash().begin(),
                                              0L, std::plus<>(), std::not_equal_to<>());
    ASSERT_GT(differing, 0);
    EXPECT_GE(first - intended.begin(), 0x10C0) << "the blocks before the loss are right";
    f.verifyButton.click();
    EXPECT_EQ(Lines().back(), std::to_string(differing) + " errors!");
    EXPECT_EQ(Lines().front(), "error at address " + HexText(first - intended.begin(), 4));
}

TEST_F(FlasherTest, AnImageLongerThanTheFlashStopsAtTheFirstRefusedBlock) {
    SelfFlasher& f = Open();
    Offer(Firmware(0x1000, 0x2100), 0, 0x2100);
    f.flashButton.click();
    EXPECT_EQ(f.statusBar.text(),
              WithBackup("Flashing stopped at address 0x2000: Broken pipe. The blocks from 0x1000 "
                         "to 0x1FFF were written."));
    EXPECT_EQ(synth->flash()[0x1FFF], Firmware(0x1000, 0x2000)[0x1FFF]);
}

TEST_F(FlasherTest, EveryFailedReadBackIsReported) {
    SelfFlasher& f = Open();
    synth->failTransfers(TransferFault::Short,
                         {.request = Request::FLASH_PAGE, .value = 0xEE, .skip = 1, .delivered = 10});
    Offer(Firmware(0x1000, 0x1100), 0, 0x1100);
    f.flashButton.click();
    EXPECT_EQ(f.statusBar.text(),
              WithBackup("4 blocks written, but reading back the blocks at 0x1040, 0x1080 and "
                         "0x10C0 failed: it answered 10 of 64 bytes."));
}

TEST_F(FlasherTest, ARunNamesEveryBlockThatDidNotReadBackAndWhereItStopped) {
    SelfFlasher& f = Open();
    synth->failTransfers(TransferFault::Short,
                         {.request = Request::FLASH_PAGE, .value = 0xEE, .skip = 1, .count = 1,
                          .delivered = 10});
    synth->failTransfers(TransferFault::Fail,
                         {.request = Request::FLASH_PAGE, .value = 0xEE, .skip = 3, .count = 1});
    synth->failTransfers(TransferFault::Unplugged, {.request = Request::FLASH_PAGE,
                                                    .direction = USB_ENDPOINT_OUT, .skip = 5});
    Offer(Firmware(0x1000, 0x1200), 0, 0x1200);
    f.flashButton.click();
    EXPECT_TRUE(platform.errors.empty());
    EXPECT_EQ(f.statusBar.text(),
              WithBackup("Flashing stopped at address 0x1140: No such device. The blocks from "
                         "0x1000 to 0x113F were written, but reading back the blocks at 0x1040 "
                         "(it answered 10 of 64 bytes) and 0x10C0 (Input/output error) failed."));
}

// Blocks that read back otherwise cannot be made on the emulator, whose
// flash keeps what it takes: the outcome is built as the run records it.
TEST(ProgrammingSummary, NamesEveryBlockThatFailedOrDiffered) {
    using enum BlockState;
    const auto block = [](int address, BlockState state, std::string why = "",
                          int firstDiffering = 0) {
        return ProgrammedBlock{address, state, std::move(why), firstDiffering};
    };
    struct Case {
        const char* what;
        std::vector<ProgrammedBlock> blocks;
        std::string summary;
    };
    const Case cases[] = {
        {"all read back", {block(0x1000, Verified), block(0x1040, Verified)},
         "2 blocks written and read back."},
        {"one differs", {block(0x1000, Differs, "", 0x1003), block(0x1040, Verified)},
         "2 blocks written, but the flash reads back differently at address 0x1003."},
        {"three differ",
         {block(0x1000, Differs, "", 0x1003), block(0x1040, Verified),
          block(0x1080, Differs, "", 0x10BF), block(0x10C0, Differs, "", 0x10C0)},
         "4 blocks written, but the flash reads back differently at addresses 0x1003, 0x10BF "
         "and 0x10C0."},
        {"one unread, two differ",
         {block(0x1000, Differs, "", 0x1010), block(0x1040, ReadBackFailed, "Broken pipe"),
          block(0x1080, Differs, "", 0x1081)},
         "3 blocks written, but reading back the block at 0x1040 failed: Broken pipe; the flash "
         "reads back differently at addresses 0x1010 and 0x1081."},
        {"a difference, then a stop",
         {block(0x1000, Differs, "", 0x1001), block(0x1040, WriteFailed, "No such device")},
         "Flashing stopped at address 0x1040: No such device. The blocks from 0x1000 to 0x103F "
         "were written, but the flash reads back differently at address 0x1001."},
        {"stopped at the first block", {block(0x1000, WriteFailed, "Broken pipe")},
         "Flashing stopped at address 0x1000: Broken pipe. Nothing was written."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Programming run{ProgrammingStatus::Sent, 0x1000, c.blocks};
        EXPECT_EQ(run.Summary(), c.summary);
    }
}

// --- the backup before programming -----------------------------------------------

TEST_F(FlasherTest, TheFlashIsBackedUpBeforeAnythingIsWritten) {
    SelfFlasher& f = Open();
    const Bytes before = synth->flash();
    std::vector<std::string> backupsAtFirstBlock;
    bool firstBlock = true;
    platform.whileRepainting = [&] {
        if (!firstBlock || !f.statusBar.text().starts_with("Flashing address")) return;
        firstBlock = false;
        backupsAtFirstBlock = KeptBackups("flash-");
        EXPECT_TRUE(Requests(Request::FLASH_PAGE, USB_ENDPOINT_OUT).empty());
    };
    Offer(Firmware(0x1000, 0x1100), 0, 0x1100);
    f.flashButton.click();
    ASSERT_EQ(backupsAtFirstBlock.size(), 1u) << "saved before the first block";
    EXPECT_EQ(KeptBackups("flash-"), backupsAtFirstBlock);
    EXPECT_NE(synth->flash(), before) << "the firmware was written";

    Bytes saved(65536, 0xFF);
    int lowest = 0;
    int span = 0;
    EXPECT_EQ(ReadHexFile(backupsAtFirstBlock[0], saved, lowest, span), HexEnd);
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(span, 8192);
    EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 8192), before);
    EXPECT_EQ(f.statusBar.text(),
              "4 blocks written and read back. Previous flash saved to " + backupsAtFirstBlock[0]);
    EXPECT_EQ(Requests(Request::FLASH_PAGE).size(), 128u + 4 + 4)
        << "the backup's reads, then each block written and read back";
}

TEST_F(FlasherTest, WithoutABackupNothingIsWritten) {
    struct Case {
        const char* what;
        std::function<void()> fault;
        BackupStatus status;
        std::string message;  // "...": what follows is the system's reason
    };
    const Case cases[] = {
        {"a folder that cannot be made",
         [this] { WriteWholeFile(dir.file("data"), "a file, not a folder"); },
         BackupStatus::NotSaved,
         "Nothing was written: the backup of the flash could not be saved: Cannot make the "
         "backup folder \"..."},
        {"a block not read",
         [this] {
             synth->failTransfers(TransferFault::Short,
                                  {.request = Request::FLASH_PAGE, .value = 0x00, .skip = 3,
                                   .count = 1, .delivered = 10});
         },
         BackupStatus::ReadFailed,
         "Nothing was written: the flash block at 0x00C0 could not be read for the backup: it "
         "answered 10 of 64 bytes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbsim::reset();
        std::filesystem::remove_all(dir.file("data"));
        platform.errors.clear();
        SelfFlasher& f = Open();
        const Bytes before = synth->flash();
        c.fault();
        const std::string firmware = HexFile(Firmware(0x1000, 0x1100), 0, 0x1100);

        const FirmwareFlashing flashing = f.FlashFirmware(Giving(firmware));
        EXPECT_EQ(flashing.backup.status, c.status);
        EXPECT_TRUE(flashing.backup.stoppedWriting());
        EXPECT_EQ(flashing.programming.status, ProgrammingStatus::NothingToSend);
        EXPECT_TRUE(flashing.programming.blocks.empty());
        const std::string text = flashing.backup.Text();
        const std::string known = c.message.substr(0, c.message.find("..."));
        EXPECT_TRUE(text.starts_with(known)) << text;

        synth->clearFaults();
        c.fault();
        platform.openAnswers.push_back(firmware);
        f.flashButton.click();
        EXPECT_EQ(platform.errors, std::vector<std::string>{text}) << "the error box says it";

        EXPECT_TRUE(Requests(Request::FLASH_BEGIN).empty());
        EXPECT_TRUE(Requests(Request::FLASH_PAGE, USB_ENDPOINT_OUT).empty());
        EXPECT_EQ(synth->flash(), before);
        EXPECT_TRUE(KeptBackups("flash-").empty());
        ExpectTidyWire();
    }
}

TEST_F(FlasherTest, ProgrammingCanGoWithoutABackupWhenAskedTo) {
    SelfFlasher& f = Open();
    WriteWholeFile(dir.file("data"), "a file, not a folder");
    const FirmwareFlashing flashing =
        f.FlashFirmware(Giving(HexFile(Firmware(0x1000, 0x1100), 0, 0x1100)), false);
    EXPECT_EQ(flashing.backup.status, BackupStatus::NotMade);
    EXPECT_TRUE(flashing.programming.verified());
    EXPECT_EQ(Requests(Request::FLASH_PAGE, USB_ENDPOINT_IN).size(), 4u) << "read-backs only";
}

// --- the dump to a file ----------------------------------------------------------

TEST_F(FlasherTest, TheDumpIsSavedAsAnIntelHexFileThatLoadsBack) {
    SelfFlasher& f = Open();
    EXPECT_FALSE(f.saveDumpButton.enabled()) << "nothing dumped yet";
    EXPECT_EQ(f.saveDumpButton.caption(), "Save Dump…");
    f.dumpButton.click();
    EXPECT_TRUE(f.saveDumpButton.enabled());
    const std::string path = dir.file("dump.hex");
    platform.saveAnswers.push_back(path);
    f.saveDumpButton.click();
    EXPECT_EQ(platform.dialogFilters, std::vector<std::string>{"Intel hex file|*.hex"});
    EXPECT_EQ(f.statusBar.text(), "Saved to " + path);
    EXPECT_TRUE(platform.errors.empty());

    Bytes saved(65536, 0x00);
    int lowest = 0;
    int span = 0;
    EXPECT_EQ(ReadHexFile(path, saved, lowest, span), HexEnd);
    EXPECT_EQ(lowest + span, 8192);
    EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 8192), synth->flash());

    // A cancelled dialog saves nothing and says nothing.
    f.saveDumpButton.click();
    EXPECT_EQ(f.statusBar.text(), "Saved to " + path);
}

TEST_F(FlasherTest, OnlyAWholeDumpOfTheFlashAsItIsCanBeSaved) {
    struct Case {
        const char* what;
        std::function<void()> after;  // what follows a whole dump
        bool kept;
    };
    const Case cases[] = {
        {"a whole dump", [] {}, true},
        {"then a check", [this] { flasher->checkVersionButton.click(); }, true},
        {"then a dump with a block missing",
         [this] {
             synth->failTransfers(TransferFault::Fail,
                                  {.request = Request::FLASH_PAGE, .skip = 5, .count = 1});
             flasher->dumpButton.click();
         },
         false},
        {"then the device is gone at a dump",
         [this] {
             usbsim::unplug(*synth);
             flasher->DumpFlash();
         },
         false},
        {"then programming",
         [this] { flasher->FlashFirmware(Giving(HexFile(Firmware(0x1000, 0x1100), 0, 0x1100))); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbsim::reset();
        SelfFlasher& f = Open();
        f.DumpFlash();
        c.after();
        EXPECT_EQ(f.saveDumpButton.enabled(), c.kept);
        const std::string path = dir.file("dump.hex");
        std::filesystem::remove(path);
        const DumpSaving saving = f.SaveDump(path);
        EXPECT_EQ(saving.dumped, c.kept);
        EXPECT_EQ(saving.ok(), c.kept);
        EXPECT_EQ(std::filesystem::exists(path), c.kept);
        ExpectTidyWire();
    }
}

TEST_F(FlasherTest, AFileThatCannotBeWrittenIsTheErrorBox) {
    SelfFlasher& f = Open();
    f.dumpButton.click();
    const std::string path = dir.file("no such folder/dump.hex");
    const DumpSaving saving = f.SaveDump(path);
    EXPECT_TRUE(saving.dumped);
    EXPECT_EQ(saving.file.fault, HexFileFault::Unusable);
    EXPECT_FALSE(saving.ok());

    platform.saveAnswers.push_back(path);
    f.saveDumpButton.click();
    EXPECT_EQ(platform.errors, std::vector<std::string>{saving.file.message});
    EXPECT_EQ(f.statusBar.text(), "Flash read: 8192 bytes.");
}

// --- the operations, as other code calls them ------------------------------------

// How the device is taken away from an operation, or not.
enum class Loss { None, Before, AfterIdentifying, AfterBackup };

void Lose(usbsim::Synthesizer& device, Loss loss) {
    if (loss == Loss::Before) usbsim::unplug(device);
    if (loss == Loss::AfterIdentifying) device.unplugAtScan(1);
    if (loss == Loss::AfterBackup) device.unplugAtScan(2);
}

TEST_F(FlasherTest, ReadFirmwareInfoReturnsSupportStartAndAFaultyAnswer) {
    struct Case {
        const char* what;
        usbsim::SynthesizerOptions options;
        std::optional<TransferFault> fault;
        usbsim::When when;
        Loss loss;
        FirmwareSupport support;
        std::uint16_t start;
        std::optional<std::string> answerFault;
    };
    const usbsim::When info{.request = Request::FLASH_INFO};
    const usbsim::SynthesizerOptions at1040{.flashStart = 0x1040};
    const Case cases[] = {
        {"supported", at1040, std::nullopt, info, Loss::None, FirmwareSupport::Supported, 0x1040,
         std::nullopt},
        {"unsupported", {.selfFlashing = false}, std::nullopt, info, Loss::None,
         FirmwareSupport::Unsupported, 0xFFFF, std::nullopt},
        {"no answer", at1040, TransferFault::Short, info, Loss::None, FirmwareSupport::Unanswered,
         0x0000, "it answered 0 of 2 bytes"},
        {"half an answer", at1040, TransferFault::Short,
         {.request = Request::FLASH_INFO, .delivered = 1}, Loss::None, FirmwareSupport::Unanswered,
         0x0040, "it answered 1 of 2 bytes"},
        {"a failed request", at1040, TransferFault::Fail, info, Loss::None,
         FirmwareSupport::Unanswered, 0x0000, "Input/output error"},
        {"device absent", at1040, std::nullopt, info, Loss::Before, FirmwareSupport::DeviceAbsent,
         0x0000, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbsim::reset();
        SelfFlasher& f = Open(c.options);
        if (c.fault) synth->failTransfers(*c.fault, c.when);
        Lose(*synth, c.loss);
        const FirmwareInfo firmware = f.ReadFirmwareInfo();
        EXPECT_EQ(firmware.support, c.support);
        EXPECT_EQ(firmware.supported(), c.support == FirmwareSupport::Supported);
        EXPECT_EQ(firmware.flashStart, c.start);
        EXPECT_EQ(f.flashStart, c.start);
        EXPECT_EQ(firmware.answerFault, c.answerFault);
        EXPECT_TRUE(platform.errors.empty());
        ExpectTidyWire();
    }
}

TEST_F(FlasherTest, CheckVersionReturnsWhereItStoppedAndTheDifferences) {
    struct Case {
        const char* what;
        usbsim::SynthesizerOptions options;
        Loss loss;
        std::string content;  // "fixed": the flash's own fixed part, "-": no file chosen
        FirmwareSupport support;
        bool read;
        HexFileFault fault;
        int asked;
    };
    const Case cases[] = {
        {"device absent", {.flashStart = 0x1000}, Loss::Before, "fixed",
         FirmwareSupport::DeviceAbsent, false, HexFileFault::NoFile, 0},
        {"unsupported", {.selfFlashing = false}, Loss::None, "fixed", FirmwareSupport::Unsupported,
         false, HexFileFault::NoFile, 0},
        {"device gone after identifying", {.flashStart = 0x1000}, Loss::AfterIdentifying, "fixed",
         FirmwareSupport::Supported, false, HexFileFault::NoFile, 0},
        {"no file chosen", {.flashStart = 0x1000}, Loss::None, "-", FirmwareSupport::Supported,
         true, HexFileFault::NoFile, 1},
        {"bad checksum", {.flashStart = 0x1000}, Loss::None, ":0110000012DE\r\n",
         FirmwareSupport::Supported, true, HexFileFault::Rejected, 1},
        {"bad digits", {.flashStart = 0x1000}, Loss::None, ":01100000XY00\r\n",
         FirmwareSupport::Supported, true, HexFileFault::Unusable, 1},
        {"the fixed part", {.flashStart = 0x1000}, Loss::None, "fixed", FirmwareSupport::Supported,
         true, HexFileFault::None, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbsim::reset();
        asked = 0;
        SelfFlasher& f = Open(c.options);
        std::string path;
        if (c.content == "fixed") {
            path = HexFile(synth->flash(), 0, 0x1000);
        } else if (c.content != "-") {
            path = dir.file("fw.hex");
            WriteWholeFile(path, c.content);
        }
        Lose(*synth, c.loss);
        const Bytes earlier{1, 2, 3};
        f.flashImage = earlier;

        const VersionCheck check = f.CheckVersion(Giving(path));
        EXPECT_EQ(check.firmware.support, c.support);
        EXPECT_EQ(check.fixedPart.deviceFound, c.read);
        EXPECT_EQ(check.image.fault, c.fault);
        EXPECT_EQ(check.compared(), c.fault == HexFileFault::None);
        EXPECT_TRUE(check.differing.empty());
        EXPECT_EQ(asked, c.asked) << "the file is asked for after the fixed part was read";
        if (c.read) {
            EXPECT_TRUE(check.fixedPart.complete());
            EXPECT_EQ(check.fixedPart.bytes,
                      Bytes(synth->flash().begin(), synth->flash().begin() + 0x1000));
        }
        if (c.fault == HexFileFault::Rejected) {
            EXPECT_EQ(check.image.message, "Error reading " + path);
            EXPECT_TRUE(f.flashImage.empty()) << "a rejected file empties the image";
        } else if (c.fault == HexFileFault::None) {
            EXPECT_EQ(f.flashImage, Bytes(synth->flash().begin(), synth->flash().begin() + 0x1000));
        } else {
            EXPECT_EQ(f.flashImage, earlier);
        }
        EXPECT_TRUE(platform.errors.empty());
        ExpectTidyWire();
    }
}

TEST_F(FlasherTest, CheckVersionListsTheDifferingAddresses) {
    SelfFlasher& f = Open();
    Bytes fixed(synth->flash().begin(), synth->flash().begin() + 0x1000);
    fixed[0x0123] ^= 0x01;
    const VersionCheck check = f.CheckVersion(Giving(HexFile(fixed, 0, 0x0FFE)));
    EXPECT_TRUE(check.compared());
    EXPECT_EQ(check.firmware.flashStart, 0x1000);
    EXPECT_EQ(check.differing, (std::vector<int>{0x0123, 0x0FFE, 0x0FFF}));
    EXPECT_EQ(Lines().back(), "3 errors!") << "listed as the window lists them";
}

TEST_F(FlasherTest, TheDeviceSearchsOwnErrorsPassAsAppError) {
    SelfFlasher& f = Open();
    synth->failOpens();
    EXPECT_THROW(f.DumpFlash(), AppError);
    EXPECT_THROW(f.ReadFirmwareInfo(), AppError);
}

TEST_F(FlasherTest, DumpFlashReturnsTheBytesAndTheFirstBlockThatFailed) {
    struct Case {
        const char* what;
        std::optional<TransferFault> fault;
        usbsim::When when;
        bool found;
        std::optional<int> faultAt;
        std::string why;
    };
    const usbsim::When page{.request = Request::FLASH_PAGE};
    const Case cases[] = {
        {"all delivered", std::nullopt, page, true, std::nullopt, ""},
        {"one failed", TransferFault::Fail, {.request = Request::FLASH_PAGE, .skip = 1, .count = 1},
         true, 0x0040, "Input/output error"},
        {"one short", TransferFault::Short,
         {.request = Request::FLASH_PAGE, .skip = 2, .count = 1, .delivered = 10}, true, 0x0080,
         "it answered 10 of 64 bytes"},
        {"unplugged", TransferFault::Unplugged, {.request = Request::FLASH_PAGE, .skip = 3}, true,
         0x00C0, "No such device"},
        {"device absent", std::nullopt, page, false, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbsim::reset();
        SelfFlasher& f = Open();
        const Bytes flash = synth->flash();
        if (c.fault) synth->failTransfers(*c.fault, c.when);
        if (!c.found) usbsim::unplug(*synth);
        std::pair<int, int> shown;
        platform.whileRepainting = [&] {
            shown = {f.statusBar.progress(), f.statusBar.progressTotal()};
        };

        const FlashRead dump = f.DumpFlash();
        platform.whileRepainting = nullptr;
        EXPECT_EQ(dump.deviceFound, c.found);
        EXPECT_EQ(dump.complete(), c.found && !c.faultAt);
        ASSERT_EQ(dump.firstFault.has_value(), c.faultAt.has_value());
        if (c.faultAt) {
            EXPECT_EQ(dump.firstFault->address, *c.faultAt);
            EXPECT_EQ(dump.firstFault->why, c.why);
        }
        EXPECT_EQ(dump.bytes.size(), c.found ? 8192u : 0u);
        if (c.found) {
            EXPECT_EQ(shown, std::make_pair(128, 128)) << "counted to the last block";
            const int good = c.faultAt.value_or(8192);
            EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + good, dump.bytes.begin()));
            EXPECT_EQ(Bytes(dump.bytes.begin(), dump.bytes.begin() + good),
                      Bytes(f.flashReadBack.begin(), f.flashReadBack.begin() + good));
        }
        EXPECT_TRUE(platform.errors.empty());
        ExpectTidyWire();
    }
}

TEST_F(FlasherTest, VerifyFirmwareReturnsWhereItStoppedAndTheDifferences) {
    struct Case {
        const char* what;
        int fileEnd;  // 0: no file chosen; -1: a bad checksum
        bool plugged;
        HexFileFault fault;
        bool read;
    };
    const Case cases[] = {
        {"the whole flash", 0x2000, true, HexFileFault::None, true},
        {"a file of the fixed part", 0x1000, true, HexFileFault::None, true},
        {"no file chosen", 0, true, HexFileFault::NoFile, false},
        {"bad checksum", -1, true, HexFileFault::Rejected, false},
        {"device absent", 0x2000, false, HexFileFault::None, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbsim::reset();
        SelfFlasher& f = Open();
        const Bytes flash = synth->flash();
        std::string path;
        if (c.fileEnd > 0) path = HexFile(flash, 0, c.fileEnd);
        if (c.fileEnd < 0) {
            path = dir.file("bad.hex");
            WriteWholeFile(path, ":0110000012DE\r\n");
        }
        if (!c.plugged) usbsim::unplug(*synth);

        const FirmwareVerification verification = f.VerifyFirmware(Giving(path));
        EXPECT_EQ(verification.image.fault, c.fault);
        EXPECT_EQ(verification.flash.deviceFound, c.read);
        EXPECT_EQ(verification.compared(), c.read);
        std::vector<int> expected;
        for (int a = std::max(c.fileEnd, 0); c.read && a < 0x2000; ++a)
            if (flash[a] != 0xFF) expected.push_back(a);
        EXPECT_EQ(verification.differing, expected);
        if (c.read) {
            EXPECT_EQ(Lines().back(), std::to_string(expected.size()) + " errors!");
        }
        if (c.fileEnd == 0x1000) {
            EXPECT_FALSE(expected.empty());
        }
        EXPECT_TRUE(platform.errors.empty());
        ExpectTidyWire();
    }
}

TEST_F(FlasherTest, FlashFirmwareReturnsWhereItStopped) {
    using enum BackupStatus;
    struct Case {
        const char* what;
        usbsim::SynthesizerOptions options;
        Loss loss;
        int fileEnd;  // 0: no file chosen; -1: a bad checksum
        FirmwareSupport support;
        HexFileFault fault;
        BackupStatus backup;
        ProgrammingStatus status;
        int asked;
    };
    const usbsim::SynthesizerOptions at1000{.flashStart = 0x1000};
    const Case cases[] = {
        {"device absent", at1000, Loss::Before, 0x1100, FirmwareSupport::DeviceAbsent,
         HexFileFault::NoFile, NotMade, ProgrammingStatus::NothingToSend, 0},
        {"unsupported", {.selfFlashing = false}, Loss::None, 0x1100,
         FirmwareSupport::Unsupported, HexFileFault::NoFile, NotMade,
         ProgrammingStatus::NothingToSend, 0},
        {"no file chosen", at1000, Loss::None, 0, FirmwareSupport::Supported,
         HexFileFault::NoFile, NotMade, ProgrammingStatus::NothingToSend, 1},
        {"bad checksum", at1000, Loss::None, -1, FirmwareSupport::Supported,
         HexFileFault::Rejected, NotMade, ProgrammingStatus::NothingToSend, 1},
        {"only below the start", at1000, Loss::None, 0x0800, FirmwareSupport::Supported,
         HexFileFault::None, NotMade, ProgrammingStatus::NothingToSend, 1},
        {"device gone after identifying", at1000, Loss::AfterIdentifying, 0x1100,
         FirmwareSupport::Supported, HexFileFault::None, DeviceAbsent,
         ProgrammingStatus::NothingToSend, 1},
        {"device gone after the backup", at1000, Loss::AfterBackup, 0x1100,
         FirmwareSupport::Supported, HexFileFault::None, Saved, ProgrammingStatus::DeviceAbsent, 1},
        {"sent", at1000, Loss::None, 0x1100, FirmwareSupport::Supported, HexFileFault::None, Saved,
         ProgrammingStatus::Sent, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbsim::reset();
        asked = 0;
        SelfFlasher& f = Open(c.options);
        std::string path;
        if (c.fileEnd > 0) path = HexFile(Firmware(0, c.fileEnd), 0, c.fileEnd);
        if (c.fileEnd < 0) {
            path = dir.file("bad.hex");
            WriteWholeFile(path, ":0110000012DE\r\n");
        }
        Lose(*synth, c.loss);

        const FirmwareFlashing flashing = f.FlashFirmware(Giving(path));
        EXPECT_EQ(flashing.firmware.support, c.support);
        EXPECT_EQ(flashing.image.fault, c.fault);
        EXPECT_EQ(flashing.backup.status, c.backup);
        EXPECT_EQ(flashing.backup.stoppedWriting(), c.backup == DeviceAbsent);
        EXPECT_EQ(flashing.backup.file.ok(), c.backup == Saved);
        EXPECT_EQ(flashing.programming.status, c.status);
        EXPECT_EQ(flashing.programming.verified(), c.status == ProgrammingStatus::Sent);
        EXPECT_EQ(flashing.programming.blocks.size(),
                  c.status == ProgrammingStatus::Sent ? 4u : 0u);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(Requests(Request::FLASH_BEGIN).size(),
                  c.status == ProgrammingStatus::Sent ? 1u : 0u);
        EXPECT_TRUE(platform.errors.empty());
        ExpectTidyWire();
    }
}

TEST_F(FlasherTest, FlashFirmwareReturnsEachBlocksState) {
    struct Case {
        const char* what;
        int end;
        std::optional<TransferFault> fault;
        usbsim::When when;
        std::vector<BlockState> states;  // after `verified` blocks read back the same
        int verified;
        std::string why;
    };
    using enum BlockState;
    const Case cases[] = {
        {"all read back", 0x1100, std::nullopt, {}, {}, 4, ""},
        {"a write lost", 0x1400, TransferFault::Unplugged,
         {.request = Request::FLASH_PAGE, .direction = USB_ENDPOINT_OUT, .skip = 3},
         {WriteFailed}, 3, "No such device"},
        {"a short read-back", 0x1100, TransferFault::Short,
         {.request = Request::FLASH_PAGE, .value = 0xEE, .skip = 1, .count = 1, .delivered = 10},
         {ReadBackFailed, Verified, Verified}, 1, "it answered 10 of 64 bytes"},
        {"beyond the flash", 0x2100, std::nullopt, {}, {WriteFailed}, 64, "Broken pipe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbsim::reset();
        SelfFlasher& f = Open();
        if (c.fault) synth->failTransfers(*c.fault, c.when);
        const std::string path = HexFile(Firmware(0x1000, c.end), 0, c.end);
        const Programming run = f.FlashFirmware(Giving(path)).programming;
        EXPECT_EQ(run.status, ProgrammingStatus::Sent);
        EXPECT_EQ(run.start, 0x1000);
        EXPECT_EQ(run.verified(), c.states.empty());
        ASSERT_EQ(run.blocks.size(), c.verified + c.states.size());
        for (std::size_t b = 0; b < run.blocks.size(); ++b) {
            SCOPED_TRACE(b);
            const ProgrammedBlock& block = run.blocks[b];
            const BlockState state = b < static_cast<std::size_t>(c.verified)
                                         ? Verified
                                         : c.states[b - c.verified];
            EXPECT_EQ(block.address, 0x1000 + 64 * static_cast<int>(b));
            EXPECT_EQ(block.state, state);
            EXPECT_EQ(block.written(), state != WriteFailed);
            EXPECT_EQ(block.why, static_cast<int>(b) == c.verified ? c.why : "");
        }
        EXPECT_TRUE(platform.errors.empty());
        ExpectTidyWire();
    }
}

TEST_F(FlasherTest, ADeviceLostBetweenStepsIsTheErrorBoxOfTheStep) {
    const std::string unquoted =
        "Could not find USB device VELKOR-I2C with vid=$16C0 and pid=$5DC !";
    struct Case {
        const char* what;
        ui::Button SelfFlasher::*button;
        int scan;  // the device search it is gone at
        std::string message;
    };
    const Case cases[] = {
        {"check version: the block reads", &SelfFlasher::checkVersionButton, 1, unquoted},
        {"flash: the backup", &SelfFlasher::flashButton, 1, kNotFound},
        {"flash: the programming", &SelfFlasher::flashButton, 2, kNotFound},
        {"verify: the block reads", &SelfFlasher::verifyButton, 0, unquoted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbsim::reset();
        platform.errors.clear();
        SelfFlasher& f = Open();
        synth->unplugAtScan(c.scan);
        Offer(Firmware(0x1000, 0x1100), 0, 0x1100);
        (f.*c.button).click();
        EXPECT_EQ(platform.errors, std::vector<std::string>{c.message});
        EXPECT_TRUE(Requests(Request::FLASH_BEGIN).empty());
        ExpectTidyWire();
    }
}

// --- the window's life ---------------------------------------------------------

TEST_F(FlasherTest, OpeningStopsKeyingAndClosingRestoresDetectionOnly) {
    synth = usbsim::plugSynthesizer();
    CreateWindows();
    main = &windows->Main();
    flasher = &windows->Of<SelfFlasher>();
    main->onlinePollTimer.fire();
    main->fskCheckBox.click();
    ASSERT_TRUE(main->fskCheckBox.checked());
    main->WindowItem("flasherItem").click();
    EXPECT_FALSE(main->fskCheckBox.checked()) << "keying off";
    EXPECT_EQ(state.deviceHandle, nullptr);
    EXPECT_FALSE(main->onlineDetectCheckBox.checked());
    EXPECT_FALSE(main->window.enabled());
    EXPECT_TRUE(flasher->window.visible());
    EXPECT_TRUE(flasher->window.close());
    EXPECT_TRUE(main->onlineDetectCheckBox.checked());
    EXPECT_FALSE(main->fskCheckBox.checked()) << "keying stays off";
    EXPECT_TRUE(main->window.enabled());
}

}  // namespace
