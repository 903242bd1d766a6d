// The firmware update without any window, against the emulated device's
// boot loader: its results, its events and what reached the wire.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/AppError.h"
#include "common/NumberText.h"
#include "devicelink/Requests.h"
#include "eeprom/Backups.h"
#include "eeprom/IntelHex.h"
#include "support/DataHome.h"
#include "support/FakePlatform.h"
#include "support/Firmware.h"
#include "support/TempDir.h"
#include "support/TidyWire.h"
#include "synthesizer/Synthesizer.h"
#include "usbsim/UsbSim.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using usbsim::TransferFault;

// How the device is taken away from an operation, or not.
enum class Loss { None, Before, AfterIdentifying, AfterBackup };

// `scansFirst`: the bus searches the operation makes before it identifies the firmware.
void Lose(usbsim::Synthesizer& device, Loss loss, int scansFirst = 0) {
    // unplugAtScan counts bus searches from 0. With no searches before it, identification is
    // search 0, so losing the device after it means search 1, and after the backup search 2.
    // FlashFirmware makes two searches first, which moves these to 3 and 4. A change in how often
    // an operation searches the bus shifts these numbers.
    if (loss == Loss::Before) usbsim::unplug(device);
    if (loss == Loss::AfterIdentifying) device.unplugAtScan(scansFirst + 1);
    if (loss == Loss::AfterBackup) device.unplugAtScan(scansFirst + 2);
}

// Drives a FirmwareUpdate on an emulated synthesizer. A test calls Plug for a fresh device, arms
// faults on `synth`, runs an operation with files from HexFile and Giving, then compares the
// result, the recorded events and the requests on the wire. The folder, the platform and the
// records last for the whole test, so tests that loop over cases clear what they compare.
class FirmwareUpdateTest : public ::testing::Test {
protected:
    // Covers the last device of a test. Tests with several cases also check at the end of each
    // one, because the next Plug resets the bus.
    void TearDown() override { ExpectTidyWire(); }

    // A fresh bus with the synthesizer, and a fresh update on it.
    FirmwareUpdate& Plug(usbsim::SynthesizerOptions options = {.flashStart = 0x1000}) {
        // Call this before arming a fault or adding a listener: both belong to the device and the
        // update made here. A reference from an earlier call is no longer valid, because the
        // Synthesizer that owned that update is replaced.
        usbsim::reset();
        synth = usbsim::plugSynthesizer("001", std::move(options));
        synthesizer = std::make_unique<Synthesizer>(state, platform);
        return synthesizer->firmwareUpdate;
    }

    // A hex file of image[start, end).
    std::string HexFile(const Bytes& image, int start, int end,
                        const std::string& name = "fw.hex") {
        const std::string path = dir.file(name);
        // WriteHexFile takes a start and a count: 0x1000 to 0x1100 gives 0x100 bytes. The image is
        // indexed by flash address, so it must reach up to `end` even when the file starts higher.
        WriteHexFile(path, start, end - start, image);
        return path;
    }

    // A file source that counts how often it is asked.
    ImageFileSource Giving(const std::string& path) {
        // The path is captured by value, so the source does not depend on the caller's string.
        // `asked` belongs to the fixture and keeps counting across sources until a test sets it
        // back.
        return [this, path] {
            ++asked;
            return path;
        };
    }

    // Every event of the update from now on, in words, in the order told.
    void RecordEvents(FirmwareUpdate& update) {
        // The listeners write to the fixture's members and stay on this update; a new one from
        // Plug has to be recorded again.
        update.identified.add([this](const FirmwareInfo& firmware) {
            told.push_back("identified: " + firmware.Text());
        });
        update.readStarted.add(
            [this](const std::string& doing) { told.push_back("read started: " + doing); });
        update.blockRead.add([this](const FlashBlock& block) {
            told.push_back("block " + HexText(block.address, 4));
            // The bytes are copied as the event arrives, so the record keeps what was told then,
            // whatever later reads put in the buffer.
            toldBlocks.emplace_back(block.bytes.begin(), block.bytes.end());
        });
        update.backedUp.add(
            [this](const FlashBackup& backup) { told.push_back("backed up: " + backup.Text()); });
        update.programmingStarted.add([this](const FirmwareImage& image) {
            told.push_back("programming started: " + image.name);
            toldImage.assign(image.bytes.begin(), image.bytes.end());
        });
        update.progressed.add([this](const Progress& progress) {
            // The words come out as "Reading flash 1 of 128": the text, the steps done and the
            // total.
            told.push_back(progress.text + " " + std::to_string(progress.done) + " of " +
                           std::to_string(progress.total));
        });
        // The event carries no value, so the listener asks the update itself. DumpKept must
        // therefore already hold its new answer when the event is sent.
        update.dumpChanged.add([this, &update] {
            told.push_back(update.DumpKept() ? "dump kept" : "dump dropped");
        });
    }

    // Declaration order counts here: `dataHome` needs `dir`, and `synthesizer` is given `state`
    // and `platform`, so it comes after them and is destroyed before them.
    FakePlatform platform;  // its clock is the emulator's
    TempDir dir;
    // Backups land below the test's own folder. Tests make saving fail by putting a plain file at
    // this path.
    ScopedDataHome dataHome{dir.file("data")};
    SharedState state;
    std::unique_ptr<Synthesizer> synthesizer;
    std::shared_ptr<usbsim::Synthesizer> synth;
    int asked = 0;
    std::vector<std::string> told;
    std::vector<Bytes> toldBlocks;  // each block read
    Bytes toldImage;                // before programming
};

// --- identification ----------------------------------------------------------------

