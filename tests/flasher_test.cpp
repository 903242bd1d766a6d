// The self-flasher, driven through its buttons against the emulated device's
// bootloader: what it shows of the firmware update (tests/firmware_update_test.cpp
// tests the update itself).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <numeric>
#include <optional>

#include "common/NumberText.h"
#include "devicelink/Requests.h"
#include "eeprom/Backups.h"
#include "eeprom/IntelHex.h"
#include "support/Firmware.h"
#include "support/KelvaneFixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using usbsim::TransferFault;

// The wording with the device name in quotes. The block reads of a dump, a version check or a
// verify report a missing device without the quotes, so comparing the exact text also shows which
// step met the loss.
const std::string kNotFound =
    "Could not find USB device \"VELKOR-I2C\" with vid=$16C0 and pid=$5DC !";

// Clicks the logic's own buttons and then looks at four places: the status line and listing, the
// platform's record of dialogs and errors, the requests seen on the emulated bus, and the device's
// flash. A click returns when its operation has ended, so answers and faults have to be in place
// before it, and anything to be seen during the run is collected by platform.whileRepainting.
class FlasherTest : public KelvaneFixture {
protected:
    // Opened as the operator does: Setup, Flash in the main window.
    SelfFlasher& Open(usbsim::SynthesizerOptions options = {.flashStart = 0x1000}) {
        // The device is plugged before the menu item is clicked, since opening the window already
        // asks it for its identification.
        synth = usbsim::plugSynthesizer("001", std::move(options));
        CreateWindows();
        main = &windows->Main();
        flasher = &windows->Of<SelfFlasher>();
        main->WindowItem("flasherItem").click();
        // Drops what opening itself sent, such as its FLASH_INFO request, so that a test counts
        // its own requests from zero.
        usbsim::clearTransfers();
        return *flasher;
    }

    // A hex file of image[start, end).
    std::string HexFile(const Bytes& image, int start, int end,
                        const std::string& name = "fw.hex") {
        const std::string path = dir.file(name);
        // WriteHexFile takes a length, not an end: 0x0000 to 0x1100 is passed as start 0 and
        // 0x1100 bytes.
        WriteHexFile(path, start, end - start, image);
        return path;
    }

    // The same, offered to the next file dialog.
    std::string Offer(const Bytes& image, int start, int end, const std::string& name = "fw.hex") {
        const std::string path = HexFile(image, start, end, name);
        platform.openAnswers.push_back(path);
        return path;
    }

    // A file source for calling the update directly.
    static ImageFileSource Giving(const std::string& path) {
        // The path is captured by copy, because the argument may be a temporary that is gone when
        // the update calls the source.
        return [path] { return path; };
    }

    // The next question before a write is answered Write.
    void AnswerWrite() { platform.confirmAnswers.push_back(true); }

    // The status line at every repaint.
    void RecordStatuses() {
        // The callback stays set after the click, and the list grows until a test clears it; a
        // test that runs several cases has to reset them itself.
        platform.whileRepainting = [this] { statuses.push_back(flasher->statusBar.text()); };
    }

    // Shows the listing as it is now. A test that compares it with a later state takes a copy
    // first.
    const std::vector<std::string>& Lines() const { return flasher->listing.lines(); }

    // The update the window shows.
    FirmwareUpdate& Update() const { return windows->Synth().firmwareUpdate; }

    // The outcome of a run, as the status line ends it: with the one backup.
    std::string WithBackup(const std::string& outcome) const {
        // To be called after the run, as it looks into the backup folder then. A second backup,
        // for instance one left by an earlier case, fails the check. That check is an EXPECT
        // because gtest's ASSERT macros need a function returning void, and so the empty list is
        // handled when the text is built.
        const std::vector<std::string> backups = KeptBackups("flash-");
        EXPECT_EQ(backups.size(), 1u);
        return outcome + " Previous flash saved to " + (backups.empty() ? "" : backups[0]);
    }

    // Both stay null until a test creates the windows, through Open() or by itself, and they are
    // set again whenever new windows are made.
    MainWindow* main = nullptr;
    SelfFlasher* flasher = nullptr;
    std::vector<std::string> statuses;
};

// --- identification and the version check ------------------------------------

