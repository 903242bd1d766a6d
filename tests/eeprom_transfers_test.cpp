// The EEPROM transfers, without any window, against the emulated device:
// reads and writes with their backups, progress and results, and the image
// saved to and loaded from Intel hex files.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/AppError.h"
#include "common/NumberText.h"
#include "devicelink/Requests.h"
#include "support/DataHome.h"
#include "support/FakePlatform.h"
#include "support/StoredCalibration.h"
#include "support/TempDir.h"
#include "support/TidyWire.h"
#include "synthesizer/Synthesizer.h"
#include "usbsim/UsbSim.h"

namespace {

using Image = std::array<std::uint8_t, 512>;

// The start of the message that ReadText and WrittenText share when no device was found. Each adds
// its own ending, such as " Nothing was read.", so the tests append that part. The product name in
// it must match the one the tests pass in.
const std::string kNotFound =
    "Could not find USB device \"VELKOR-I2C\" with vid=$16C0 and pid=$5DC !";

// Byte a is (a * 7 + seed) modulo 256. As 7 is odd, any 256 addresses in a row hold 256 different
// values, so a byte landing at a wrong address nearby shows up. The second half repeats the first:
// with seed 3, addresses 0 and 256 both hold 3.
Image PatternOf(int seed) {
    Image image;
    for (int a = 0; a < 512; ++a) image[a] = static_cast<std::uint8_t>(a * 7 + seed);
    return image;
}

// This pattern and kHeld differ by 97 modulo 256 at every address, so a single byte tells whether
// it came from the image or from the device: at address 0 the image has 3 and the device 100.
const Image kPattern = PatternOf(3);
// What the device holds, unlike the image.
const Image kHeld = PatternOf(100);

// The order of the members matters, as they are built from top to bottom: synthesizer takes state
// and platform, transfers refers into synthesizer, and dataHome needs the path from dir. No device
// is plugged at the start; a test calls Plug for one, and until then synth is null.
class EepromTransfersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The emulated bus is shared by all tests in the process, so it is emptied before a device
        // is plugged. Otherwise Count and the checks on the list of transfers would take in what
        // an earlier test sent.
        usbsim::reset();
        transfers.progressed.add([this](const Progress& progress) { told.push_back(progress); });
    }
    void TearDown() override { ExpectTidyWire(); }

    void Plug() {
        synth = usbsim::plugSynthesizer();
        std::copy(kHeld.begin(), kHeld.end(), synth->eeprom().begin());
    }

    // Looks straight into the emulated memory and sends no request, so calling it does not add to
    // the transfers a test counts. It needs a device from Plug, as synth is dereferenced.
    Image DeviceBytes() const {
        Image bytes;
        std::copy_n(synth->eeprom().begin(), 512, bytes.begin());
        return bytes;
    }

    static int Count(std::uint8_t request) {
        return static_cast<int>(std::count_if(usbsim::transfers().begin(), usbsim::transfers().end(),
                                              [&](const auto& t) { return t.request == request; }));
    }

    FakePlatform platform;
    SharedState state;
    Synthesizer synthesizer{state, platform};
    EepromTransfers& transfers = synthesizer.eepromTransfers;
    std::vector<Progress> told;
    TempDir dir;
    // Puts the data folder inside the temporary directory, so the backups land in
    // dir.file("data"). Tests rely on that path: they delete it between cases, or put a plain file
    // there to stop the backup folder from being made.
    ScopedDataHome dataHome{dir.file("data")};
    std::shared_ptr<usbsim::Synthesizer> synth;
};

// What a backup file holds, read back as a load would.
Image BackupBytes(const std::string& path) {
    Image bytes{};
    std::vector<bool> covered;
    // EXPECT and not ASSERT, because a fatal assertion returns from the function without a value
    // and so compiles in void functions alone. After a failure here the bytes are still returned
    // and compared.
    EXPECT_TRUE(ReadHexFile(path, bytes, covered).whole()) << path;
    // Both ends of the pair are included, so 0 to 511 is the whole EEPROM without a hole. The
    // bytes alone would not show this, since an address the file leaves out stays at the zero set
    // above.
    EXPECT_EQ(CoveredFrom(covered, 0), std::make_pair(0, 511));
    return bytes;
}