TEST_F(FirmwareUpdateTest, ReadFirmwareInfoReturnsSupportStartAndAFaultyAnswer) {
    // `fault` and `when` arm a transfer error, `loss` takes the device away. `answerFault` is set
    // when the device was there but its answer did not arrive whole.
    struct Case {
        const char* what;
        usbsim::SynthesizerOptions options;
        std::optional<TransferFault> fault;
        usbsim::When when;
        Loss loss;
        FirmwareSupport support;
        std::uint16_t start;
        std::optional<std::string> answerFault;
        std::string text;
    };
    // The faults below are tied to this request, so other transfers are left alone.
    const usbsim::When info{.request = Request::FLASH_INFO};
    const usbsim::SynthesizerOptions at1040{.flashStart = 0x1040};
    const std::string unanswered =
        "Error: The device did not say where its flash may be rewritten (";
    // The start address travels low byte first: 0x1000 is sent as 00 10. Half an answer for 0x1040
    // delivers just 0x40, and with the missing high byte as 0 the start reads 0x0040. A start of
    // 0x0000 is a supported answer, while unsupported firmware gives 0xFFFF; so `support`, not the
    // address, says whether flashing is possible.
    const Case cases[] = {
        {"00 10", {.flashStart = 0x1000}, std::nullopt, info, Loss::None,
         FirmwareSupport::Supported, 0x1000, std::nullopt, "Flashable Start Address = 0x1000"},
        {"supported", at1040, std::nullopt, info, Loss::None, FirmwareSupport::Supported, 0x1040,
         std::nullopt, "Flashable Start Address = 0x1040"},
        {"00 00", {.flashStart = 0x0000}, std::nullopt, info, Loss::None,
         FirmwareSupport::Supported, 0x0000, std::nullopt, "Flashable Start Address = 0x0000"},
        {"unsupported", {.selfFlashing = false}, std::nullopt, info, Loss::None,
         FirmwareSupport::Unsupported, 0xFFFF, std::nullopt, "Error: Unsupported Firmware!"},
        {"no answer", at1040, TransferFault::Short, info, Loss::None, FirmwareSupport::Unanswered,
         0x0000, "it answered 0 of 2 bytes", unanswered + "it answered 0 of 2 bytes)."},
        {"half an answer", at1040, TransferFault::Short,
         {.request = Request::FLASH_INFO, .delivered = 1}, Loss::None, FirmwareSupport::Unanswered,
         0x0040, "it answered 1 of 2 bytes", unanswered + "it answered 1 of 2 bytes)."},
        {"a failed request", at1040, TransferFault::Fail, info, Loss::None,
         FirmwareSupport::Unanswered, 0x0000, "Input/output error",
         unanswered + "Input/output error)."},
        {"device absent", at1040, std::nullopt, info, Loss::Before, FirmwareSupport::DeviceAbsent,
         0x0000, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FirmwareUpdate& update = Plug(c.options);
        // Faults are armed after Plug, which replaced the previous case's device.
        if (c.fault) synth->failTransfers(*c.fault, c.when);
        Lose(*synth, c.loss);
        std::vector<FirmwareInfo> identified;
        update.identified.add(
            [&](const FirmwareInfo& firmware) { identified.push_back(firmware); });

        const FirmwareInfo firmware = update.ReadFirmwareInfo();
        EXPECT_EQ(firmware.support, c.support);
        EXPECT_EQ(firmware.supported(), c.support == FirmwareSupport::Supported);
        EXPECT_EQ(firmware.flashStart, c.start);
        // The update remembers the start from the latest identification, also when the answer was
        // cut short.
        EXPECT_EQ(update.FlashStart(), c.start);
        EXPECT_EQ(firmware.answerFault, c.answerFault);
        // An unanswered request still counts as found: the event is told and the request is on the
        // wire. An absent device gives neither.
        const bool found = c.support != FirmwareSupport::DeviceAbsent;
        ASSERT_EQ(identified.size(), found ? 1u : 0u) << "told when the device answered";
        const auto requests = Requests(Request::FLASH_INFO);
        ASSERT_EQ(requests.size(), found ? 1u : 0u);
        if (found) {
            EXPECT_EQ(firmware.Text(), c.text);
            EXPECT_EQ(identified[0].Text(), c.text);
            // The request asks for the two address bytes. Request type 0xC0 means device to host,
            // vendor request, addressed to the device.
            EXPECT_EQ(requests[0].length, 2);
            EXPECT_EQ(requests[0].requestType, 0xC0);
        }
        ExpectTidyWire();
    }
}

TEST_F(FirmwareUpdateTest, TheDeviceSearchsOwnErrorsPassAsAppError) {
    FirmwareUpdate& update = Plug();
    // The device stays attached but cannot be opened. That is not the same as an absent device, so
    // it leaves both operations as an exception and not as a result with DeviceAbsent.
    synth->failOpens();
    EXPECT_THROW(update.DumpFlash(), AppError);
    EXPECT_THROW(update.ReadFirmwareInfo(), AppError);
}

// What a window shows as it opens: the unit the update reaches and its firmware.
TEST_F(FirmwareUpdateTest, IdentifyNamesTheSynthesizerAndWhatItsFirmwareSays) {
    // `synthesizer` is the name given to the unit and `text` the full sentence shown. They differ
    // for a unit that was found but then vanished: it keeps its name and the text says it did not
    // answer.
    struct Case {
        const char* what;
        usbsim::SynthesizerOptions options;
        std::optional<TransferFault> fault;
        Loss loss;
        std::string synthesizer;
        std::string text;
    };
    // Ends the text whenever the firmware gave a usable or an unsupported answer; the cases
    // without an answer do not have it.
    const std::string noVersion = "; it reports no firmware version.";
    // The boot area ends one below the start: rewritable from 0x1840 gives 0x0000-0x183F, and a
    // start of 0x0000 leaves no boot area. A unit without a serial number is named by its port.
    const Case cases[] = {
        {"rewritable from 0x1000", {.flashStart = 0x1000}, std::nullopt, Loss::None,
         "VELKOR-I2C 0001",
         "VELKOR-I2C 0001: boot area 0x0000-0x0FFF, rewritable from 0x1000" + noVersion},
        {"rewritable from 0x0000", {.flashStart = 0x0000}, std::nullopt, Loss::None,
         "VELKOR-I2C 0001", "VELKOR-I2C 0001: no boot area, rewritable from 0x0000" + noVersion},
        {"another serial number", {.serial = "A1B2", .flashStart = 0x1840}, std::nullopt,
         Loss::None, "VELKOR-I2C A1B2",
         "VELKOR-I2C A1B2: boot area 0x0000-0x183F, rewritable from 0x1840" + noVersion},
        {"no serial number", {.serial = "", .port = "2-1.3"}, std::nullopt, Loss::None,
         "VELKOR-I2C at port 2-1.3",
         "VELKOR-I2C at port 2-1.3: boot area 0x0000-0x17FF, rewritable from 0x1800" + noVersion},
        {"unsupported", {.selfFlashing = false}, std::nullopt, Loss::None, "VELKOR-I2C 0001",
         "VELKOR-I2C 0001: its firmware cannot rewrite itself" + noVersion},
        {"no answer", {.flashStart = 0x1000}, TransferFault::Short, Loss::None, "VELKOR-I2C 0001",
         "VELKOR-I2C 0001: it did not say where its flash may be rewritten (it answered 0 of 2 "
         "bytes)."},
        {"gone once found", {.flashStart = 0x1000}, std::nullopt, Loss::AfterIdentifying,
         "VELKOR-I2C 0001", "VELKOR-I2C 0001 did not answer."},
        {"absent", {.flashStart = 0x1000}, std::nullopt, Loss::Before, "",
         "No synthesizer is attached."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FirmwareUpdate& update = Plug(c.options);
        // Set directly, without a filter on count, so the fault holds for whatever FLASH_INFO
        // requests Identify makes.
        if (c.fault) synth->failTransfers(*c.fault, {.request = Request::FLASH_INFO});
        // Gone at the search that identifies, after the one that found it.
        if (c.loss == Loss::AfterIdentifying) synth->unplugAtScan(1);
        if (c.loss == Loss::Before) usbsim::unplug(*synth);
        int identified = 0;
        update.identified.add([&](const FirmwareInfo&) { ++identified; });

        const FirmwareIdentity identity = update.Identify();
        EXPECT_EQ(identity.synthesizer, c.synthesizer);
        EXPECT_EQ(identity.Text(), c.text);
        // Here "answered" includes a short answer. It is false for the absent device and for the
        // one gone between the search that finds it and the search that identifies it.
        const bool answered = identity.firmware.support != FirmwareSupport::DeviceAbsent;
        EXPECT_EQ(identified, answered ? 1 : 0) << "an identification as any other";
        EXPECT_EQ(Requests(Request::FLASH_INFO).size(), answered ? 1u : 0u);
        // Without an identification on this fresh update, the start is still 0.
        EXPECT_EQ(update.FlashStart(), answered ? identity.firmware.flashStart : 0);
        ExpectTidyWire();
    }
}

// --- the version check ----------------------------------------------------------------

TEST_F(FirmwareUpdateTest, CheckVersionReturnsWhereItStoppedAndTheDifferences) {
    // The expected values follow the steps of a check: `support` from identification, `read` for
    // the fixed part, `asked` for the request for a file, `fault` for loading it.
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
    // Cases stop one step later as the list goes on. In the bad checksum the bytes 01 10 00 00 12
    // add up to 0x23, so the record would need DD and has DE. The record past the flash is well
    // formed, but its address 0x2000 is one beyond the last, 0x1FFF, which makes the file Unusable
    // and not Rejected.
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
         FirmwareSupport::Supported, true, HexFileFault::Rejected, 1},
        {"data past the flash", {.flashStart = 0x1000}, Loss::None,
         ":01200000AB34\r\n:00000001FF\r\n", FirmwareSupport::Supported, true,
         HexFileFault::Unusable, 1},
        {"the fixed part", {.flashStart = 0x1000}, Loss::None, "fixed", FirmwareSupport::Supported,
         true, HexFileFault::None, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FirmwareUpdate& update = Plug(c.options);
        std::string path;
        if (c.content == "fixed") {
            // The file is made from the flash of this case's device, so a comparison that gets
            // that far finds no differences.
            path = HexFile(synth->flash(), 0, 0x1000);
        } else if (c.content != "-") {
            path = dir.file("fw.hex");
            WriteWholeFile(path, c.content);
        }
        // The loss is armed before the earlier file is loaded. That works because loading an image
        // does not search the bus; if it did, the device would vanish one step too soon.
        Lose(*synth, c.loss);
        // An image loaded beforehand lets the test tell three outcomes apart: replaced, emptied or
        // left as it was.
        const Bytes earlier{1, 2, 3};
        ASSERT_TRUE(update.LoadFlashImage(Giving(HexFile(earlier, 0, 3, "earlier.hex"))).ok());
        // Loading the earlier image also asked its source, so the count starts again for the check
        // itself.
        asked = 0;

        const VersionCheck check = update.CheckVersion(Giving(path));
        EXPECT_EQ(check.firmware.support, c.support);
        // The fixed part is read before a file is asked for, so a check without a file still has
        // the bytes it read.
        EXPECT_EQ(check.fixedPart.deviceFound, c.read);
        EXPECT_EQ(check.image.fault, c.fault);
        EXPECT_EQ(check.compared(), c.fault == HexFileFault::None);
        // Empty in every case: either nothing was compared or the file equals the flash.
        // `compared()` is what tells these two apart.
        EXPECT_TRUE(check.comparison.differing.empty());
        EXPECT_EQ(asked, c.asked) << "the file is asked for after the fixed part was read";
        if (c.read) {
            EXPECT_TRUE(check.fixedPart.complete());
            EXPECT_EQ(check.fixedPart.bytes,
                      Bytes(synth->flash().begin(), synth->flash().begin() + 0x1000));
        }
        // The image after the check depends on the fault. A rejected file leaves no image, a good
        // one replaces it, and with no file, or one that does not fit the flash, the earlier image
        // stays.
        if (c.fault == HexFileFault::Rejected) {
            EXPECT_EQ(check.image.message, "Error reading " + path + ": " + check.image.refusal);
            EXPECT_TRUE(update.FlashImage().empty()) << "a rejected file empties the image";
        } else if (c.fault == HexFileFault::None) {
            EXPECT_EQ(update.FlashImage(),
                      Bytes(synth->flash().begin(), synth->flash().begin() + 0x1000));
        } else {
            EXPECT_EQ(update.FlashImage(), earlier);
        }
        ExpectTidyWire();
    }
}

TEST_F(FirmwareUpdateTest, CheckVersionListsTheDifferingAddresses) {
    FirmwareUpdate& update = Plug();
    Bytes fixed(synth->flash().begin(), synth->flash().begin() + 0x1000);
    // Flipping one bit is enough to make this byte differ, whatever its value was.
    fixed[0x0123] ^= 0x01;
    // The file stops before 0x0FFE, so the last two bytes of the fixed part are not in it. They
    // are compared all the same and listed as differences, next to the changed byte at 0x0123.
    const VersionCheck check = update.CheckVersion(Giving(HexFile(fixed, 0, 0x0FFE)));
    EXPECT_TRUE(check.compared());
    EXPECT_EQ(check.firmware.flashStart, 0x1000);
    // The count is that of the bytes compared, the whole fixed part, not that of the bytes in the
    // file.
    EXPECT_EQ(check.comparison.count, 0x1000);
    EXPECT_EQ(check.comparison.differing, (std::vector<int>{0x0123, 0x0FFE, 0x0FFF}));
    // The lines come in a fixed order: one for each differing address, then the range compared,
    // then the number of errors.
    EXPECT_EQ(check.comparison.Lines(),
              (std::vector<std::string>{"error at address 0123", "error at address 0FFE",
                                        "error at address 0FFF",
                                        "Hex file compared to AVR flash up to address 0x0FFF",
                                        "3 errors!"}))
        << "listed as the window lists them";
    EXPECT_EQ(check.Text(), "Boot area 0x0000-0x0FFF compared with the file: 3 bytes differ.");
}

TEST_F(FirmwareUpdateTest, CheckVersionReadsTheBlocksThatCoverTheFixedPart) {
    // `blocks` is how many 64-byte blocks are read for a fixed part that ends just below `start`.
    struct Case {
        std::uint16_t start;
        std::size_t blocks;
        std::string summary;
        std::string text;
    };
    // Blocks are read whole: 0x1000 bytes take 64, and 0x0041 bytes, 65 in decimal, take 2. With a
    // start of 0x0000 one block is still read, although there is no boot area to compare.
    const Case cases[] = {
        {0x1000, 64, "Hex file compared to AVR flash up to address 0x0FFF",
         "Boot area 0x0000-0x0FFF compared with the file: no differences."},
        {0x0041, 2, "Hex file compared to AVR flash up to address 0x0040",
         "Boot area 0x0000-0x0040 compared with the file: no differences."},
        {0x0000, 1, "Hex file compared to AVR flash up to address 0xFFFFFFFF",
         "No boot area to compare: the whole flash is rewritable."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        FirmwareUpdate& update = Plug({.flashStart = c.start});
        RecordEvents(update);
        // The file covers at least two blocks, so for the small starts it has data beyond the
        // fixed part, which the comparison must leave out.
        const int fixedEnd = std::max<int>(c.start, 0x80);
        const VersionCheck check =
            update.CheckVersion(Giving(HexFile(synth->flash(), 0, fixedEnd)));
        // The result keeps the blocks whole: for a start of 0x0041 it has 128 bytes, of which 65
        // are compared.
        EXPECT_EQ(check.fixedPart.bytes.size(), 64 * c.blocks);
        EXPECT_EQ(toldBlocks.size(), c.blocks);
        // Entry 0 is the identification, which a check makes before it reads.
        EXPECT_EQ(told.at(1), "read started: Reading non rewritable flash");
        EXPECT_EQ(told.back(), "Reading non rewritable flash " + std::to_string(c.blocks) +
                                   " of " + std::to_string(c.blocks));
        EXPECT_EQ(Requests(Request::FLASH_PAGE).size(), c.blocks);
        EXPECT_EQ(check.comparison.Lines(), (std::vector<std::string>{c.summary, "0 errors!"}));
        EXPECT_EQ(check.Text(), c.text);
        // These records belong to the fixture and not to the update, so without clearing them the
        // next case would find this case's events at the front.
        told.clear();
        toldBlocks.clear();
        ExpectTidyWire();
    }
}

// --- dump and verify ---------------------------------------------------------------------

TEST_F(FirmwareUpdateTest, ADumpTellsEachBlockAndItsProgressAndKeepsTheBytes) {
    FirmwareUpdate& update = Plug();
    RecordEvents(update);
    const FlashRead dump = update.DumpFlash();
    // One event for the start, two for each of the 128 blocks of 64 bytes, and one for the kept
    // dump: 258. A dump does not identify the firmware first, so there is no such event.
    ASSERT_EQ(told.size(), 1u + 2 * 128 + 1);
    EXPECT_EQ(told.front(), "read started: Reading flash");
    for (int block = 0; block < 128; ++block) {
        SCOPED_TRACE(block);
        // Block b is told at 1 + 2b and its progress at 2 + 2b. Progress counts finished blocks,
        // so the first one reads 1 of 128.
        EXPECT_EQ(told[1 + 2 * block], "block " + HexText(64 * block, 4));
        EXPECT_EQ(told[2 + 2 * block], "Reading flash " + std::to_string(block + 1) + " of 128");
        EXPECT_TRUE(std::equal(toldBlocks[block].begin(), toldBlocks[block].end(),
                               synth->flash().begin() + 64 * block));
    }
    // The dump counts as kept after its last block, so a listener that offers to save it is told
    // once the bytes are complete.
    EXPECT_EQ(told.back(), "dump kept");
    EXPECT_EQ(dump.bytes, synth->flash());
    EXPECT_EQ(update.FlashReadBack(), synth->flash());
    EXPECT_TRUE(update.DumpKept());
    EXPECT_EQ(dump.Text(), "Flash read: 8192 bytes.");
}

TEST_F(FirmwareUpdateTest, AnUndeliveredBlockHoldsWhatTheBufferHeld) {
    FirmwareUpdate& update = Plug();
    RecordEvents(update);
    // The first page request goes through, the second fails and the rest succeed, so exactly block
    // 1, bytes 64 to 127, is not delivered.
    synth->failTransfers(TransferFault::Fail, {.request = Request::FLASH_PAGE, .skip = 1, .count = 1});
    update.DumpFlash();
    const Bytes& readBack = update.FlashReadBack();
    // One buffer serves the blocks in turn and a failed transfer leaves it alone, so block 1 holds
    // the bytes of block 0. The data alone do not show the gap; the dump's first fault does.
    EXPECT_TRUE(std::equal(readBack.begin() + 64, readBack.begin() + 128, synth->flash().begin()))
        << "the second block repeats the first";
    // Guards the index below: without it a dump that stopped early would read past the recorded
    // blocks.
    ASSERT_GE(toldBlocks.size(), 2u);
    EXPECT_EQ(toldBlocks[1], toldBlocks[0]) << "and is told so";
}

TEST_F(FirmwareUpdateTest, DumpFlashReturnsTheBytesAndTheFirstBlockThatFailed) {
    // `faultAt` is the address of the first block that failed and `why` its reason; both stay
    // unset or empty when nothing failed.
    struct Case {
        const char* what;
        std::optional<TransferFault> fault;
        usbsim::When when;
        bool found;
        std::optional<int> faultAt;
        std::string why;
    };
    const usbsim::When page{.request = Request::FLASH_PAGE};
    // `skip` is the number of blocks delivered first, so the fault lies at 64 times that: 1 gives
    // 0x0040, 2 gives 0x0080, 3 gives 0x00C0. The unplugged case has no count, so later blocks
    // fail as well, and still the first one is reported.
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
        FirmwareUpdate& update = Plug();
        const Bytes flash = synth->flash();
        if (c.fault) synth->failTransfers(*c.fault, c.when);
        if (!c.found) usbsim::unplug(*synth);
        // Only the latest progress is kept. It stays unset when the device was absent, which shows
        // that no reading was announced.
        std::optional<Progress> last;
        update.progressed.add([&](const Progress& progress) { last = progress; });

        const FlashRead dump = update.DumpFlash();
        EXPECT_EQ(dump.deviceFound, c.found);
        EXPECT_EQ(dump.complete(), c.found && !c.faultAt);
        ASSERT_EQ(dump.firstFault.has_value(), c.faultAt.has_value());
        if (c.faultAt) {
            EXPECT_EQ(dump.firstFault->address, *c.faultAt);
            EXPECT_EQ(dump.firstFault->why, c.why);
            EXPECT_EQ(dump.Text(), "Flash read: 8192 bytes. The flash block at 0x" +
                                       HexText(*c.faultAt, 4) + " could not be read: " + c.why +
                                       ".");
        }
        // A dump with a fault still has its full size, so the size does not prove it whole;
        // `complete()` does.
        EXPECT_EQ(dump.bytes.size(), c.found ? 8192u : 0u);
        EXPECT_EQ(last.has_value(), c.found);
        if (c.found) {
            // Reading goes on past a failed block, so the progress reaches the end even for a
            // device unplugged at block 3.
            EXPECT_EQ(last->done, 128) << "counted to the last block";
            EXPECT_EQ(last->total, 128);
            // The bytes are vouched for up to the first fault: 0x0080 bytes when the third block
            // came short, the whole 8192 when none did.
            const int good = c.faultAt.value_or(8192);
            EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + good, dump.bytes.begin()));
            EXPECT_EQ(Bytes(dump.bytes.begin(), dump.bytes.begin() + good),
                      Bytes(update.FlashReadBack().begin(), update.FlashReadBack().begin() + good));
        }
        // A dump with a gap is not kept, so SaveDump cannot write it out as if it were the flash.
        EXPECT_EQ(update.DumpKept(), dump.complete());
        ExpectTidyWire();
    }
}