// Whoever identifies the firmware, the status line says what it answered.
TEST_F(FlasherTest, TheStatusShowsEachIdentification) {
    // The fault is a function because it needs the device, which exists only after Open(); null
    // means that the device answers normally.
    struct Case {
        const char* what;
        usbsim::SynthesizerOptions options;
        std::function<void(usbsim::Synthesizer&)> fault;
        bool supported;
        std::string status;
    };
    // The case names give the two answer bytes as sent, low byte first: 00 10 is 0x1000. FF FF
    // means that the firmware cannot rewrite itself. 00 00 is a valid start, which is why an
    // answer of no bytes must be told apart from it by its length.
    const Case cases[] = {
        {"00 10", {.flashStart = 0x1000}, nullptr, true, "Flashable Start Address = 0x1000"},
        {"FF FF", {.selfFlashing = false}, nullptr, false, "Error: Unsupported Firmware!"},
        {"no answer", {.flashStart = 0x1000},
         [](usbsim::Synthesizer& d) {
             // With no delivered count given the device answers nothing, hence "0 of 2 bytes" in
             // the status.
             d.failTransfers(TransferFault::Short, {.request = Request::FLASH_INFO});
         },
         false,
         "Error: The device did not say where its flash may be rewritten (it answered 0 of 2 "
         "bytes)."},
        {"00 00", {.flashStart = 0x0000}, nullptr, true, "Flashable Start Address = 0x0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbsim::reset();
        SelfFlasher& f = Open(c.options);
        // Set after opening, so that the window's own identification succeeds and the one asked
        // for below meets the fault.
        if (c.fault) c.fault(*synth);
        // The update is called directly, not through a button, and the window's status line still
        // has to follow it.
        EXPECT_EQ(Update().ReadFirmwareInfo().supported(), c.supported);
        EXPECT_EQ(f.statusBar.text(), c.status);
        ExpectTidyWire();
    }
}

// As it opens, the window says which synthesizer it works on and what its
// firmware tells of itself; an absent one is said there, not in a box.
TEST_F(FlasherTest, OpeningIntroducesTheSynthesizer) {
    struct Case {
        const char* what;
        usbsim::SynthesizerOptions options;
        bool attached;
        std::string label;
        std::string status;
    };
    const Case cases[] = {
        {"rewritable", {.flashStart = 0x1000}, true,
         "VELKOR-I2C 0001: boot area 0x0000-0x0FFF, rewritable from 0x1000; it reports no "
         "firmware version.",
         "Flashable Start Address = 0x1000"},
        {"unsupported", {.selfFlashing = false}, true,
         "VELKOR-I2C 0001: its firmware cannot rewrite itself; it reports no firmware version.",
         "Error: Unsupported Firmware!"},
        {"absent", {}, false, "No synthesizer is attached.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbsim::reset();
        synth = usbsim::plugSynthesizer("001", c.options);
        // The absent case uses a device that was made and then taken off the bus, so nothing
        // answers when the window opens.
        if (!c.attached) usbsim::unplug(*synth);
        CreateWindows();
        flasher = &windows->Of<SelfFlasher>();
        // Creating the windows must not query the device; the label is filled by the menu click
        // that follows.
        EXPECT_EQ(flasher->identificationLabel.caption(), "") << "asked as it opens";
        windows->Main().WindowItem("flasherItem").click();
        EXPECT_EQ(flasher->identificationLabel.caption(), c.label);
        EXPECT_EQ(flasher->statusBar.text(), c.status);
        // One request per opening, and none when there is no device to send it to.
        EXPECT_EQ(Requests(Request::FLASH_INFO).size(), c.attached ? 1u : 0u);
        EXPECT_TRUE(platform.errors.empty());
        EXPECT_TRUE(flasher->window.close());
        ExpectTidyWire();
    }
}

// The same window is opened twice, first without and then with the device. A label filled in just
// once would still say that none is attached.
TEST_F(FlasherTest, ReopeningIntroducesTheSynthesizerAttachedNow) {
    synth = usbsim::plugSynthesizer("001", {.serial = "A1B2", .flashStart = 0x1000});
    usbsim::unplug(*synth);
    CreateWindows();
    flasher = &windows->Of<SelfFlasher>();
    windows->Main().WindowItem("flasherItem").click();
    ASSERT_EQ(flasher->identificationLabel.caption(), "No synthesizer is attached.");
    EXPECT_TRUE(flasher->window.close());
    usbsim::plug("001", synth);
    windows->Main().WindowItem("flasherItem").click();
    EXPECT_EQ(flasher->identificationLabel.caption(),
              "VELKOR-I2C A1B2: boot area 0x0000-0x0FFF, rewritable from 0x1000; it reports no "
              "firmware version.");
}

TEST_F(FlasherTest, CheckVersionComparesTheFixedPart) {
    SelfFlasher& f = Open();
    // The boot area, 0x0000 to 0x0FFF: the part below the rewritable start, which the check
    // compares.
    const Bytes fixed(synth->flash().begin(), synth->flash().begin() + 0x1000);
    Offer(fixed, 0, 0x1000);
    f.checkVersionButton.click();
    // 0x1000 bytes in blocks of 64 make 64 reads, and the last begins at 0x1000 - 0x40 = 0x0FC0.
    EXPECT_EQ(Requests(Request::FLASH_PAGE).size(), 64u);
    EXPECT_EQ(Requests(Request::FLASH_PAGE).back().index, 0x0FC0);
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "Hex file compared to AVR flash up to address 0x0FFF", "0 errors!"}));
    EXPECT_EQ(f.statusBar.text(), "Boot area 0x0000-0x0FFF compared with the file: no differences.");
    EXPECT_TRUE(platform.errors.empty());
}

TEST_F(FlasherTest, CheckVersionListsDifferencesAndMissingBytesAsFF) {
    SelfFlasher& f = Open();
    Bytes fixed(synth->flash().begin(), synth->flash().begin() + 0x1000);
    // Flipping one bit is enough for a difference, and at this address alone among those the file
    // holds.
    fixed[0x0123] ^= 0x01;
    // The file stops short of the start: what it lacks counts as 0xFF.
    Offer(fixed, 0, 0x0FFE);
    f.checkVersionButton.click();
    // Three differences, then the line naming the range, then the total. The file ends at 0x0FFD,
    // so the flash bytes at 0x0FFE and 0x0FFF are compared with 0xFF; they show up because the
    // emulated boot area holds something else there.
    ASSERT_EQ(Lines().size(), 5u);
    EXPECT_EQ(Lines()[0], "error at address 0123");
    EXPECT_EQ(Lines()[1], "error at address 0FFE");
    EXPECT_EQ(Lines()[2], "error at address 0FFF");
    EXPECT_EQ(Lines()[4], "3 errors!");
}