// --- reading and writing ---------------------------------------------------------

TEST_F(EepromTransfersTest, ReadAndWriteReturnHowTheyWent) {
    struct Case {
        const char* what;
        bool write;
        bool plugged;
        // Runs on the device of its own case, since each case plugs a new one. A case with a fault
        // must also be plugged: without that, synth is null or still the device of an earlier
        // case.
        std::function<void(usbsim::Synthesizer&)> fault;
        int transferred;
        // Empty both when all went well and when no device was found, so it does not tell success
        // by itself; complete() also needs deviceFound.
        std::optional<int> firstFailed;
        // Progress comes every 64 bytes, so this is the transferred count rounded down to a
        // multiple of 64: a pass that stops after 100 bytes last told of 64, one that stops after
        // 160 told of 128, and one that stops after 5 told of 0.
        int counted;  // the bytes the last progress told of
        // Empty when there was nothing to put back, true when the old bytes were put back after a
        // failed write, false when that failed too, as it does once the device is unplugged.
        std::optional<bool> writtenBack;
    };
    const auto strike = [](usbsim::TransferFault fault, usbsim::When when) {
        // Captures by value, because the returned function runs later, when fault and when of this
        // call are gone. A skip of 16 lets addresses 0 to 15 through, so the first failure is at
        // address 16.
        return [=](usbsim::Synthesizer& device) { device.failTransfers(fault, when); };
    };
    using usbsim::TransferFault;
    const Case cases[] = {
        {"read", false, true, nullptr, 512, std::nullopt, 512, std::nullopt},
        {"write", true, true, nullptr, 512, std::nullopt, 512, std::nullopt},
        {"read, device absent", false, false, nullptr, 0, std::nullopt, 0, std::nullopt},
        {"write, device absent", true, false, nullptr, 0, std::nullopt, 0, std::nullopt},
        // A pass stops at the first byte that fails.
        {"read, two short answers", false, true,
         strike(TransferFault::Short, {.request = Request::EEPROM_READ, .skip = 16, .count = 2}),
         16, 16, 0, std::nullopt},
        {"read, unplugged", false, true,
         strike(TransferFault::Unplugged, {.request = Request::EEPROM_READ, .skip = 100}), 100,
         100, 64, std::nullopt},
        // A write that stops puts back what the device held.
        {"write, one failed", true, true,
         strike(TransferFault::Fail, {.request = Request::EEPROM_WRITE, .skip = 5, .count = 1}),
         5, 5, 0, true},
        {"write, unplugged", true, true,
         strike(TransferFault::Unplugged, {.request = Request::EEPROM_WRITE, .skip = 160}), 160,
         160, 128, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbsim::reset();
        // Removes the backups that earlier write cases left, so each case starts without a data
        // folder.
        std::filesystem::remove_all(dir.file("data"));
        told.clear();
        if (c.plugged) Plug();
        if (c.fault) c.fault(*synth);
        // Set again for each case, because a read replaces the image.
        state.eepromImage = kPattern;

        EepromWrite written;
        // The comma keeps the full result in written, while pass takes just the EepromTransfer
        // part that reads and writes have in common. After a read, written is still as
        // constructed, so its writtenBack is empty as the table expects.
        const EepromTransfer pass = c.write ? written = transfers.WriteToDevice(), written
                                            : transfers.ReadFromDevice();
        EXPECT_EQ(written.writtenBack, c.writtenBack);
        EXPECT_EQ(pass.deviceFound, c.plugged);
        EXPECT_EQ(pass.transferred, c.transferred);
        EXPECT_EQ(pass.total, 512);
        EXPECT_EQ(pass.firstFailed, c.firstFailed);
        EXPECT_EQ(pass.complete(), c.plugged && !c.firstFailed);
        // A write without a device tells no progress, while a read without one still tells its
        // first step. The case must end here, as front() and back() below need at least one entry.
        if (!c.plugged && c.write) {
            EXPECT_TRUE(told.empty()) << "nothing begun without the synthesizer";
            continue;
        }
        ASSERT_FALSE(told.empty());
        EXPECT_EQ(std::make_pair(told.front().done, told.front().total), std::make_pair(0, 512));
        // A write begins with the reading for its backup, so its first progress speaks of reading.
        EXPECT_EQ(told.front().text, c.write ? "Reading EEPROM for the backup: 0 of 512 bytes"
                                             : "Reading EEPROM: 0 of 512 bytes");
        EXPECT_EQ(std::make_pair(told.back().done, told.back().total),
                  std::make_pair(c.counted, 512));
        if (!c.write) {
            // Address 7 lies below 16, where the shortest read in the table stops, so every read
            // with a device has fetched it. The device holds 149 there and the image held 52, so
            // neither an untouched image nor the 0xFF fill can pass for a read byte.
            EXPECT_EQ(state.eepromImage[7], c.plugged ? kHeld[7] : 0xFF)
                << "read, or all 0xFF when the device is absent";
        }
        if (c.write) {
            EXPECT_EQ(state.eepromImage, kPattern) << "a write leaves the image";
        }
        if (c.write && c.plugged) {
            // Address 0 is the first byte written, so every write that got going has changed it.
            // It is back at 100 if the old bytes were restored. It stays 3 after a full write, and
            // also after the unplugging, where 160 new bytes are left in the device.
            EXPECT_EQ(synth->eeprom()[0], c.writtenBack == true ? kHeld[0] : kPattern[0]);
        }
        // Checked in every case that gets here, because the reset at the start of the next case
        // clears the bus before TearDown could look at it.
        ExpectTidyWire();
    }
}

TEST_F(EepromTransfersTest, ProgressIsToldAtTheStartAndEvery64Bytes) {
    Plug();
    const auto steps = [](const std::string& doing) {
        std::vector<std::pair<std::string, int>> expected;
        // Includes both ends, 0 and 512, which gives nine steps for a full pass.
        for (int bytes = 0; bytes <= 512; bytes += 64)
            expected.emplace_back(doing + ": " + std::to_string(bytes) + " of 512 bytes", bytes);
        return expected;
    };
    const auto toldSteps = [this] {
        std::vector<std::pair<std::string, int>> steps;
        for (const Progress& progress : told) {
            EXPECT_EQ(progress.total, 512);
            steps.emplace_back(progress.text, progress.done);
        }
        return steps;
    };
    transfers.ReadFromDevice();
    EXPECT_EQ(toldSteps(), steps("Reading EEPROM"));

    told.clear();
    transfers.WriteToDevice();
    // A write counts from 0 to 512 twice, first for the backup and then for the writing, so 18
    // steps are expected. The count falls back to 0 in between.
    std::vector<std::pair<std::string, int>> expected = steps("Reading EEPROM for the backup");
    for (const auto& step : steps("Writing EEPROM")) expected.push_back(step);
    EXPECT_EQ(toldSteps(), expected);
}

TEST_F(EepromTransfersTest, AReadFillsTheImageWithFFFirstSoLostBytesShowFF) {
    Plug();
    synth->failTransfers(usbsim::TransferFault::Short,
                         {.request = Request::EEPROM_READ, .skip = 16, .count = 2});
    // Starts from a known pattern, so that a read which left old image bytes behind the failure
    // would be noticed. Addresses 0 to 15 come from the device and the other 496 must be 0xFF.
    state.eepromImage = kPattern;
    EXPECT_FALSE(transfers.ReadFromDevice().complete());
    Image expected{};
    expected.fill(0xFF);
    std::copy_n(kHeld.begin(), 16, expected.begin());
    EXPECT_EQ(state.eepromImage, expected);
}

TEST_F(EepromTransfersTest, AWriteSendsEveryByteInAddressOrderAfterItsBackup) {
    Plug();
    state.eepromImage = kPattern;
    const EepromWrite written = transfers.WriteToDevice();
    EXPECT_TRUE(written.complete());
    EXPECT_TRUE(written.backedUp());
    EXPECT_TRUE(written.backupRead.complete());

    const std::string backup = OnlyBackup();
    ASSERT_FALSE(backup.empty());
    EXPECT_EQ(written.backup.path, backup);
    EXPECT_TRUE(std::filesystem::path(backup).filename().string().starts_with("eeprom-"));
    // The backup must hold the old bytes of the device. Had it been taken from the image, or read
    // after the writing, it would hold kPattern.
    EXPECT_EQ(BackupBytes(backup), kHeld);
    EXPECT_EQ(DeviceBytes(), kPattern);
    EXPECT_EQ(state.eepromImage, kPattern) << "the backup is read beside the image";

    std::vector<usbsim::ControlTransfer> reads;
    std::vector<usbsim::ControlTransfer> writes;
    bool readAfterWrite = false;
    for (const auto& t : usbsim::transfers()) {
        if (t.request == Request::EEPROM_READ) {
            reads.push_back(t);
            // Becomes true at the first read that follows any write and then stays true.
            // Interleaved reads and writes would set it, and so would reading back after the
            // writing.
            readAfterWrite = readAfterWrite || !writes.empty();
        }
        if (t.request == Request::EEPROM_WRITE) writes.push_back(t);
    }
    EXPECT_FALSE(readAfterWrite) << "every byte read before the first is written";
    // These two stop the test on a wrong count, because the loop below indexes both lists up to
    // 511.
    ASSERT_EQ(reads.size(), 512u);
    ASSERT_EQ(writes.size(), 512u);
    for (int a = 0; a < 512; ++a) {
        // The value field of a request carries the address. For a write, the index field carries
        // the byte to store.
        ASSERT_EQ(reads[a].value, a) << "read in address order";
        ASSERT_EQ(writes[a].value, a) << "written in address order";
        ASSERT_EQ(writes[a].index, kPattern[a]);
    }
}

TEST_F(EepromTransfersTest, AWriteWithoutABackupWritesNothing) {
    struct Case {
        const char* what;
        std::function<void(usbsim::Synthesizer&, const std::string& data)> prepare;
        bool backupRead;  // every byte of the device came for the backup
        std::string status;  // how it starts
    };
    const Case cases[] = {
        {"the backup folder cannot be made",
         [](usbsim::Synthesizer&, const std::string& data) { WriteWholeFile(data, "a file"); },
         true, "Nothing was written: no backup could be made. Cannot make the backup folder"},
        {"a byte of the device cannot be read",
         [](usbsim::Synthesizer& d, const std::string&) {
             // Picks the request by its value, which is the address, and not by how many came
             // before. Addresses 0 to 15 are read and address 16 fails, hence "only 16 of 512" and
             // 0x0010 in the status.
             d.failTransfers(usbsim::TransferFault::Short,
                             {.request = Request::EEPROM_READ, .value = 16});
         },
         false,
         "Nothing was written: only 16 of 512 bytes could be read for the backup; the first "
         "that failed is at address 0x0010."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbsim::reset();
        // The first case leaves a plain file where the data folder belongs. It has to go before
        // the next case, which must fail for its own reason.
        std::filesystem::remove_all(dir.file("data"));
        Plug();
        state.eepromImage = kPattern;
        c.prepare(*synth, dir.file("data"));

        const EepromWrite written = transfers.WriteToDevice();
        EXPECT_TRUE(written.deviceFound);
        EXPECT_FALSE(written.complete());
        EXPECT_FALSE(written.backedUp());
        EXPECT_EQ(written.backupRead.complete(), c.backupRead);
        EXPECT_EQ(written.transferred, 0);
        // A write refused for want of a backup counts as failed at address 0, so complete() is
        // false although no byte was tried. With an absent device firstFailed stays empty instead.
        EXPECT_EQ(written.firstFailed, 0);
        const std::string text = written.StatusText(state.productName);
        // Compares the beginning only, since the first case lists just the opening words of its
        // message.
        EXPECT_TRUE(text.starts_with(c.status)) << text;
        EXPECT_EQ(Count(Request::EEPROM_WRITE), 0) << "no byte written";
        EXPECT_EQ(DeviceBytes(), kHeld);
        EXPECT_TRUE(KeptBackups().empty());
        ExpectTidyWire();
    }
}

TEST_F(EepromTransfersTest, AWriteToldToSkipTheBackupReadsNothingFirst) {
    Plug();
    state.eepromImage = kPattern;
    const EepromWrite written = transfers.WriteToDevice({.backup = false});
    EXPECT_TRUE(written.complete());
    // backedUp() is true here although no file exists: it asks whether the wish for a backup was
    // met, so it does not prove that there is a backup to go back to.
    EXPECT_TRUE(written.backedUp()) << "nothing was wanted";
    EXPECT_EQ(written.StatusText(state.productName), "EEPROM written: all 512 bytes.");
    EXPECT_TRUE(KeptBackups().empty());
    // The sum is 522, which is ten transfers beyond the 512 writes. The exact count leaves no room
    // for a read of the EEPROM before or after them.
    EXPECT_EQ(usbsim::transfers().size(), 3u + 3u + 1u + 3u + 512u)
        << "the synthesizer's strings as it is found, the line to receive (after a search by "
           "its serial number), then the writes";
    EXPECT_EQ(DeviceBytes(), kPattern);
}

TEST_F(EepromTransfersTest, TheTunerTakesTheCalibrationAWriteLeaves) {
    Plug();
    synthesizer.tuner.Poll();
    StoreCalibration(state.eepromImage, 114.2871);
    ASSERT_TRUE(transfers.WriteToDevice({.backup = false}).complete());
    ASSERT_TRUE(state.synthesizerCrystalMHz.has_value());
    // 16777216 is 2 to the power 24, so the stored word counts steps of about 0.00000006 MHz. The
    // comparison is with the value of the word, not with 114.2871, which a whole number of steps
    // need not hit. Dividing by a power of two is exact here, so plain equality works.
    EXPECT_EQ(*state.synthesizerCrystalMHz, CrystalWord(114.2871) / 16777216.0);

    // Changing this one byte of the stored calibration is enough. After the write the crystal
    // value from before must be gone, not kept.
    state.eepromImage[1] = 0xFF;  // uncalibrated
    ASSERT_TRUE(transfers.WriteToDevice({.backup = false}).complete());
    EXPECT_FALSE(state.synthesizerCrystalMHz.has_value()) << "the settings' crystal then";
}

TEST_F(EepromTransfersTest, TheResultsSayHowTheyWentInWords) {
    // Builds a result by hand, so the wording is tested without a device. The total is not set and
    // stays at its default.
    const auto transfer = [](bool found, int transferred, std::optional<int> firstFailed) {
        EepromTransfer pass;
        pass.deviceFound = found;
        pass.transferred = transferred;
        pass.firstFailed = firstFailed;
        return pass;
    };
    const EepromTransfer done = transfer(true, 512, std::nullopt);
    const EepromTransfer absent = transfer(false, 0, std::nullopt);
    // 160 is 0xA0: addresses 0x00 to 0x9F went through, so the first failure is at the address
    // equal to the count.
    const EepromTransfer partial = transfer(true, 160, 0xA0);
    EXPECT_EQ(done.ReadText("VELKOR-I2C"), "EEPROM read: all 512 bytes.");
    EXPECT_EQ(done.WrittenText("VELKOR-I2C"), "EEPROM written: all 512 bytes.");
    EXPECT_EQ(absent.ReadText("VELKOR-I2C"), kNotFound + " Nothing was read.");
    EXPECT_EQ(absent.WrittenText("VELKOR-I2C"), kNotFound + " Nothing was written.");
    EXPECT_EQ(partial.ReadText("VELKOR-I2C"),
              "Only 160 of 512 bytes were read; the first that failed is at address 0x00A0; "
              "those show FF.");
    EXPECT_EQ(partial.WrittenText("VELKOR-I2C"),
              "Only 160 of 512 bytes were written; the first that failed is at address 0x00A0.");

    struct Case {
        const char* what;
        EepromWrite write;
        std::string text;
    };
    const auto write = [](EepromTransfer pass, EepromTransfer backupRead, BackupResult backup,
                          bool wanted = true, std::string kept = {}) {
        EepromWrite written;
        // Assigns only the part that EepromWrite inherits from EepromTransfer; the fields that
        // belong to the write are set below.
        static_cast<EepromTransfer&>(written) = pass;
        written.backupRead = backupRead;
        written.backup = backup;
        written.backupWanted = wanted;
        // Without a separate path, the kept backup is the one this write made. With one, as for
        // "/b/good.hex", the status must name that file instead of the newer backup.
        written.keptBackup = kept.empty() ? backup.path : kept;
        return written;
    };
    const BackupResult savedTo{"/b/eeprom-1.hex", ""};
    const Case cases[] = {
        {"written, with its backup", write(done, done, savedTo),
         "EEPROM written: all 512 bytes. Backup: /b/eeprom-1.hex"},
        {"written, no backup wanted", write(done, {}, {}, false), "EEPROM written: all 512 bytes."},
        {"device absent", write(absent, absent, {}), kNotFound + " Nothing was written."},
        {"partly written", write(partial, done, savedTo),
         "Only 160 of 512 bytes were written; the first that failed is at address 0x00A0. "
         "Backup: /b/eeprom-1.hex"},
        {"partly written after earlier failures", write(partial, done, savedTo, true, "/b/good.hex"),
         "Only 160 of 512 bytes were written; the first that failed is at address 0x00A0. "
         "Backup: /b/good.hex"},
        {"backup not read", write(transfer(true, 0, 0), partial, {}),
         "Nothing was written: only 160 of 512 bytes could be read for the backup; the first "
         "that failed is at address 0x00A0."},
        {"backup not saved", write(transfer(true, 0, 0), done, BackupResult{"", "Disk full"}),
         "Nothing was written: no backup could be made. Disk full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // When the backup failed, the numbers come from backupRead and not from the write itself:
        // "only 160 of 512" is how far the reading got, while the write stands at 0.
        EXPECT_EQ(c.write.StatusText("VELKOR-I2C"), c.text);
    }
}

TEST_F(EepromTransfersTest, ClearingErasesTheImageAndLeavesTheDevice) {
    Plug();
    state.eepromImage = kPattern;
    transfers.ClearImage();
    EXPECT_TRUE(std::all_of(state.eepromImage.begin(), state.eepromImage.end(),
                            [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(usbsim::transfers().empty());
    EXPECT_TRUE(told.empty());
}

// --- files -------------------------------------------------------------------------

TEST_F(EepromTransfersTest, LoadImageReportsWhichBytesTheFileCovered) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> records;  // [start, end) of the image written
        std::size_t covered;
        // Unlike the records, both ends are included: with data up to 0x010 and again from 0x100,
        // the gap is 0x10 to 0xFF. The same case covers 16 + 256 = 272 bytes.
        std::optional<std::pair<int, int>> gap;
    };
    const Case cases[] = {
        {"all 512 bytes", {{0x000, 0x200}}, 512, std::nullopt},
        {"a hole in the middle", {{0x000, 0x010}, {0x100, 0x200}}, 272, std::make_pair(0x10, 0xFF)},
        {"the last byte missing", {{0x000, 0x1FF}}, 511, std::make_pair(0x1FF, 0x1FF)},
        {"no data at all", {}, 0, std::make_pair(0x000, 0x1FF)},
    };
    std::vector<std::uint8_t> source(0x200);
    for (std::size_t a = 0; a < source.size(); ++a)
        source[a] = static_cast<std::uint8_t>(a * 5 + 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text;
        for (const auto& [start, end] : c.records) {
            // Takes a start and a count, so the run from 0x100 to 0x200 is passed as 256 bytes.
            // The bytes come from the same addresses in source, which is why the check below can
            // compare with source[a].
            WriteHexFile(dir.file("part.hex"), start, end - start, source);
            const std::string part = ReadWholeFile(dir.file("part.hex"));
            // Every file written ends with its own end record. It is cut off so that the runs can
            // be joined, and a single one is added after the loop. With no runs, that record alone
            // is the file, and it loads as one that covers nothing.
            text += part.substr(0, part.rfind(":00000001FF"));
        }
        const std::string path = dir.file("image.hex");
        WriteWholeFile(path, text + ":00000001FF\r\n");
        state.eepromImage = kPattern;

        // 0xEE differs from the default fill of 0 and from the 0xFF of an erased byte, so it shows
        // that the given fill was used.
        const EepromImageLoad load = transfers.LoadImage(path, 0xEE);
        EXPECT_TRUE(load.ok());
        EXPECT_EQ(load.fault, HexFileFault::None);
        EXPECT_EQ(load.covered.count(), c.covered);
        EXPECT_EQ(load.firstGap(), c.gap);
        for (int a = 0; a < 512; ++a)
            ASSERT_EQ(state.eepromImage[a], load.covered[a] ? source[a] : 0xEE) << a;
    }
}

TEST_F(EepromTransfersTest, AddressesTheFileDoesNotCoverBecomeZeroByDefault) {
    const std::string path = dir.file("low.hex");
    Image low{};
    low.fill(0xAA);
    WriteHexFile(path, 0, 16, low);
    state.eepromImage = kPattern;
    EXPECT_TRUE(transfers.LoadImage(path).ok());
    // Sixteen bytes from address 0 end at 0x00F, so this is the last covered byte and 0x010 the
    // first filled one. The fill is 0 here, not the 0xFF that ClearImage leaves.
    EXPECT_EQ(state.eepromImage[0x00F], 0xAA);
    EXPECT_EQ(state.eepromImage[0x010], 0x00);
    EXPECT_EQ(state.eepromImage[0x1FF], 0x00);
}

TEST_F(EepromTransfersTest, AFailedLoadReturnsWhyAndChangesNothing) {
    struct Case {
        const char* what;
        std::string content;  // "-": no file at all; "/": a directory
        HexFileFault fault;
        std::string message;  // "": the file's path is not in it
    };
    // The bytes of a record, checksum included, must add up to a multiple of 256:
    // 01+00+00+00+12+ED is 0x100, while EE at the end makes 0x101. The other records with readable
    // digits have correct sums, so each is refused for its own reason. Four bytes at 0xFFFE would
    // run to 0x10001, and the file cut short lacks the end record.
    const Case cases[] = {
        {"bad checksum", ":0100000012EE\r\n", HexFileFault::Rejected, "Error reading "},
        {"unknown record type", ":020000021000EC\r\n", HexFileFault::Rejected, "Error reading "},
        {"bad digits", ":01000000XY00\r\n", HexFileFault::Rejected, "Error reading "},
        {"record beyond 0xFFFF", ":04FFFE0001020304F5\r\n", HexFileFault::Rejected,
         "Error reading "},
        {"cut short", ":0100000012ED\r\n", HexFileFault::Rejected, "Error reading "},
        {"a firmware image", ":0100000012ED\r\n:0102000012EB\r\n:011FFF0034AD\r\n:00000001FF\r\n",
         HexFileFault::Unusable,
         "The file holds data at 0x0200-0x1FFF, beyond the EEPROM's 512 bytes: is it a "
         "firmware image? It was not taken."},
        {"missing", "-", HexFileFault::Unusable, "Cannot open "},
        {"a directory", "/", HexFileFault::Unusable, "Cannot read "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file(std::string("bad-") + c.what);
        if (c.content == "/")
            std::filesystem::create_directory(path);
        else if (c.content != "-")
            WriteWholeFile(path, c.content);
        state.eepromImage = kPattern;

        const EepromImageLoad load = transfers.LoadImage(path);
        EXPECT_FALSE(load.ok());
        EXPECT_EQ(load.fault, c.fault);
        // Searching backwards from position 0 can match only at the start, so this is a test for a
        // prefix.
        EXPECT_EQ(load.message.rfind(c.message, 0), 0u) << load.message;
        if (c.fault == HexFileFault::Rejected) {
            EXPECT_FALSE(load.refusal.empty());
            EXPECT_EQ(load.message, c.message + path + ": " + load.refusal);
        }
        EXPECT_EQ(load.covered.count(), 0u);
        // A refused load must leave even the fill undone. The firmware case holds a good byte for
        // address 0x0000 as well, and that one is not taken either.
        EXPECT_EQ(state.eepromImage, kPattern);
    }
    // An empty path has a fault of its own, apart from a named file that is missing, which is
    // Unusable.
    const EepromImageLoad unnamed = transfers.LoadImage("");
    EXPECT_EQ(unnamed.fault, HexFileFault::NoFile);
    EXPECT_EQ(state.eepromImage, kPattern);
}

TEST_F(EepromTransfersTest, ASavedImageLoadsBackTheSame) {
    state.eepromImage = kPattern;
    const std::string path = dir.file("saved.hex");
    EXPECT_TRUE(transfers.SaveImage(path).ok());
    const std::string text = ReadWholeFile(path);
    // 512 bytes in records of 16 make 32 lines, and the end record is the 33rd.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 33);
    // Without this, a load that did nothing would pass, as the image would still hold the pattern.
    transfers.ClearImage();
    EXPECT_TRUE(transfers.LoadImage(path).covered.all());
    EXPECT_EQ(state.eepromImage, kPattern);
}

TEST_F(EepromTransfersTest, ASaveThatCannotWriteReturnsWhy) {
    state.eepromImage = kPattern;
    EXPECT_EQ(transfers.SaveImage("").fault, HexFileFault::NoFile);
    const std::string nowhere = dir.file("no-such-dir/saved.hex");
    const HexFileResult refused = transfers.SaveImage(nowhere);
    EXPECT_EQ(refused.fault, HexFileFault::Unusable);
    EXPECT_EQ(refused.message.rfind("Cannot write \"" + nowhere + "\": ", 0), 0u)
        << refused.message;
    // The missing folder must not have been created on the way to the failure either.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "nothing written";
}

}  // namespace

// A serial number two synthesizers carry names neither: a write chosen by it
// is refused as opening the device would refuse it, and neither is touched.
TEST_F(EepromTransfersTest, AWriteToASerialNumberTwoCarryIsRefusedAndTouchesNeither) {
    const auto first = usbsim::plugSynthesizer("001", {.serial = "0001"});
    const auto second = usbsim::plugSynthesizer("001", {.serial = "0001"});
    // Chooses the device by serial number, which both plugged devices answer to.
    state.device = "0001";
    state.eepromImage.fill(0x11);
    try {
        transfers.WriteToDevice();
        // Reached only if nothing was thrown. This refusal comes as an exception, unlike an absent
        // device, which WriteToDevice reports in its result.
        ADD_FAILURE() << "written";
    } catch (const AppError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "The serial number \"0001\" is on several synthesizers (bus/device 001/001, "
                  "001/002): choose one by bus/device then.");
    }
    // The reads count too, because the backup would otherwise be read first: the refusal has to
    // come before that. Requests other than these two are not looked at.
    EXPECT_EQ(Count(Request::EEPROM_READ) + Count(Request::EEPROM_WRITE), 0)
        << "nothing read or written";
    EXPECT_TRUE(KeptBackups().empty());
}