TEST_F(FirmwareUpdateTest, VerifyFirmwareReturnsWhereItStoppedAndTheDifferences) {
    struct Case {
        const char* what;
        int fileEnd;  // 0: no file chosen; -1: a bad checksum
        bool plugged;
        HexFileFault fault;
        bool read;
    };
    // The file is loaded before the device is looked for. So a missing or rejected file means the
    // flash is not read, while with an absent device the image is loaded without a fault and
    // nothing is compared.
    const Case cases[] = {
        {"the whole flash", 0x2000, true, HexFileFault::None, true},
        {"a file of the fixed part", 0x1000, true, HexFileFault::None, true},
        {"no file chosen", 0, true, HexFileFault::NoFile, false},
        {"bad checksum", -1, true, HexFileFault::Rejected, false},
        {"device absent", 0x2000, false, HexFileFault::None, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FirmwareUpdate& update = Plug();
        const Bytes flash = synth->flash();
        std::string path;
        if (c.fileEnd > 0) path = HexFile(flash, 0, c.fileEnd);
        if (c.fileEnd < 0) {
            path = dir.file("bad.hex");
            WriteWholeFile(path, ":0110000012DE\r\n");
        }
        if (!c.plugged) usbsim::unplug(*synth);

        const FirmwareVerification verification = update.VerifyFirmware(Giving(path));
        EXPECT_EQ(verification.image.fault, c.fault);
        EXPECT_EQ(verification.flash.deviceFound, c.read);
        EXPECT_EQ(verification.compared(), c.read);
        std::vector<int> expected;
        // Addresses the file does not cover are compared as 0xFF, the erased value, so beyond the
        // file's end each flash byte other than 0xFF is a difference. Where nothing was read the
        // loop does not run, and `max` keeps the -1 of the bad file from being used as an index.
        for (int a = std::max(c.fileEnd, 0); c.read && a < 0x2000; ++a)
            if (flash[a] != 0xFF) expected.push_back(a);
        EXPECT_EQ(verification.comparison.differing, expected);
        if (c.read) {
            // The whole flash is compared even when the file ends at 0x1000.
            EXPECT_EQ(verification.comparison.count, 0x2000);
            EXPECT_EQ(verification.comparison.Lines().back(),
                      std::to_string(expected.size()) + " errors!");
        }
        // Makes sure the emulated flash has something other than 0xFF above 0x1000. Otherwise this
        // case would expect no differences and prove nothing about a short file.
        if (c.fileEnd == 0x1000) {
            EXPECT_FALSE(expected.empty());
        }
        ExpectTidyWire();
    }
}

// --- programming -------------------------------------------------------------------------

TEST_F(FirmwareUpdateTest, FlashFirmwareReturnsWhereItStopped) {
    using enum BackupStatus;
    // BackupStatus names are used bare through the `using enum` above. ProgrammingStatus keeps its
    // prefix because both have a DeviceAbsent.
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
    // The cases follow the order of a flashing: identify, ask for the file, back up, send. A stop
    // leaves the later steps at their starting values, NotMade and NothingToSend. The file that
    // ends at 0x0800 loads well but has nothing from 0x1000 up, so not even a backup is made for
    // it.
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
        FirmwareUpdate& update = Plug(c.options);
        asked = 0;
        std::string path;
        // The file may start at 0 although the flash is rewritable from 0x1000; the part below the
        // start is not sent.
        if (c.fileEnd > 0) path = HexFile(Firmware(0, c.fileEnd), 0, c.fileEnd);
        if (c.fileEnd < 0) {
            path = dir.file("bad.hex");
            WriteWholeFile(path, ":0110000012DE\r\n");
        }
        // The synthesizer it writes to is found first, and its line put to receive.
        Lose(*synth, c.loss, 2);

        const FirmwareFlashing flashing = update.FlashFirmware(Giving(path));
        EXPECT_EQ(flashing.firmware.support, c.support);
        EXPECT_EQ(flashing.image.fault, c.fault);
        EXPECT_EQ(flashing.backup.status, c.backup);
        // In these cases the backup holds up the writing only when the device was gone. NotMade
        // does not count as a stop, because there was nothing to write.
        EXPECT_EQ(flashing.backup.stoppedWriting(), c.backup == DeviceAbsent);
        EXPECT_EQ(flashing.backup.file.ok(), c.backup == Saved);
        EXPECT_EQ(flashing.programming.status, c.status);
        EXPECT_EQ(flashing.programming.verified(), c.status == ProgrammingStatus::Sent);
        // From 0x1000 to 0x1100 there are 256 bytes, which make four blocks of 64.
        EXPECT_EQ(flashing.programming.blocks.size(),
                  c.status == ProgrammingStatus::Sent ? 4u : 0u);
        EXPECT_EQ(asked, c.asked);
        // FLASH_BEGIN opens the programming, so its absence shows that the device was never told
        // to start.
        EXPECT_EQ(Requests(Request::FLASH_BEGIN).size(),
                  c.status == ProgrammingStatus::Sent ? 1u : 0u);
        ExpectTidyWire();
    }
}