TEST_F(FlasherTest, ACancelledDialogKeepsTheBlockListing) {
    SelfFlasher& f = Open();
    // No file has been offered, so the dialog counts as cancelled, yet the boot area that was read
    // is still listed.
    f.checkVersionButton.click();
    // 0x1000 bytes at 16 a line give 256 lines, the last one starting at 255 * 16 = 0x0FF0.
    ASSERT_EQ(Lines().size(), 256u);
    EXPECT_EQ(Lines()[0].substr(0, 6), "0000  ");
    EXPECT_EQ(Lines()[255].substr(0, 6), "0FF0  ");
    // Four address digits and two blanks, then two digits and a blank for each of 16 bytes: 6 + 48
    // = 54 characters.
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
    // A start of 0x0041 leaves 65 bytes below it, which need two blocks of 64, and the last
    // compared address is 0x0040. A start of 0x0000 still reads one block, and its summary shows 0
    // - 1 as a 32-bit number.
    for (const Case& c : {Case{0x0041, 2, "Hex file compared to AVR flash up to address 0x0040"},
                          Case{0x0000, 1, "Hex file compared to AVR flash up to address 0xFFFFFFFF"}}) {
        SCOPED_TRACE(c.start);
        usbsim::reset();
        SelfFlasher& f = Open({.flashStart = c.start});
        // 0x80 bytes cover the two blocks of the larger case, so no byte is missing from the file.
        const Bytes fixed(synth->flash().begin(), synth->flash().begin() + 0x80);
        Offer(fixed, 0, 0x80);
        f.checkVersionButton.click();
        EXPECT_EQ(Requests(Request::FLASH_PAGE).size(), c.blocks);
        // The index below is size() - 2, which would wrap round on a shorter listing.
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
    // Short and Fail differ in the reason given in the status: the number of bytes that came, or
    // the system's error text. Both must stop the operation as firmly as an unsupported device
    // does.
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
        // The fake platform keeps its records from case to case, so they are cleared here.
        platform.dialogFilters.clear();
        SelfFlasher& f = Open(c.options);
        // The window has already identified the device when the fault is set. Both buttons must
        // therefore ask again and go by the new answer, not by the one from opening.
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
    // Opening with the device attached left the flashable start address on the status line, so the
    // empty status expected at the end shows that it was cleared.
    usbsim::unplug(*synth);
    f.checkVersionButton.click();
    f.dumpButton.click();
    // The version check stops at its identification, which quotes the name; the dump goes straight
    // to reading blocks, which does not.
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
    std::string first = "0000  ";
    // A blank follows the last byte too, so the expected line ends in one.
    for (int i = 0; i < 16; ++i) first += HexText(synth->flash()[i], 2) + " ";
    EXPECT_EQ(Lines()[0], first);
}

// While the flash is read the status says so; once read, how it ended.
TEST_F(FlasherTest, DumpAndVerifySayTheyFinished) {
    // Covers dumps and verifies alike, because both read the whole flash with the same status. A
    // change is given for the verifies, and a short block for the dump that has one.
    struct Case {
        const char* what;
        bool verify;
        std::function<void(Bytes&)> change;  // of the file verified against
        std::optional<usbsim::When> shortBlock;
        std::string status;
    };
    // Lets three block reads pass and cuts the next one to 10 bytes. That is the block at 3 * 64 =
    // 0x00C0, which the status names.
    const usbsim::When fourthBlock{.request = Request::FLASH_PAGE, .skip = 3, .count = 1,
                                   .delivered = 10};
    const std::string unread =
        " The flash block at 0x00C0 could not be read: it answered 10 of 64 bytes.";
    // A dump with a short block still reports 8192 bytes read, with the unread block named after
    // it. The verify cases settle the singular: "1 byte differs" but "3 bytes differ".
    const Case cases[] = {
        {"a dump", false, nullptr, std::nullopt, "Flash read: 8192 bytes."},
        {"a dump short of a block", false, nullptr, fourthBlock, "Flash read: 8192 bytes." + unread},
        {"a verify that matches", true, [](Bytes&) {}, std::nullopt,
         "Flash compared with the file: no differences."},
        {"a verify of one byte", true, [](Bytes& b) { b[0x0123] ^= 0x01; }, std::nullopt,
         "Flash compared with the file: 1 byte differs."},
        {"a verify of three bytes", true,
         [](Bytes& b) {
             // The addresses lie near the beginning of the flash, at the first rewritable byte and
             // at its very last byte.
             for (int a : {0x0001, 0x1000, 0x1FFF}) b[a] ^= 0x80;
         },
         std::nullopt, "Flash compared with the file: 3 bytes differ."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbsim::reset();
        SelfFlasher& f = Open();
        if (c.verify) {
            // The file starts as a copy of the device's flash, so the bytes changed below are the
            // differences to be found.
            Bytes file = synth->flash();
            c.change(file);
            Offer(file, 0, 8192);
        }
        if (c.shortBlock) synth->failTransfers(TransferFault::Short, *c.shortBlock);
        RecordStatuses();
        (c.verify ? f.verifyButton : f.dumpButton).click();
        // 8192 / 64 = 128 blocks with one repaint each. The assertion also keeps front() and
        // back() from being used on an empty list.
        ASSERT_EQ(statuses.size(), 128u);
        EXPECT_EQ(statuses.front(), "Reading flash");
        EXPECT_EQ(statuses.back(), "Reading flash");
        EXPECT_EQ(f.statusBar.text(), c.status);
        statuses.clear();
        // Open() and the next case's work would otherwise repaint into the list just cleared.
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
    // A read is shown after it is done, so the count runs from 1 to 128.
    EXPECT_EQ(shown.front(), std::make_pair(1, 128));
    EXPECT_EQ(shown.back(), std::make_pair(128, 128));
    // The total goes back to 0 once the run has ended.
    EXPECT_EQ(f.statusBar.progressTotal(), 0);

    shown.clear();
    Offer(Firmware(0x1000, 0x1100), 0, 0x1100);
    AnswerWrite();
    f.flashButton.click();
    std::vector<std::pair<int, int>> expected;
    for (int block = 1; block <= 128; ++block) expected.emplace_back(block, 128);  // the backup
    // Writing repaints before the block is sent, so it shows the blocks already done: 0 to 3 of 4
    // for the 256 bytes at 0x1000. The backup's 128 reads come first, with a count of their own.
    expected.insert(expected.end(), {{0, 4}, {1, 4}, {2, 4}, {3, 4}});
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(f.statusBar.progressTotal(), 0);
}

TEST_F(FlasherTest, AnUndeliveredBlockShowsWhatTheBufferHeld) {
    Open();
    // The second block read fails with nothing delivered. The listing then shows what the
    // preceding read left in the buffer.
    synth->failTransfers(TransferFault::Fail, {.request = Request::FLASH_PAGE, .skip = 1, .count = 1});
    flasher->dumpButton.click();
    EXPECT_EQ(Lines()[4].substr(6), Lines()[0].substr(6)) << "the second block repeats the first";
}

TEST_F(FlasherTest, VerifyCountsFlashBeyondTheFileAsDifferentUnlessErased) {
    SelfFlasher& f = Open();
    // The file ends where the rewritable part begins. Everything above is compared with 0xFF, so
    // erased flash matches and programmed flash does not.
    const Bytes fixed(synth->flash().begin(), synth->flash().begin() + 0x1000);
    Offer(fixed, 0, 0x1000);
    f.verifyButton.click();
    const long programmed = std::count_if(synth->flash().begin() + 0x1000, synth->flash().end(),
                                          [](auto b) { return b != 0xFF; });
    // With nothing programmed above 0x1000 there would be no difference to count and the test
    // would say nothing.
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
    // Both images need 41 blocks from 0x1000. The first ends exactly on a block, (0x1A40 - 0x1000)
    // / 64 = 41; the second has 16 bytes in its last block, at 0x1A00, and leaves 48 to be padded.
    for (const Case& c : {Case{0x1A40, "1A3F"}, Case{0x1A10, "1A0F"}}) {
        SCOPED_TRACE(c.lastOf);
        usbsim::reset();
        statuses.clear();
        platform.sleeps.clear();
        // WithBackup() expects a single backup, so the one from the preceding case has to go.
        std::filesystem::remove_all(BackupFolder());
        SelfFlasher& f = Open();
        RecordStatuses();
        const Bytes fixed(synth->flash().begin(), synth->flash().begin() + 0x1000);
        // The file also holds bytes below the start and erased bytes at its end.
        Bytes image = Firmware(0x1000, c.end + 0x30);
        // Zeros below the start differ from what the boot area holds, so writing any of them would
        // show in the final comparison.
        std::fill(image.begin(), image.begin() + 0x1000, 0x00);
        // The 0x30 erased bytes are to be trimmed. In the first case they reach into the block at
        // 0x1A40, and writing that would make 42 blocks.
        std::fill(image.begin() + c.end, image.end(), 0xFF);
        const std::string path = Offer(image, 0, c.end + 0x30);

        AnswerWrite();
        f.flashButton.click();
        EXPECT_TRUE(platform.errors.empty());
        // 128 repaints for reading the backup and 41 for writing.
        ASSERT_EQ(statuses.size(), 128u + 41u);
        EXPECT_EQ(std::vector<std::string>(statuses.begin(), statuses.begin() + 128),
                  std::vector<std::string>(128, "Reading flash for a backup"));
        // The end named in the status is the image's last byte that is not 0xFF, while the range
        // before it is the whole block.
        EXPECT_EQ(statuses[128], "Flashing address 1000...103F hex of " + c.lastOf + " hex");
        EXPECT_EQ(statuses.back(), "Flashing address 1A00...1A3F hex of " + c.lastOf + " hex");
        // One pause of 10 for each block written, and none while the backup is read.
        EXPECT_EQ(platform.sleeps, std::vector<int>(41, 10));
        EXPECT_EQ(f.statusBar.text(), WithBackup("Flashing finished: 41 blocks written and read back."));

        // 0x00 is the direction out to the device, so the reads for the backup and the read-backs
        // are left out.
        const auto writes = Requests(Request::FLASH_PAGE, 0x00);
        ASSERT_EQ(writes.size(), 41u);
        EXPECT_EQ(writes.front().index, 0x1000);
        EXPECT_EQ(writes.front().value, 0xFF);
        const Bytes& last = writes.back().data;
        // For an end of 0x1A10 this compares the 48 bytes from offset 16 on. For 0x1A40 the offset
        // is 64 and both sides are empty.
        EXPECT_EQ(Bytes(last.begin() + (c.end - 0x1A00), last.end()),
                  Bytes(0x1A40 - c.end, 0xFF)) << "padded with 0xFF";
        for (int end : {Request::FLASH_END_1, Request::FLASH_END_2}) {
            ASSERT_EQ(Requests(end).size(), 1u);
            // Both end requests carry the address of the last block written, not the end of the
            // image.
            EXPECT_EQ(Requests(end)[0].index, 0x1A00);
            EXPECT_EQ(Requests(end)[0].value, 0xFFFF);
        }
        EXPECT_EQ(Requests(Request::FLASH_BEGIN).size(), 1u);

        // The flash now holds the fixed part, the image and erased bytes.
        Bytes expected = fixed;
        expected.insert(expected.end(), image.begin() + 0x1000, image.begin() + c.end);
        // Whatever the device held above the image before the run has to be gone, so the rest is
        // expected erased.
        expected.resize(8192, 0xFF);
        EXPECT_EQ(synth->flash(), expected);
        EXPECT_EQ(Lines().front(), path);
        // The path takes one line and the image one for each 16 bytes begun: 0x1A40 gives 1 + 420
        // lines, 0x1A10 gives 1 + 417. The listing starts at 0x0000, including the part that is
        // never sent.
        EXPECT_EQ(Lines().size(), 1u + (c.end + 15) / 16) << "the image, trimmed of its 0xFF end";
        std::string zeros;
        for (int i = 0; i < 16; ++i) zeros += "00 ";
        EXPECT_EQ(Lines()[1], "0000  " + zeros) << "listed as the flash is";

        platform.openAnswers.push_back(dir.file("whole.hex"));
        // Verifying against the expected contents reads the flash back over the bus, besides the
        // direct look at the emulated device above.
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
        // No answer is queued for the question. Had it been asked, it would have been cancelled
        // and the status would say so.
        EXPECT_EQ(f.statusBar.text(), "");
        EXPECT_EQ(synth->flash(), before);
        ExpectTidyWire();
    }
}

// A file the reader refuses, or one with data the flash has no room for, is
// named in an error box and sends nothing: no part of it reaches the flash.
TEST_F(FlasherTest, FilesThatDoNotReadSendNothing) {
    struct Case {
        const char* what;
        std::string content;
        std::string error;  // after the file's path
    };
    const std::string image = HexFileText(0x1000, 0x100, Firmware(0x1000, 0x1100));
    // Takes off the end-of-file record and leaves the 16 data records, 256 bytes at 16 each,
    // ending at a line end.
    const std::string cut = image.substr(0, image.rfind(":00000001FF"));
    const Case cases[] = {
        {"bad checksum", ":0110000012DE\r\n", ": line 1: wrong checksum DE (DD would be right)"},
        {"bad digits", ":01100000XY00\r\n", ": line 1: 'XY' is not a hexadecimal number"},
        {"record beyond 0xFFFF", ":04FFFE0001020304F5\r\n",
         ": line 1: its bytes run past address FFFF"},
        {"empty", "", ": the file is cut short: it ends without an end-of-file record"},
        {"cut at a line end", cut, ": the file is cut short: it ends without an end-of-file record"},
        {"cut inside the last line", cut.substr(0, cut.size() - 5), ": line 16: the record is cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbsim::reset();
        platform.errors.clear();
        SelfFlasher& f = Open();
        const Bytes before = synth->flash();
        const std::string path = dir.file("bad.hex");
        // Written as raw text, because the helper for hex files produces well-formed ones.
        WriteWholeFile(path, c.content);
        platform.openAnswers.push_back(path);
        f.flashButton.click();
        EXPECT_EQ(platform.errors, std::vector<std::string>{"Error reading " + path + c.error});
        // Good records before the bad place must not be sent either; the file is read to its end
        // before anything goes out.
        EXPECT_TRUE(Requests(Request::FLASH_BEGIN).empty());
        EXPECT_EQ(synth->flash(), before);
        ExpectTidyWire();
    }
}

// With CR alone ending its lines a file reads the same as with CR LF.
TEST_F(FlasherTest, AFileWhoseLinesEndInCrAloneIsFlashedWhole) {
    SelfFlasher& f = Open();
    const Bytes firmware = Firmware(0x1000, 0x1400);
    std::string text = HexFileText(0, 0x1400, firmware);
    // The text has CR LF at its line ends, so CR alone is left.
    std::erase(text, '\n');
    const std::string path = dir.file("cr.hex");
    WriteWholeFile(path, text);
    platform.openAnswers.push_back(path);
    AnswerWrite();
    f.flashButton.click();
    EXPECT_TRUE(platform.errors.empty());
    EXPECT_TRUE(std::equal(firmware.begin() + 0x1000, firmware.end(), synth->flash().begin() + 0x1000));
}

TEST_F(FlasherTest, LosingTheDevicePartWaySaysWhereAndVerifyShowsIt) {
    SelfFlasher& f = Open();
    // Three blocks go out, at 0x1000, 0x1040 and 0x1080. The device disappears at the fourth,
    // 0x10C0, so the written range ends at 0x10BF.
    synth->failTransfers(TransferFault::Unplugged,
                         {.request = Request::FLASH_PAGE, .direction = USB_ENDPOINT_OUT, .skip = 3});
    const Bytes image = Firmware(0x1000, 0x1400);
    Offer(image, 0, 0x1400);
    AnswerWrite();
    f.flashButton.click();
    EXPECT_TRUE(platform.errors.empty());
    EXPECT_EQ(f.statusBar.text(),
              WithBackup("Flashing stopped at address 0x10C0: No such device. The blocks from "
                         "0x1000 to 0x10BF were written."));
    // The failed attempt is counted with the three that went through; the image would have needed
    // 16.
    EXPECT_EQ(Requests(Request::FLASH_PAGE, 0x00).size(), 4u) << "no block after the failed one";
    EXPECT_EQ(Requests(Request::FLASH_END_1).size(), 1u) << "the end requests still go out";
    // The end request names the block where the run stopped.
    EXPECT_EQ(Requests(Request::FLASH_END_2).back().index, 0x10C0);

    // Plugged in again, the flash is verified against what it should hold.
    usbsim::plug("001", synth);
    Bytes intended = synth->flash();
    // Below 0x1000 the intended contents are what the device holds now, so differences can come
    // from the rewritable part alone.
    std::copy(image.begin() + 0x1000, image.end(), intended.begin() + 0x1000);
    platform.openAnswers.push_back(dir.file("intended.hex"));
    WriteHexFile(dir.file("intended.hex"), 0, 8192, intended);
    const auto [first, found] = std::mismatch(intended.begin(), intended.end(), synth->flash().begin());
    // Uses inner_product as a counter: it adds 1 for each position where the two differ.
    const long differing = std::inner_product(intended.begin(), intended.end(), synth->flash().begin(),
                                              0L, std::plus<>(), std::not_equal_to<>());
    ASSERT_GT(differing, 0);
    EXPECT_GE(first - intended.begin(), 0x10C0) << "the blocks before the loss are right";
    f.verifyButton.click();
    EXPECT_EQ(Lines().back(), std::to_string(differing) + " errors!");
    EXPECT_EQ(Lines().front(), "error at address " + HexText(first - intended.begin(), 4));
}

// Bytes past the flash have no page to go to: flash and verify refuse the
// file, naming what does not fit, before any block is sent or compared.
TEST_F(FlasherTest, AnImageLongerThanTheFlashIsRefused) {
    SelfFlasher& f = Open();
    const Bytes before = synth->flash();
    // The flash ends at 0x1FFF and the file at 0x20FF, so the message names the 256 bytes from
    // 0x2000.
    const std::string refusal =
        "The file holds data at 0x2000-0x20FF, beyond the flash's 8 KiB (0x0000-0x1FFF): it was "
        "not taken.";
    Offer(Firmware(0x1000, 0x2100), 0, 0x2100);
    f.flashButton.click();
    EXPECT_EQ(platform.errors, std::vector<std::string>{refusal});
    EXPECT_TRUE(Requests(Request::FLASH_BEGIN).empty());
    EXPECT_EQ(synth->flash(), before);
    // First a file that fits, so that there is a good listing for the refused file to leave alone.
    Offer(before, 0, 0x2000);
    f.verifyButton.click();
    Offer(Firmware(0x1000, 0x2100), 0, 0x2100);
    f.verifyButton.click();
    EXPECT_EQ(platform.errors, (std::vector<std::string>{refusal, refusal}));
    EXPECT_EQ(Lines().back(), "0 errors!") << "the listing of the file that fits stays";
}

TEST_F(FlasherTest, EveryFailedReadBackIsReported) {
    SelfFlasher& f = Open();
    // Reading a block back carries 0xEE as the request's value, so the fault passes over the
    // backup's reads and the writes. With one read-back let through and no count, the remaining
    // ones fail: 0x1040, 0x1080 and 0x10C0.
    synth->failTransfers(TransferFault::Short,
                         {.request = Request::FLASH_PAGE, .value = 0xEE, .skip = 1, .delivered = 10});
    Offer(Firmware(0x1000, 0x1100), 0, 0x1100);
    AnswerWrite();
    f.flashButton.click();
    // A failed read-back does not stop the writing. The three reasons are the same, so the text
    // gives the reason once.
    EXPECT_EQ(f.statusBar.text(),
              WithBackup("Flashing finished: 4 blocks written, but reading back the blocks at 0x1040, 0x1080 and "
                         "0x10C0 failed: it answered 10 of 64 bytes."));
}

TEST_F(FlasherTest, ARunNamesEveryBlockThatDidNotReadBackAndWhereItStopped) {
    SelfFlasher& f = Open();
    // Three faults for one run, and each counts the requests that match it. This one takes the
    // second read-back, at 0x1040; the next takes the fourth, at 0x10C0.
    synth->failTransfers(TransferFault::Short,
                         {.request = Request::FLASH_PAGE, .value = 0xEE, .skip = 1, .count = 1,
                          .delivered = 10});
    synth->failTransfers(TransferFault::Fail,
                         {.request = Request::FLASH_PAGE, .value = 0xEE, .skip = 3, .count = 1});
    // Five writes pass and the sixth fails, at 0x1000 + 5 * 64 = 0x1140.
    synth->failTransfers(TransferFault::Unplugged, {.request = Request::FLASH_PAGE,
                                                    .direction = USB_ENDPOINT_OUT, .skip = 5});
    Offer(Firmware(0x1000, 0x1200), 0, 0x1200);
    AnswerWrite();
    f.flashButton.click();
    EXPECT_TRUE(platform.errors.empty());
    // The two read-backs failed for different reasons, so each address has its own in brackets.
    // The stop comes first.
    EXPECT_EQ(f.statusBar.text(),
              WithBackup("Flashing stopped at address 0x1140: No such device. The blocks from "
                         "0x1000 to 0x113F were written, but reading back the blocks at 0x1040 "
                         "(it answered 10 of 64 bytes) and 0x10C0 (Input/output error) failed."));
}

// --- the question before programming and the buttons while an operation runs ---------

TEST_F(FlasherTest, FlashAsksBeforeWritingWhatWhereAndToWhich) {
    struct Case {
        int end;   // of the image's bytes that are not 0xFF
        int tail;  // erased bytes after them in the file
        std::string what;
    };
    // The size and range describe the bytes from the start to the last one that is not 0xFF, not
    // whole blocks. The third file is a full block longer than the first and must be asked about
    // in the same words.
    const Case cases[] = {
        {0x1100, 0, "256 bytes, 0x1000-0x10FF"},
        {0x1001, 0, "1 byte, 0x1000-0x1000"},
        {0x1100, 0x40, "256 bytes, 0x1000-0x10FF"},  // the erased end is not written
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbsim::reset();
        platform.questions.clear();
        SelfFlasher& f = Open();
        Bytes image = Firmware(0x1000, c.end);
        image.resize(c.end + c.tail, 0xFF);
        const std::string path = Offer(image, 0, c.end + c.tail);
        AnswerWrite();
        f.flashButton.click();
        // questions[0] is used below, so the test ends here when nothing was asked.
        ASSERT_EQ(platform.questions.size(), 1u);
        const FakePlatform::Question& asked = platform.questions[0];
        EXPECT_EQ(asked.title, "Kelvane");
        EXPECT_EQ(asked.message, "Write " + path + " (" + c.what +
                                     ") to VELKOR-I2C 0001? Do not unplug it until the flasher "
                                     "says it has finished.");
        EXPECT_EQ(asked.accept, "Write");
        EXPECT_EQ(asked.reject, "Cancel");
        EXPECT_TRUE(std::equal(image.begin() + 0x1000, image.begin() + c.end,
                               synth->flash().begin() + 0x1000));
        EXPECT_TRUE(f.statusBar.text().starts_with("Flashing finished: ")) << f.statusBar.text();
        ExpectTidyWire();
    }
}

// Cancel, the question's safe answer, leaves the device untouched: nothing
// is read for a backup and nothing is sent.
TEST_F(FlasherTest, CancellingTheQuestionSendsNothing) {
    SelfFlasher& f = Open();
    const Bytes before = synth->flash();
    Offer(Firmware(0x1000, 0x1100), 0, 0x1100);
    // A dump opens no file dialog, so the file offered above is still waiting for the flash
    // button.
    f.dumpButton.click();
    const std::vector<std::string> dumped = Lines();
    // Without this the dump's own block reads would count as reads for a backup.
    usbsim::clearTransfers();
    // No answer is queued, which the fake platform takes as Cancel.
    f.flashButton.click();
    EXPECT_EQ(platform.questions.size(), 1u);
    EXPECT_TRUE(Requests(Request::FLASH_BEGIN).empty());
    EXPECT_TRUE(Requests(Request::FLASH_PAGE).empty());
    EXPECT_EQ(synth->flash(), before);
    EXPECT_TRUE(KeptBackups("flash-").empty());
    EXPECT_EQ(f.statusBar.text(), "Flashing cancelled: nothing was written.");
    EXPECT_EQ(Lines(), dumped) << "the listing stays";
    EXPECT_TRUE(f.saveDumpButton.enabled()) << "the dump is still the flash";
    EXPECT_TRUE(platform.errors.empty());
}

// A click while an operation runs would otherwise be acted on once it ended.
TEST_F(FlasherTest, EveryButtonIsOffWhileAnOperationRuns) {
    struct Case {
        const char* what;
        // A pointer to member, because each case opens a new window and the button has to be
        // looked up in that one.
        ui::Button SelfFlasher::*button;
        bool file;
    };
    const Case cases[] = {
        {"dump", &SelfFlasher::dumpButton, false},
        {"check version", &SelfFlasher::checkVersionButton, true},
        {"flash", &SelfFlasher::flashButton, true},
        {"verify", &SelfFlasher::verifyButton, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbsim::reset();
        platform.dialogFilters.clear();
        SelfFlasher& f = Open();
        // Otherwise Save Dump would be off before the operation began, and finding it off would
        // prove nothing.
        f.dumpButton.click();  // Save Dump has a dump to save
        if (c.file) Offer(Firmware(0x1000, 0x1100), 0, 0x1100);
        // Queued in every case although the flash button alone asks; the leftover answers are
        // removed at the end of the case.
        AnswerWrite();
        const std::vector<ui::Button*> buttons{&f.dumpButton, &f.saveDumpButton,
                                               &f.checkVersionButton, &f.flashButton,
                                               &f.verifyButton};
        int repaints = 0;
        int enabledSeen = 0;
        // Runs from inside the operation. At the first repaint it also clicks the buttons, which
        // must neither start anything then nor be remembered for later.
        platform.whileRepainting = [&] {
            ++repaints;
            for (const ui::Button* button : buttons) enabledSeen += button->enabled();
            if (repaints == 1)
                for (ui::Button* button : buttons) button->click();
        };
        (f.*c.button).click();
        platform.whileRepainting = nullptr;
        EXPECT_GT(repaints, 0);
        EXPECT_EQ(enabledSeen, 0);
        // An accepted click on a button that asks for a file would have added a dialog here.
        EXPECT_EQ(platform.dialogFilters.size(), c.file ? 1u : 0u) << "no second operation";
        EXPECT_TRUE(platform.errors.empty());
        // Save Dump comes back if the update still keeps a dump, which it does not after flashing.
        for (const ui::Button* button : buttons)
            EXPECT_EQ(button->enabled(), button != &f.saveDumpButton || Update().DumpKept())
                << button->name() << " back when it ended";
        platform.confirmAnswers.clear();
        ExpectTidyWire();
    }
}

// --- the backup before programming -----------------------------------------------

TEST_F(FlasherTest, TheFlashIsBackedUpBeforeAnythingIsWritten) {
    SelfFlasher& f = Open();
    const Bytes before = synth->flash();
    std::vector<std::string> backupsAtFirstBlock;
    bool firstBlock = true;
    platform.whileRepainting = [&] {
        // Looks once, at the first repaint of the write phase. That repaint comes before the block
        // is sent, so the backup must be on disk and no write may have gone out.
        if (!firstBlock || !f.statusBar.text().starts_with("Flashing address")) return;
        firstBlock = false;
        backupsAtFirstBlock = KeptBackups("flash-");
        EXPECT_TRUE(Requests(Request::FLASH_PAGE, USB_ENDPOINT_OUT).empty());
    };
    Offer(Firmware(0x1000, 0x1100), 0, 0x1100);
    AnswerWrite();
    f.flashButton.click();
    ASSERT_EQ(backupsAtFirstBlock.size(), 1u) << "saved before the first block";
    EXPECT_EQ(KeptBackups("flash-"), backupsAtFirstBlock);
    EXPECT_NE(synth->flash(), before) << "the firmware was written";

    // Filled with 0xFF beforehand, so a gap in the file would not be visible in the bytes alone;
    // the covered range is checked for that reason.
    Bytes saved(65536, 0xFF);
    std::vector<bool> covered;
    EXPECT_TRUE(ReadHexFile(backupsAtFirstBlock[0], saved, covered).whole());
    EXPECT_EQ(CoveredFrom(covered, 0), std::make_pair(0, 8191));
    EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 8192), before);
    EXPECT_EQ(f.statusBar.text(),
              "Flashing finished: 4 blocks written and read back. Previous flash saved to " +
                  backupsAtFirstBlock[0]);
    // With no direction given reads and writes both count: 128 for the backup and twice 4 for the
    // 256 bytes, 136 in all.
    EXPECT_EQ(Requests(Request::FLASH_PAGE).size(), 128u + 4 + 4)
        << "the backup's reads, then each block written and read back";
}

TEST_F(FlasherTest, WithoutABackupNothingIsWritten) {
    // The fault is set twice in each case, once for a direct call of the update and once for the
    // button, so that the error box can be compared with the update's own text.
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
             // The value 0x00 matches the backup's reads. Three pass and the fourth, at 0x00C0,
             // comes back short.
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
        // Removes the file or folder left by the case before; this has to happen before the fault
        // puts its own file there.
        std::filesystem::remove_all(dir.file("data"));
        platform.errors.clear();
        SelfFlasher& f = Open();
        const Bytes before = synth->flash();
        c.fault();
        const std::string firmware = HexFile(Firmware(0x1000, 0x1100), 0, 0x1100);

        // Called directly, the update asks no question, so no answer is queued for it.
        const FirmwareFlashing flashing = Update().FlashFirmware(Giving(firmware));
        EXPECT_EQ(flashing.backup.status, c.status);
        EXPECT_TRUE(flashing.backup.stoppedWriting());
        EXPECT_EQ(flashing.programming.status, ProgrammingStatus::NothingToSend);
        EXPECT_TRUE(flashing.programming.blocks.empty());
        const std::string text = flashing.backup.Text();
        // When the message has no "..." the search finds nothing and substr() keeps the whole
        // text, so that case is compared in full.
        const std::string known = c.message.substr(0, c.message.find("..."));
        EXPECT_TRUE(text.starts_with(known)) << text;

        // The block fault strikes once and the direct call has used it up. It is cleared and set
        // again so that the button meets the same failure.
        synth->clearFaults();
        c.fault();
        platform.openAnswers.push_back(firmware);
        AnswerWrite();
        f.flashButton.click();
        EXPECT_EQ(platform.errors, std::vector<std::string>{text}) << "the error box says it";

        EXPECT_TRUE(Requests(Request::FLASH_BEGIN).empty());
        EXPECT_TRUE(Requests(Request::FLASH_PAGE, USB_ENDPOINT_OUT).empty());
        EXPECT_EQ(synth->flash(), before);
        EXPECT_TRUE(KeptBackups("flash-").empty());
        ExpectTidyWire();
    }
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

    // Filled with 0x00 here, so an erased byte missing from the file would not pass as 0xFF.
    Bytes saved(65536, 0x00);
    std::vector<bool> covered;
    EXPECT_TRUE(ReadHexFile(path, saved, covered).whole());
    // The run of bytes that starts at 0 has to go on to the last flash address, 8191.
    EXPECT_EQ(CoveredFrom(covered, 0)->second, 8191);
    EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 8192), synth->flash());

    // A cancelled dialog saves nothing and says nothing.
    f.saveDumpButton.click();
    EXPECT_EQ(f.statusBar.text(), "Saved to " + path);
}