// The operator agrees to what is about to be written before anything is
// read for the backup or sent.
TEST_F(FirmwareUpdateTest, ProgrammingWaitsForItsPlanToBeApproved) {
    // The declined run comes first and leaves no backup, and both runs use the same file, so the
    // answer is what makes the difference.
    for (const bool approved : {false, true}) {
        SCOPED_TRACE(approved ? "approved" : "declined");
        FirmwareUpdate& update = Plug();
        RecordEvents(update);
        // A copy, since the emulator's flash changes under the approved run.
        const Bytes before = synth->flash();
        const std::string path = HexFile(Firmware(0x1000, 0x1100), 0, 0x1100);
        std::vector<std::string> plans;
        const FirmwareFlashing flashing =
            update.FlashFirmware(Giving(path), true, [&](const ProgrammingPlan& plan) {
                // `plan.end` is exclusive, 0x1100, while Range() prints the last address written,
                // 0x10FF. The difference of end and start is the 256 bytes.
                plans.push_back(plan.file + " " + std::to_string(plan.Bytes()) + " " +
                                plan.Range() + " " + plan.synthesizer);
                EXPECT_EQ(plan.start, 0x1000);
                EXPECT_EQ(plan.end, 0x1100);
                // Checked inside the question itself: afterwards, the approved run has read pages
                // for its backup.
                EXPECT_TRUE(Requests(Request::FLASH_PAGE).empty()) << "nothing read yet";
                return approved;
            });
        // One entry also proves that the operator is asked once.
        EXPECT_EQ(plans, std::vector<std::string>{path + " 256 0x1000-0x10FF VELKOR-I2C 0001"});
        EXPECT_EQ(flashing.declined, !approved);
        EXPECT_EQ(flashing.backup.status, approved ? BackupStatus::Saved : BackupStatus::NotMade);
        EXPECT_EQ(flashing.programming.verified(), approved);
        EXPECT_EQ(Requests(Request::FLASH_BEGIN).size(), approved ? 1u : 0u);
        EXPECT_EQ(KeptBackups("flash-").size(), approved ? 1u : 0u);
        EXPECT_EQ(synth->flash() == before, !approved);
        if (!approved) {
            // After a refusal the listeners have heard of the identification and nothing more: no
            // reading, no backup, no image.
            EXPECT_EQ(told, std::vector<std::string>{"identified: Flashable Start Address = 0x1000"});
            EXPECT_TRUE(Requests(Request::FLASH_PAGE).empty());
        }
        // The backup folder outlives Plug, so it is removed to keep KeptBackups counting the
        // backups of one run.
        std::filesystem::remove_all(BackupFolder());
        told.clear();
        ExpectTidyWire();
    }
}

// Nothing to write, nothing to approve.
TEST_F(FirmwareUpdateTest, ApprovalIsAskedOnlyForBytesToWrite) {
    struct Case {
        const char* what;
        usbsim::SynthesizerOptions options;
        int fileEnd;  // 0: no file chosen
    };
    // In turn there is no firmware that can be rewritten, no image, and an image that ends at
    // 0x0800, below the start.
    const Case cases[] = {
        {"unsupported", {.selfFlashing = false}, 0x1100},
        {"no file chosen", {.flashStart = 0x1000}, 0},
        {"only below the start", {.flashStart = 0x1000}, 0x0800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FirmwareUpdate& update = Plug(c.options);
        const std::string path = c.fileEnd ? HexFile(Firmware(0, c.fileEnd), 0, c.fileEnd) : "";
        // Counts the approvals. It hides the fixture's `asked`, which Giving goes on counting for
        // the file.
        int asked = 0;
        const FirmwareFlashing flashing =
            update.FlashFirmware(Giving(path), true, [&](const ProgrammingPlan&) {
                ++asked;
                return true;
            });
        EXPECT_EQ(asked, 0);
        // A run that had nothing to approve is not a refusal; callers can tell the two apart by
        // this flag.
        EXPECT_FALSE(flashing.declined);
        EXPECT_TRUE(Requests(Request::FLASH_BEGIN).empty());
        ExpectTidyWire();
    }
}

TEST_F(FirmwareUpdateTest, FlashFirmwareReturnsEachBlocksState) {
    // `verified` blocks come first, then those in `states`; `why` belongs to the first block after
    // the verified ones.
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
    // A failed write ends the run: with `skip` 3 the fourth write fails, so four of the sixteen
    // blocks up to 0x1400 are recorded. A failed read-back does not, and the two blocks after it
    // are still written and verified. The value 0xEE keeps that fault to the read-backs; if it hit
    // a page read of the backup, nothing would be sent.
    const Case cases[] = {
        {"all read back", 0x1100, std::nullopt, {}, {}, 4, ""},
        {"a write lost", 0x1400, TransferFault::Unplugged,
         {.request = Request::FLASH_PAGE, .direction = USB_ENDPOINT_OUT, .skip = 3},
         {WriteFailed}, 3, "No such device"},
        {"a short read-back", 0x1100, TransferFault::Short,
         {.request = Request::FLASH_PAGE, .value = 0xEE, .skip = 1, .count = 1, .delivered = 10},
         {ReadBackFailed, Verified, Verified}, 1, "it answered 10 of 64 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FirmwareUpdate& update = Plug();
        if (c.fault) synth->failTransfers(*c.fault, c.when);
        const std::string path = HexFile(Firmware(0x1000, c.end), 0, c.end);
        const Programming run = update.FlashFirmware(Giving(path)).programming;
        EXPECT_EQ(run.status, ProgrammingStatus::Sent);
        EXPECT_EQ(run.start, 0x1000);
        // An empty `states` means the blocks were all read back the same. The run counts as
        // stopped when its last block could not be written.
        EXPECT_EQ(run.verified(), c.states.empty());
        EXPECT_EQ(run.stopped(), !c.states.empty() && c.states.back() == WriteFailed);
        ASSERT_EQ(run.blocks.size(), c.verified + c.states.size());
        for (std::size_t b = 0; b < run.blocks.size(); ++b) {
            SCOPED_TRACE(b);
            const ProgrammedBlock& block = run.blocks[b];
            // With one verified block and three states, block 0 is Verified and blocks 1, 2 and 3
            // take states 0, 1 and 2.
            const BlockState state = b < static_cast<std::size_t>(c.verified)
                                         ? Verified
                                         : c.states[b - c.verified];
            EXPECT_EQ(block.address, 0x1000 + 64 * static_cast<int>(b));
            EXPECT_EQ(block.state, state);
            // A block whose read-back failed still counts as written: its bytes were sent, they
            // just could not be confirmed.
            EXPECT_EQ(block.written(), state != WriteFailed);
            EXPECT_EQ(block.why, static_cast<int>(b) == c.verified ? c.why : "");
        }
        ExpectTidyWire();
    }
}

// The backup comes first, then the image about to be sent, then each block
// with a pause of 10 ms on the update's clock before it is written.
TEST_F(FirmwareUpdateTest, AFlashingTellsTheBackupTheImageAndEachBlock) {
    FirmwareUpdate& update = Plug();
    RecordEvents(update);
    // Erased bytes at the file's end are not sent.
    Bytes file = Firmware(0x1000, 0x1100);
    // Adds 0x30 erased bytes from 0x1100 on. They are in the file, but must show up neither in the
    // image told nor in the blocks sent.
    file.resize(0x1130, 0xFF);
    const std::string path = HexFile(file, 0, 0x1130);
    std::vector<std::string> backupsAtImage;
    // A second listener on the same event looks at the folder at that very moment; checked after
    // the run, the order of backup and image would no longer be visible.
    update.programmingStarted.add([&](const FirmwareImage&) {
        backupsAtImage = KeptBackups("flash-");
        EXPECT_TRUE(Requests(Request::FLASH_PAGE, USB_ENDPOINT_OUT).empty());
    });

    const FirmwareFlashing flashing = update.FlashFirmware(Giving(path));
    // Asserted and not just expected, because the file path below is used to build the expected
    // events.
    ASSERT_EQ(flashing.backup.status, BackupStatus::Saved);
    ASSERT_EQ(backupsAtImage, std::vector<std::string>{flashing.backup.file.path})
        << "saved before the image is sent";
    // The order is the contract with a window: identification, the backup's 128 blocks, where it
    // was saved, the image, the dropped dump, then the blocks. A dump taken earlier no longer
    // matches the flash once programming starts, so it is dropped before the first block is
    // announced.
    std::vector<std::string> expected{"identified: Flashable Start Address = 0x1000",
                                      "read started: Reading flash for a backup"};
    for (int block = 0; block < 128; ++block) {
        expected.push_back("block " + HexText(64 * block, 4));
        expected.push_back("Reading flash for a backup " + std::to_string(block + 1) + " of 128");
    }
    expected.push_back("backed up: Previous flash saved to " + flashing.backup.file.path);
    expected.push_back("programming started: " + path);
    expected.push_back("dump dropped");
    // This progress is told before a block is written and counts the finished ones, so it runs
    // from 0 of 4 to 3 of 4, unlike reading, which counts from 1. The end named in the text is
    // 10FF, the last address of the trimmed image.
    for (int block = 0; block < 4; ++block) {
        const int address = 0x1000 + 64 * block;
        expected.push_back("Flashing address " + HexText(address, 4) + "..." +
                           HexText(address + 63, 4) + " hex of 10FF hex " +
                           std::to_string(block) + " of 4");
    }
    EXPECT_EQ(told, expected);
    EXPECT_EQ(toldImage, Firmware(0x1000, 0x1100)) << "trimmed of its erased end";
    EXPECT_EQ(update.FlashImage(), toldImage);
    // Four sleeps of 10 ms, one for each block; the platform records them, so the test does not
    // wait.
    EXPECT_EQ(platform.sleeps, std::vector<int>(4, 10)) << "simulated, never real";
    EXPECT_EQ(flashing.programming.Summary(), "4 blocks written and read back.");
}

TEST_F(FirmwareUpdateTest, AnImageWithNothingToSendIsToldAndNotSent) {
    struct Case {
        const char* what;
        Bytes image;
    };
    // One image has data, but none from 0x1000 up. The other is nothing but erased bytes and is
    // trimmed away completely.
    const Case cases[] = {
        {"only below the start", Firmware(0x0000, 0x0800)},
        {"only 0xFF bytes", Bytes(0x2000, 0xFF)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FirmwareUpdate& update = Plug();
        RecordEvents(update);
        const Bytes before = synth->flash();
        const std::string path = HexFile(c.image, 0, static_cast<int>(c.image.size()));
        const FirmwareFlashing flashing = update.FlashFirmware(Giving(path));
        EXPECT_EQ(flashing.backup.status, BackupStatus::NotMade) << "nothing to back up for";
        EXPECT_EQ(flashing.programming.status, ProgrammingStatus::NothingToSend);
        // The image is announced even though none of it is sent, but no backup is read and no dump
        // is dropped, because the flash stays as it is.
        EXPECT_EQ(told, (std::vector<std::string>{"identified: Flashable Start Address = 0x1000",
                                                  "programming started: " + path}));
        // Finds the last byte other than 0xFF. The reverse iterator's base() points one past it,
        // so the range ends right behind that byte; for an image of 0xFF throughout it is begin(),
        // which gives an empty range.
        const auto last =
            std::find_if(c.image.rbegin(), c.image.rend(), [](auto b) { return b != 0xFF; });
        EXPECT_EQ(toldImage, Bytes(c.image.begin(), last.base()));
        EXPECT_TRUE(Requests(Request::FLASH_BEGIN).empty());
        EXPECT_EQ(synth->flash(), before);
        told.clear();
        ExpectTidyWire();
    }
}

// Blocks that read back otherwise cannot be made on the emulator, whose
// flash keeps what it takes: the outcome is built as the run records it.
TEST(ProgrammingSummary, NamesEveryBlockThatFailedOrDiffered) {
    using enum BlockState;
    // `firstDiffering` is an address in the flash and not an offset into the block, as 0x1003 in
    // the block at 0x1000 shows.
    const auto block = [](int address, BlockState state, std::string why = "",
                          int firstDiffering = 0) {
        return ProgrammedBlock{address, state, std::move(why), firstDiffering};
    };
    struct Case {
        const char* what;
        std::vector<ProgrammedBlock> blocks;
        std::string summary;
    };
    // The count covers the blocks that were written, with or without a difference. After a stop
    // the range ends one below the failed address: stopped at 0x1040, the written part is 0x1000
    // to 0x103F. Differences found before the stop are still named.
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
        // The outcome is built directly from its status, the start address and the blocks, so
        // neither a device nor an update is needed.
        const Programming run{ProgrammingStatus::Sent, 0x1000, c.blocks};
        EXPECT_EQ(run.Summary(), c.summary);
    }
}

// --- the backup before programming -------------------------------------------------------

TEST_F(FirmwareUpdateTest, WithoutABackupNothingIsWritten) {
    // `fault` runs once the case's device is plugged. `told` is true when the flash was read and
    // just the saving failed, because the backup event comes after the reading.
    struct Case {
        const char* what;
        std::function<void()> fault;
        BackupStatus status;
        std::string message;  // "...": what follows is the system's reason
        bool told;            // the backup was read, and its saving told
    };
    // The lambdas reach `synth` through `this` when they are called, so the fault lands on the
    // current case's device. In the second, three blocks are delivered and the fourth, at 0x00C0,
    // brings 10 of its 64 bytes.
    const Case cases[] = {
        {"a folder that cannot be made",
         [this] { WriteWholeFile(dir.file("data"), "a file, not a folder"); },
         BackupStatus::NotSaved,
         "Nothing was written: the backup of the flash could not be saved: Cannot make the "
         "backup folder \"...",
         true},
        {"a block not read",
         [this] {
             synth->failTransfers(TransferFault::Short,
                                  {.request = Request::FLASH_PAGE, .value = 0x00, .skip = 3,
                                   .count = 1, .delivered = 10});
         },
         BackupStatus::ReadFailed,
         "Nothing was written: the flash block at 0x00C0 could not be read for the backup: it "
         "answered 10 of 64 bytes.",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first case leaves a plain file at this path; left there, it would make the next
        // case's backup fail for the wrong reason.
        std::filesystem::remove_all(dir.file("data"));
        FirmwareUpdate& update = Plug();
        std::vector<std::string> backedUp;
        update.backedUp.add([&](const FlashBackup& backup) { backedUp.push_back(backup.Text()); });
        bool programmingStarted = false;
        update.programmingStarted.add([&](const FirmwareImage&) { programmingStarted = true; });
        const Bytes before = synth->flash();
        // Comes after Plug, which would otherwise replace the device together with the fault armed
        // on it.
        c.fault();

        const FirmwareFlashing flashing =
            update.FlashFirmware(Giving(HexFile(Firmware(0x1000, 0x1100), 0, 0x1100)));
        EXPECT_EQ(flashing.backup.status, c.status);
        // A backup that was wanted and failed holds up the writing, whether it failed at reading
        // or at saving.
        EXPECT_TRUE(flashing.backup.stoppedWriting());
        EXPECT_EQ(flashing.programming.status, ProgrammingStatus::NothingToSend);
        EXPECT_TRUE(flashing.programming.blocks.empty());
        const std::string text = flashing.backup.Text();
        // Keeps the part before the dots. A message without dots is compared whole, since find
        // then returns npos and substr takes everything.
        const std::string known = c.message.substr(0, c.message.find("..."));
        EXPECT_TRUE(text.starts_with(known)) << text;
        EXPECT_EQ(backedUp, c.told ? std::vector<std::string>{text} : std::vector<std::string>{});
        EXPECT_FALSE(programmingStarted);

        // Neither the request that begins programming nor a page went out, so the flash was not
        // merely restored but never touched.
        EXPECT_TRUE(Requests(Request::FLASH_BEGIN).empty());
        EXPECT_TRUE(Requests(Request::FLASH_PAGE, USB_ENDPOINT_OUT).empty());
        EXPECT_EQ(synth->flash(), before);
        EXPECT_TRUE(KeptBackups("flash-").empty());
        ExpectTidyWire();
    }
}

TEST_F(FirmwareUpdateTest, ProgrammingCanGoWithoutABackupWhenAskedTo) {
    FirmwareUpdate& update = Plug();
    // A backup attempted here would fail, because a file stands where its folder belongs. The
    // success below therefore shows that none was tried.
    WriteWholeFile(dir.file("data"), "a file, not a folder");
    const FirmwareFlashing flashing =
        update.FlashFirmware(Giving(HexFile(Firmware(0x1000, 0x1100), 0, 0x1100)), false);
    EXPECT_EQ(flashing.backup.status, BackupStatus::NotMade);
    EXPECT_TRUE(flashing.programming.verified());
    // Reading the flash for a backup would take 128 more requests; four are the read-backs of the
    // 256 bytes written.
    EXPECT_EQ(Requests(Request::FLASH_PAGE, USB_ENDPOINT_IN).size(), 4u) << "read-backs only";
}

// --- the dump to a file ------------------------------------------------------------------

TEST_F(FirmwareUpdateTest, OnlyAWholeDumpOfTheFlashAsItIsCanBeSaved) {
    // Each case starts from a whole, kept dump and then runs `after`, so `kept` says whether that
    // step leaves the dump fit to be saved.
    struct Case {
        const char* what;
        std::function<void(FirmwareUpdate&)> after;  // what follows a whole dump
        bool kept;
    };
    // A check reads the flash too, but leaves the dump alone. A new dump replaces the old one even
    // when it fails, and programming makes the old one out of date.
    const Case cases[] = {
        {"a whole dump", [](FirmwareUpdate&) {}, true},
        {"then a check",
         [this](FirmwareUpdate& update) {
             update.CheckVersion(Giving(HexFile(synth->flash(), 0, 0x1000)));
         },
         true},
        {"then a dump with a block missing",
         [this](FirmwareUpdate& update) {
             synth->failTransfers(TransferFault::Fail,
                                  {.request = Request::FLASH_PAGE, .skip = 5, .count = 1});
             update.DumpFlash();
         },
         false},
        {"then the device is gone at a dump",
         [this](FirmwareUpdate& update) {
             usbsim::unplug(*synth);
             update.DumpFlash();
         },
         false},
        {"then programming",
         [this](FirmwareUpdate& update) {
             update.FlashFirmware(Giving(HexFile(Firmware(0x1000, 0x1100), 0, 0x1100)));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FirmwareUpdate& update = Plug();
        EXPECT_FALSE(update.DumpKept()) << "nothing dumped yet";
        update.DumpFlash();
        c.after(update);
        EXPECT_EQ(update.DumpKept(), c.kept);
        const std::string path = dir.file("dump.hex");
        // The cases share one path, so a file saved by an earlier case would make the exists()
        // check below pass without a save.
        std::filesystem::remove(path);
        const DumpSaving saving = update.SaveDump(path);
        // Without a kept dump SaveDump reports that there was nothing to save, and creates no
        // file.
        EXPECT_EQ(saving.dumped, c.kept);
        EXPECT_EQ(saving.ok(), c.kept);
        EXPECT_EQ(std::filesystem::exists(path), c.kept);
        ExpectTidyWire();
    }
}

TEST_F(FirmwareUpdateTest, TheDumpIsSavedAsAnIntelHexFileThatLoadsBack) {
    FirmwareUpdate& update = Plug();
    update.DumpFlash();
    const std::string path = dir.file("dump.hex");
    EXPECT_TRUE(update.SaveDump(path).ok());
    // Sized for the 65536 addresses that 16 bits can name, so that data written beyond the flash
    // would be noticed and not cut off.
    Bytes saved(65536, 0x00);
    std::vector<bool> covered;
    EXPECT_TRUE(ReadHexFile(path, saved, covered).whole());
    // The pair holds the first and the last address, both inclusive. Coverage is checked apart
    // from the bytes because an address missing from the file would just keep its 0x00.
    EXPECT_EQ(CoveredFrom(covered, 0), std::make_pair(0, 8191));
    EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 8192), synth->flash());
}

TEST_F(FirmwareUpdateTest, ADumpThatCannotBeWrittenSaysWhy) {
    FirmwareUpdate& update = Plug();
    update.DumpFlash();
    const DumpSaving saving = update.SaveDump(dir.file("no such folder/dump.hex"));
    // Tells this failure from the lack of a dump: there was one to save, and the fault lies with
    // the file.
    EXPECT_TRUE(saving.dumped);
    EXPECT_EQ(saving.file.fault, HexFileFault::Unusable);
    EXPECT_FALSE(saving.file.message.empty());
    EXPECT_FALSE(saving.ok());
    // A failed save does not use up the dump, so another path can be tried without reading the
    // flash again.
    EXPECT_TRUE(update.DumpKept()) << "kept for another try";
}

// --- the listings, as a window shows them ---------------------------------------------------

TEST(FlashListings, BlocksAndImagesAreListedSixteenBytesToALine) {
    Bytes bytes(20);
    // The cast wraps after sixteen values: 0xF0 to 0xFF, then 0x00 to 0x03, so the second line of
    // the listing starts at 00.
    for (int i = 0; i < 20; ++i) bytes[i] = static_cast<std::uint8_t>(0xF0 + i);
    const std::string sixteen =
        "F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF ";
    EXPECT_EQ(FlashListing(0x1FC0, {bytes.data(), 16}),
              std::vector<std::string>{"1FC0  " + sixteen})
        << "two blanks after the address";
    const std::string name = "/home/op/fw.hex";
    // An image is listed from address 0 under its name. Twenty bytes fill one line and put four on
    // the next, which starts at 0010 and, like a full line, ends in a blank.
    EXPECT_EQ(ImageListing({name, bytes}),
              (std::vector<std::string>{name, "0000  " + sixteen, "0010  00 01 02 03 "}))
        << "listed as blocks are, with a shorter last line";
    EXPECT_EQ(ImageListing({name, {}}), std::vector<std::string>{name});
    // A block of 64 bytes takes four lines of sixteen, with no name line above them.
    EXPECT_EQ(FlashListing(0x0040, Bytes(64, 0xAB)).size(), 4u);
}

}  // namespace