// Save Dump is enabled while the update keeps a dump, whoever dumped or flashed.
TEST_F(FlasherTest, SaveDumpFollowsTheDumpTheUpdateKeeps) {
    struct Case {
        const char* what;
        std::function<void()> after;  // what follows a whole dump
        bool kept;
    };
    // The dump is kept as long as it still describes the flash. A version check changes nothing;
    // an incomplete or failed dump replaces it, and programming makes it out of date. The last two
    // cases go round the buttons and call the update itself.
    const Case cases[] = {
        {"a whole dump", [] {}, true},
        {"then a check", [this] { flasher->checkVersionButton.click(); }, true},
        {"then a dump with a block missing",
         [this] {
             // Five blocks arrive and the sixth, at 0x0140, does not.
             synth->failTransfers(TransferFault::Fail,
                                  {.request = Request::FLASH_PAGE, .skip = 5, .count = 1});
             flasher->dumpButton.click();
         },
         false},
        {"then the device is gone at a dump",
         [this] {
             usbsim::unplug(*synth);
             flasher->dumpButton.click();
         },
         false},
        {"then programming",
         [this] {
             Offer(Firmware(0x1000, 0x1100), 0, 0x1100);
             AnswerWrite();
             flasher->flashButton.click();
         },
         false},
        {"then a dump by other code", [this] { Update().DumpFlash(); }, true},
        {"then programming by other code",
         [this] { Update().FlashFirmware(Giving(HexFile(Firmware(0x1000, 0x1100), 0, 0x1100))); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbsim::reset();
        SelfFlasher& f = Open();
        EXPECT_FALSE(f.saveDumpButton.enabled());
        f.dumpButton.click();
        EXPECT_TRUE(f.saveDumpButton.enabled());
        c.after();
        // The button and the update are checked separately: the update may have dropped the dump
        // while the button was not told.
        EXPECT_EQ(f.saveDumpButton.enabled(), c.kept);
        EXPECT_EQ(Update().DumpKept(), c.kept);
        ExpectTidyWire();
    }
}

TEST_F(FlasherTest, AFileThatCannotBeWrittenIsTheErrorBox) {
    SelfFlasher& f = Open();
    f.dumpButton.click();
    // The folder in this path does not exist, so the file cannot be created.
    const std::string path = dir.file("no such folder/dump.hex");
    // The direct call supplies the error text, which contains the system's reason, for comparison
    // with the box.
    const DumpSaving saving = Update().SaveDump(path);
    ASSERT_EQ(saving.file.fault, HexFileFault::Unusable);

    platform.saveAnswers.push_back(path);
    f.saveDumpButton.click();
    EXPECT_EQ(platform.errors, std::vector<std::string>{saving.file.message});
    // The failed save leaves the status line as the dump had set it.
    EXPECT_EQ(f.statusBar.text(), "Flash read: 8192 bytes.");
}

// --- the device lost part way ---------------------------------------------------

TEST_F(FlasherTest, ADeviceLostBetweenStepsIsTheErrorBoxOfTheStep) {
    const std::string unquoted =
        "Could not find USB device VELKOR-I2C with vid=$16C0 and pid=$5DC !";
    struct Case {
        const char* what;
        ui::Button SelfFlasher::*button;
        int scan;  // the device search it is gone at
        std::string message;
    };
    // The searches for the device are counted from 0. Checking and flashing start with an
    // identification, so their next step is search 1, and flashing then searches a second time
    // after the backup, which is 2. Verify reads its blocks at once, so it loses the device at
    // search 0.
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
        // Replaces the queue with a single answer, because the cases that never ask leave theirs
        // unused.
        platform.confirmAnswers.assign(1, true);  // for a flash
        (f.*c.button).click();
        EXPECT_EQ(platform.errors, std::vector<std::string>{c.message});
        // Holds for the last flash case too, where the backup has been read and the device is gone
        // just before programming.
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
    // Runs a detection poll by hand, so that the device has been found before keying is switched
    // on.
    main->onlinePollTimer.fire();
    main->fskCheckBox.click();
    // Keying has to be on at this point, or finding it off after opening would show nothing.
    ASSERT_TRUE(main->fskCheckBox.checked());
    main->WindowItem("flasherItem").click();
    EXPECT_FALSE(main->fskCheckBox.checked()) << "keying off";
    // The main window has let go of its device handle while the flasher is open.
    EXPECT_EQ(state.deviceHandle, nullptr);
    EXPECT_FALSE(main->onlineDetectCheckBox.checked());
    EXPECT_FALSE(main->window.enabled());
    EXPECT_TRUE(flasher->window.visible());
    EXPECT_TRUE(flasher->window.close());
    // Closing brings back detection and the main window, but keying has to be switched on again by
    // the operator.
    EXPECT_TRUE(main->onlineDetectCheckBox.checked());
    EXPECT_FALSE(main->fskCheckBox.checked()) << "keying stays off";
    EXPECT_TRUE(main->window.enabled());
}

}  // namespace
