// The crystal calibration, its shift and the power-up mode, without any
// window, against the emulated device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>

#include "common/AppError.h"
#include "devicelink/Requests.h"
#include "eeprom/Backups.h"
#include "eeprom/IntelHex.h"
#include "support/DataHome.h"
#include "support/FakePlatform.h"
#include "support/Requests.h"
#include "support/StoredCalibration.h"
#include "support/TempDir.h"
#include "support/TidyWire.h"
#include "synthesizer/Synthesizer.h"
#include "usbsim/UsbSim.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Image = std::array<std::uint8_t, 512>;

// What a backup file holds, read back as the EEPROM editor's Load would.
Image BackupBytes(const std::string& path) {
    // Zeroed first, so an address the file leaves out would read as 0 and not as garbage.
    Image bytes{};
    std::vector<bool> covered;
    EXPECT_TRUE(ReadHexFile(path, bytes, covered).whole()) << path;
    // The coverage has to run from 0 through 511. A file with a gap fails here, before its zero
    // filler can be taken for backed-up data.
    EXPECT_EQ(CoveredFrom(covered, 0), std::make_pair(0, 511));
    return bytes;
}

// Drives the calibration through the real Synthesizer on the emulated bus, with backups kept in a
// temporary data folder. A test calls Online before it touches synth, which is null until then.
// Table tests call Restart and Online for each case, so no case sees the bus, the backups or the
// settings of the one before.
class CalibrationTest : public ::testing::Test {
protected:
    // The emulated bus outlives a single test, so devices, faults and the transfer log have to be
    // dropped before the next one.
    void SetUp() override { usbsim::reset(); }
    void TearDown() override { ExpectTidyWire(); }

    // Online at the operator's 7.1 MHz, the start-up send done.
    void Online(usbsim::SynthesizerOptions options = {}) {
        synth = usbsim::plugSynthesizer("001", std::move(options));
        synthesizer.tuner.Poll();
        synthesizer.tuner.Set(7100000);
        // Cleared last, so request counts and transfer positions in the tests start at the test's
        // own first action.
        usbsim::clearTransfers();
    }

    // Afresh, for the next case of a table.
    void Restart() {
        // Three things carry over between cases: the bus, the backups on disk and the settings.
        // The tests look for a single backup in the folder, so one left by an earlier case would
        // spoil the check.
        usbsim::reset();
        std::filesystem::remove_all(dir.file("data"));
        // Assigned in place, because synthesizer was built on this very object and lives on
        // through the whole table. synth still points at the previous case's device until Online
        // plugs a new one.
        state = SharedState{};
    }

    // The last image sent is the operator's frequency, and the SI570 makes it.
    void ExpectWorkingFrequencyLast() {
        // Online clears the log, so this asks for at least one SET_REGISTERS sent after it. An
        // ASSERT that fails in here ends only this helper; the calling test goes on.
        const auto sent = Requests(Request::SET_REGISTERS);
        ASSERT_FALSE(sent.empty());
        // Reckoned from the settings as they are now: the frequency is kept in hertz, hence the
        // 1e6, and the crystal is the one in force after the job. After a successful calibration
        // the expected image is therefore built on the new crystal.
        const auto dividers = FindDividers(state.outputFrequency / 1e6, state.TuningCrystalMHz());
        ASSERT_TRUE(dividers.has_value());
        const RegisterImage image =
            PackRegisters(dividers->hsDivCode, dividers->n1Code, dividers->rfreq);
        // Two separate checks: the last image sent is the right one, and the device still holds
        // it. A reset after the last send could satisfy the first and fail the second.
        EXPECT_EQ(sent.back().data, Bytes(image.begin(), image.end()));
        EXPECT_EQ(synth->registers(), image);
    }

    // Members are built in this order and destroyed in reverse: the data home needs dir, the
    // synthesizer needs state and platform, and calibration is only a reference into synthesizer.
    // Keep that order when adding one.
    FakePlatform platform;
    TempDir dir;
    ScopedDataHome dataHome{dir.file("data")};
    SharedState state;
    Synthesizer synthesizer{state, platform};
    Calibration& calibration = synthesizer.calibration;
    std::shared_ptr<usbsim::Synthesizer> synth;
};

// --- calibration ---------------------------------------------------------------

TEST_F(CalibrationTest, CalibrateReturnsHowItEnded) {
    using usbsim::TransferFault;
    struct Case {
        const char* what;
        usbsim::SynthesizerOptions options;
        double startupMHz;
        std::function<void(usbsim::Synthesizer&)> prepare;
        CalibrationOutcome outcome;
        bool estimated;
        std::optional<double> crystalMHz;  // none: the real crystal
        std::uint8_t mark;  // EEPROM byte 1: 0x12 untouched or restored, 0xFF erased, 0x00 calibrated
        bool remembered;    // the power-up mode afterwards
        RestoreOutcome restore;
    };
    // The rows follow a calibration from refusal to success, with the loss of the device placed at
    // ever later steps. In the second row the registers give 56.32 MHz at the real crystal, so
    // asking for 10 MHz yields 10 / 56.32, about 18 % of the real crystal, which is refused as out
    // of range after the erase.
    const Case cases[] = {
        {"the right startup frequency", {}, 56.32, {}, CalibrationOutcome::Calibrated, true,
         std::nullopt, 0x00, false, RestoreOutcome::NotNeeded},
        {"a wrong startup frequency", {}, 10, {}, CalibrationOutcome::OutOfRange, true, 114.3,
         0x12, true, RestoreOutcome::Restored},
        {"a startup frequency of 0", {}, 0, {}, CalibrationOutcome::InvalidStartup, false, 114.3,
         0x12, true, RestoreOutcome::NotNeeded},
        {"no device", {}, 56.32, [](usbsim::Synthesizer& d) { usbsim::unplug(d); },
         CalibrationOutcome::DeviceNotFound, false, 114.3, 0x12, true, RestoreOutcome::NotNeeded},
        {"no return after the reset", {.restartAbsentMs = 60000}, 56.32, {},
         CalibrationOutcome::DidNotComeBack, false, 114.3, 0xFF, false,
         RestoreOutcome::DeviceNotFound},
        {"lost before the startup mode is told", {}, 56.32,
         [](usbsim::Synthesizer& d) {
             // The first image is the frequency sent again after the reset.
             d.failTransfers(TransferFault::Unplugged, {.request = Request::SET_REGISTERS});
         },
         CalibrationOutcome::DeviceNotFound, false, 114.3, 0xFF, false,
         RestoreOutcome::DeviceNotFound},
        {"lost before the register read", {}, 56.32,
         [](usbsim::Synthesizer& d) {
             // The frequency sent again after the reset passes, and the next SET_REGISTERS takes
             // the device off the bus.
             d.failTransfers(TransferFault::Unplugged,
                             {.request = Request::SET_REGISTERS, .skip = 1});
         },
         CalibrationOutcome::DeviceNotFound, false, 114.3, 0xFF, false,
         RestoreOutcome::DeviceNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        Online(c.options);
        // Remembered before; the erase forgets it.
        ASSERT_EQ(calibration.SetStartupMemory(true), StartupModeResult::Told);
        // Comes after SetStartupMemory, which writes byte 6 itself. Now every byte is 0x12 while
        // the setting still says remembered, and byte 1 can tell untouched from erased (0xFF) and
        // calibrated (0x00).
        synth->eeprom().fill(0x12);
        // Unlike both the nominal and the real crystal, so a value that was kept can be told from
        // one that was reset or measured.
        state.crystalMHz = 114.3;
        // Runs last, so that a fault or an unplugging strikes the calibration and not the set-up.
        // Calling an empty std::function would throw, hence the test.
        if (c.prepare) c.prepare(*synth);

        const CalibrationResult result = calibration.Calibrate(c.startupMHz);
        EXPECT_EQ(result.outcome, c.outcome);
        // Has to stop the case on a mismatch, since the optional is dereferenced below.
        ASSERT_EQ(result.estimate.has_value(), c.estimated);
        const double real = c.options.crystalMHz;
        if (c.estimated) {
            // The factory registers decoded over the nominal crystal, and the
            // crystal that makes them give the startup frequency asked for.
            const double decoded = c.options.factoryStartupMHz * NominalCrystal / real;
            // The registers hold a ratio of output to crystal. Made for the real crystal, they
            // give factoryStartupMHz * NominalCrystal / real when read over the nominal one; the
            // two agree only when the real crystal is the nominal one.
            EXPECT_NEAR(result.estimate->decodedMHz, decoded, 1e-6);
            EXPECT_NEAR(result.estimate->crystalMHz, c.startupMHz * real / c.options.factoryStartupMHz,
                        1e-4);
        }
        EXPECT_EQ(result.written, c.outcome == CalibrationOutcome::Calibrated);
        EXPECT_EQ(result.restore, c.restore);
        EXPECT_NEAR(state.crystalMHz, c.crystalMHz.value_or(real), 1e-4);
        EXPECT_EQ(synth->eeprom()[1], c.mark);
        if (result.written) {
            // The crystal is stored as a 32-bit little-endian word in bytes 2 to 5, right behind
            // the mark in byte 1.
            EXPECT_EQ(LittleEndian32(&synth->eeprom()[2]), CrystalWord(state.crystalMHz));
        }
        // The setting follows the EEPROM. The out-of-range row erases and restores it, so the mode
        // is remembered again; where the device is lost after the erase, nothing is restored and
        // it ends at 0.
        EXPECT_EQ(state.startupMemory, c.remembered ? 1 : 0);
        // Repeated for each case, because Restart resets the bus and TearDown would see only the
        // last one.
        ExpectTidyWire();
    }
}

// Each row fails at a later step than a plain refusal, with a full calibrated image in the EEPROM
// instead of one repeated byte, so a byte restored to the wrong address shows as well.
TEST_F(CalibrationTest, AFailedCalibrationLeavesTheEepromAsItWas) {
    using usbsim::TransferFault;
    struct Case {
        const char* what;
        double startupMHz;
        std::function<void(usbsim::Synthesizer&)> prepare;
        CalibrationOutcome outcome;
        RestoreOutcome restore;
        bool erased;  // the backup was made and the EEPROM erased
    };
    const double nan = std::nan("");
    // Zero, negative, NaN and infinite values are refused before the EEPROM is touched. 1e300 is
    // finite, so it passes that check and is found out of range only from the estimate, after the
    // erase; it needs the restore. NaN needs care in any range check, since every ordered
    // comparison with it is false.
    const Case cases[] = {
        {"a startup frequency of 0", 0, {}, CalibrationOutcome::InvalidStartup,
         RestoreOutcome::NotNeeded, false},
        {"a negative startup frequency", -5, {}, CalibrationOutcome::InvalidStartup,
         RestoreOutcome::NotNeeded, false},
        {"a startup frequency that is no number", nan, {}, CalibrationOutcome::InvalidStartup,
         RestoreOutcome::NotNeeded, false},
        {"an infinite startup frequency", HUGE_VAL, {}, CalibrationOutcome::InvalidStartup,
         RestoreOutcome::NotNeeded, false},
        {"a huge startup frequency", 1e300, {}, CalibrationOutcome::OutOfRange,
         RestoreOutcome::Restored, true},
        {"a startup frequency out of range", 10, {}, CalibrationOutcome::OutOfRange,
         RestoreOutcome::Restored, true},
        {"gone longer than the wait after the reset", 56.32,
         [](usbsim::Synthesizer& d) { d.setRestartAbsences({7000}); },
         CalibrationOutcome::DidNotComeBack, RestoreOutcome::Restored, true},
        {"a failed register read", 56.32,
         [](usbsim::Synthesizer& d) {
             // Only READ_REGISTERS is made to fail, so the EEPROM writes of the restore still go
             // through.
             d.failTransfers(TransferFault::Fail, {.request = Request::READ_REGISTERS});
         },
         CalibrationOutcome::Error, RestoreOutcome::Restored, true},
        {"a register read that times out", 56.32,
         [](usbsim::Synthesizer& d) {
             d.failTransfers(TransferFault::Timeout, {.request = Request::READ_REGISTERS});
         },
         CalibrationOutcome::Error, RestoreOutcome::Restored, true},
        {"a short register answer", 56.32,
         [](usbsim::Synthesizer& d) {
             // The answer breaks off after 3 bytes. It has to end as an error, not be decoded as
             // if the rest were there.
             d.failTransfers(TransferFault::Short,
                             {.request = Request::READ_REGISTERS, .delivered = 3});
         },
         CalibrationOutcome::Error, RestoreOutcome::Restored, true},
        {"a crystal byte that does not go through", 56.32,
         [](usbsim::Synthesizer& d) {
             // The erase writes 512 bytes; the crystal's first comes next.
             d.failTransfers(TransferFault::Fail,
                             {.request = Request::EEPROM_WRITE, .skip = 512, .count = 1});
         },
         CalibrationOutcome::NotStored, RestoreOutcome::Restored, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        Online();
        const Image before = CalibratedEeprom();
        synth->eeprom() = before;
        state.crystalMHz = 114.3;
        if (c.prepare) c.prepare(*synth);

        const CalibrationResult result = calibration.Calibrate(c.startupMHz);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.restore, c.restore);
        EXPECT_FALSE(result.written);
        // The row with the lost crystal byte can be restored because its fault has a count of 1:
        // write 513 fails, and the writes that put the image back succeed.
        EXPECT_EQ(synth->eeprom(), before) << "byte for byte";
        EXPECT_EQ(state.crystalMHz, 114.3);
        EXPECT_EQ(Requests(Request::RESET_DEVICE).size(), c.erased ? 2u : 0u)
            << "reset after the erase and after the restore";
        EXPECT_EQ(Requests(Request::EEPROM_WRITE).empty(), !c.erased);
        EXPECT_EQ(result.backupPath, OnlyBackup());
        if (!result.backupPath.empty()) {
            EXPECT_EQ(result.BackupText(), "The EEPROM was backed up to " + OnlyBackup() + ".");
        }
        if (c.erased) {
            EXPECT_EQ(BackupBytes(result.backupPath), before);
        }
        // Asked of the refused rows too: the log was cleared in Online, so even a calibration that
        // changes nothing has to end by sending the operator's frequency again.
        ExpectWorkingFrequencyLast();
        ExpectTidyWire();
    }
}

// A device that stops answering costs one timeout per pass, not one per byte:
// the erase stops at the first write that fails, and what it erased goes back.
TEST_F(CalibrationTest, AnEraseThatFailsStopsThereAndIsPutBack) {
    struct Case {
        const char* what;
        // skip is the number of writes that pass before the fault begins; count is how many then
        // fail, with -1 for all that follow.
        int skip, count;
        std::string error;
    };
    // With 156 good writes, addresses 0 to 155 are erased, and the first failure is at 156 = 9 *
    // 16 + 12 = 0x009C. In the second row nothing was erased, and the outcome is still Restored.
    const Case cases[] = {
        {"one write times out", 156, 1,
         "Only 156 of 512 bytes were erased; the first that failed is at address 0x009C."},
        {"every write times out", 0, -1,
         "Only 0 of 512 bytes were erased; the first that failed is at address 0x0000."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        Online();
        const Image before = CalibratedEeprom();
        synth->eeprom() = before;
        state.crystalMHz = 114.3;
        synth->failTransfers(usbsim::TransferFault::Timeout,
                             {.request = Request::EEPROM_WRITE, .skip = c.skip, .count = c.count});
        // The clock of the emulated bus, on which the timeouts are counted.
        const long long start = usbsim::nowMs();

        const CalibrationResult result = calibration.Calibrate(56.32);
        EXPECT_EQ(result.outcome, CalibrationOutcome::Error);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.restore, RestoreOutcome::Restored);
        EXPECT_EQ(synth->eeprom(), before) << "byte for byte";
        EXPECT_EQ(state.crystalMHz, 114.3);
        EXPECT_TRUE(Requests(Request::READ_REGISTERS).empty()) << "it stopped at the erase";
        EXPECT_EQ(Requests(Request::RESET_DEVICE).size(), 1u) << "only after the restore";
        // Room for three timeouts and 5000 ms of other waiting. An erase that tried all 512 bytes
        // against a silent device would take 512 timeouts and go far past it.
        EXPECT_LT(usbsim::nowMs() - start, 3 * VendorTimeoutMs + 5000);
        ExpectTidyWire();
    }
}

// The bytes come back although no backup folder exists, so the restore does not depend on the
// backup file. The option drops only the file, not the way back.
TEST_F(CalibrationTest, ACalibrationToldToSkipTheBackupStillRestores) {
    Online();
    const Image before = CalibratedEeprom();
    synth->eeprom() = before;
    const CalibrationResult result = calibration.Calibrate(10, {.backup = false});
    EXPECT_EQ(result.outcome, CalibrationOutcome::OutOfRange);
    EXPECT_EQ(result.restore, RestoreOutcome::Restored);
    EXPECT_EQ(result.backupPath, "");
    EXPECT_EQ(result.BackupText(), "") << "says of no backup";
    EXPECT_FALSE(std::filesystem::exists(BackupFolder()));
    EXPECT_EQ(synth->eeprom(), before);

    // The same device again, now restored, so the success path is seen to leave no file either.
    ASSERT_EQ(calibration.Calibrate(56.32, {.backup = false}).outcome,
              CalibrationOutcome::Calibrated);
    EXPECT_FALSE(std::filesystem::exists(BackupFolder()));
}

TEST_F(CalibrationTest, TheBackupHoldsTheEepromBeforeTheErase) {
    Online();
    const Image before = CalibratedEeprom();
    synth->eeprom() = before;
    const CalibrationResult result = calibration.Calibrate(56.32);
    ASSERT_EQ(result.outcome, CalibrationOutcome::Calibrated);
    EXPECT_EQ(result.restore, RestoreOutcome::NotNeeded);
    EXPECT_EQ(result.backupPath, OnlyBackup());
    EXPECT_TRUE(std::filesystem::path(result.backupPath).filename().string().starts_with("eeprom-"));
    EXPECT_EQ(BackupBytes(result.backupPath), before);
    // Together with the line above, this shows when the backup was read: it equals the old image
    // while the EEPROM no longer does.
    EXPECT_NE(synth->eeprom(), before) << "calibrated";
    EXPECT_EQ(Requests(Request::RESET_DEVICE).size(), 1u) << "no restore";
    ExpectWorkingFrequencyLast();
}

TEST_F(CalibrationTest, ASerialLessSynthesizerIsFollowedAcrossItsResetByItsPort) {
    // Another one beside it, with no serial number either: only the port tells them apart.
    const auto other = usbsim::plugSynthesizer("001", {.serial = "", .port = "1-1"});
    Online({.serial = "", .port = "1-2"});
    const Image otherBefore = other->eeprom();
    // Both ways of choosing a device must lead to the port. In the second round the bus/device
    // choice is out of date as soon as the reset gives the synthesizer a new position, yet the
    // calibration has to finish on the same one.
    for (const bool byPosition : {false, true}) {
        SCOPED_TRACE(byPosition ? "chosen by bus/device" : "chosen by port");
        const std::string choice = byPosition ? synth->name() : "1-2";
        state.device = choice;
        // The round before left a calibrated EEPROM, so each round starts from the same image
        // again.
        synth->eeprom() = CalibratedEeprom();
        // Read anew in each round, since every reset changes it.
        const std::string position = synth->name();
        const CalibrationResult result = calibration.Calibrate(56.32);
        EXPECT_EQ(result.outcome, CalibrationOutcome::Calibrated) << result.error;
        EXPECT_NE(synth->name(), position) << "re-enumerated by its reset";
        EXPECT_EQ(state.device, choice) << "the operator's choice stays";
        EXPECT_NEAR(synth->outputFrequencyMHz(), 7.1, 1e-6) << "tuned again after the reset";
        EXPECT_TRUE(std::filesystem::path(result.backupPath)
                        .filename()
                        .string()
                        .starts_with("eeprom-VELKOR-I2C@1-2-"))
            << result.backupPath;
    }
    EXPECT_EQ(other->eeprom(), otherBefore) << "the other was never written";
    EXPECT_EQ(other->resetCount(), 0);
}

// With neither a serial number nor a port, and a twin on the bus, the device could not be found
// again once reset. The refusal has to come before the erase, because afterwards there would be no
// certain target for the restore.
TEST_F(CalibrationTest, ASynthesizerNothingFindsAfterItsResetIsRefusedBeforeAnythingIsErased) {
    const auto other = usbsim::plugSynthesizer("001", {.serial = ""});
    Online({.serial = ""});
    state.device = synth->name();
    const Image before = synth->eeprom();
    usbsim::clearTransfers();
    const CalibrationResult result = calibration.Calibrate(56.32);
    EXPECT_EQ(result.outcome, CalibrationOutcome::CannotFollow);
    EXPECT_EQ(result.error,
              "The synthesizer at bus/device 001/002 could not be told apart from others after its "
              "reset (no serial number of its own, no known USB port), so nothing was changed. "
              "Plug it in alone and try again.");
    EXPECT_TRUE(Requests(Request::EEPROM_WRITE).empty());
    EXPECT_TRUE(Requests(Request::RESET_DEVICE).empty());
    EXPECT_TRUE(KeptBackups().empty()) << "not even read for a backup";
    EXPECT_EQ(synth->eeprom(), before);

    // Alone on the bus, it is the first found after its reset too.
    usbsim::unplug(*other);
    // The old bus/device choice goes too, as a reset gives the synthesizer another position.
    state.device.clear();
    EXPECT_EQ(calibration.Calibrate(56.32).outcome, CalibrationOutcome::Calibrated);
}

TEST_F(CalibrationTest, FailuresKeepTheBackupFromBeforeTheFirstAndNameIt) {
    Online();
    const Image good = CalibratedEeprom();
    synth->eeprom() = good;
    std::string first;
    // Five more failures than the number of backups kept: if each attempt wrote its own copy,
    // pruning would have removed the first, the only one from before the damage.
    for (int attempt = 0; attempt < BackupsKept + 5; ++attempt) {
        SCOPED_TRACE(attempt);
        // The last attempt left its fault set and the device off the bus; both are undone, but the
        // half-erased EEPROM stays. From the second attempt on, a fresh backup would hold damaged
        // bytes. The skip grows with each attempt, so the erase is cut one write later every time.
        synth->clearFaults();
        if (!synth->plugged()) usbsim::plug("001", synth);
        // Lost in the middle of the erase.
        synth->failTransfers(usbsim::TransferFault::Unplugged,
                             {.request = Request::EEPROM_WRITE, .skip = 156 + attempt});
        const CalibrationResult result = calibration.Calibrate(56.32);
        EXPECT_EQ(result.restore, RestoreOutcome::DeviceNotFound);
        if (attempt == 0) first = result.backupPath;
        EXPECT_EQ(result.backupPath, first) << "the copy from before the damage";
        EXPECT_EQ(BackupBytes(result.backupPath), good);
    }
    synth->clearFaults();
    usbsim::plug("001", synth);
    const CalibrationResult fixed = calibration.Calibrate(56.32);
    ASSERT_EQ(fixed.outcome, CalibrationOutcome::Calibrated);
    EXPECT_NE(fixed.backupPath, first) << "a success names its own backup";
    EXPECT_TRUE(std::filesystem::exists(first)) << "pruned only by later writes";
}

TEST_F(CalibrationTest, EveryMaintenanceJobPutsTheLineToReceiveFirst) {
    const std::string firmware = dir.file("fw.hex");
    // The vector is 0x1810 long, exactly 0x1800 + 16, so the 16 bytes from address 0x1800 on lie
    // inside it.
    WriteHexFile(firmware, 0x1800, 16, std::vector<std::uint8_t>(0x1810, 0x3C));
    struct Job {
        const char* what;
        std::function<void()> run;
        int firstChange;  // the request that changes the synthesizer first
    };
    const Job jobs[] = {
        {"calibration", [&] { calibration.Calibrate(56.32); }, Request::EEPROM_WRITE},
        {"EEPROM write", [&] { synthesizer.eepromTransfers.WriteToDevice(); }, Request::EEPROM_WRITE},
        {"firmware write", [&] { synthesizer.firmwareUpdate.FlashFirmware([&] { return firmware; }); },
         Request::FLASH_BEGIN},
    };
    for (const Job& job : jobs) {
        SCOPED_TRACE(job.what);
        Restart();
        Online();
        // Keyed for each job anew; without it the level would be 0 already and the test would
        // prove nothing.
        ASSERT_EQ(synthesizer.keyer.SwitchRxTx(true), RxTxResult::Done);
        // Leaves only the job's own requests in the log, so an unkeying found below was sent by
        // the job.
        usbsim::clearTransfers();
        job.run();
        EXPECT_EQ(synth->rxTxLevel(), 0);
        EXPECT_FALSE(synthesizer.keyer.Transmitting());
        const auto& log = usbsim::transfers();
        const auto unkeyed = std::find_if(log.begin(), log.end(), [](const auto& t) {
            return t.request == Request::SET_RXTX_LEVEL && t.value == 0;
        });
        const auto changed = std::find_if(log.begin(), log.end(),
                                          [&](const auto& t) { return t.request == job.firstChange; });
        ASSERT_NE(unkeyed, log.end());
        // Both are first matches, so this compares the first return to receive with the first
        // request that changes the synthesizer.
        EXPECT_LT(unkeyed - log.begin(), changed - log.begin()) << "before anything changes";
    }
}

TEST_F(CalibrationTest, ADeviceLostAfterTheRegisterReadKeepsTheEstimate) {
    // A first calibration counts the transfers up to the register read.
    Online();
    ASSERT_EQ(calibration.Calibrate(56.32).outcome, CalibrationOutcome::Calibrated);
    // A copy, not a reference, because the Restart below resets the bus and its log, and read
    // points into it.
    const auto log = usbsim::transfers();
    const auto read = std::find_if(log.begin(), log.end(), [](const auto& t) {
        return t.request == Request::READ_REGISTERS;
    });
    ASSERT_NE(read, log.end());
    // Turns an index into a count: a read at index 5 is the sixth transfer, so six may pass and
    // the answer still arrives. This holds only while the second run sends the same transfers as
    // the first, which is why it starts from the same Restart and Online.
    const int throughRead = static_cast<int>(read - log.begin()) + 1;
    Restart();
    Online();
    synth->vanishAfter(throughRead);

    const CalibrationResult result = calibration.Calibrate(56.32);
    EXPECT_EQ(result.outcome, CalibrationOutcome::DeviceNotFound);
    ASSERT_TRUE(result.estimate.has_value());
    const double real = synth->options().crystalMHz;
    EXPECT_NEAR(result.estimate->crystalMHz, real, 1e-4);
    EXPECT_EQ(state.crystalMHz, NominalCrystal) << "back to the value before";
    EXPECT_FALSE(result.written);
    EXPECT_EQ(result.restore, RestoreOutcome::DeviceNotFound);
    // Still erased: the loss came after the erase and before the first crystal byte, and the
    // restore found no device.
    EXPECT_EQ(synth->eeprom()[1], 0xFF);
}

// --- the calibration shift --------------------------------------------------------

TEST_F(CalibrationTest, ShiftCalibrationReturnsTheCrystalAndWhetherItWasWritten) {
    for (const bool present : {true, false}) {
        SCOPED_TRACE(present ? "device present" : "device absent");
        Restart();
        Online();
        if (!present) {
            usbsim::unplug(*synth);
            // Lets the host notice the loss. Once it is offline, the shift has no frequency to
            // send again.
            synthesizer.tuner.Poll();
        }
        // A filler that does not hold the shifted crystal's word, so the comparison below is false
        // unless the shift really wrote it.
        synth->eeprom().fill(0x12);
        state.crystalMHz = 114.3;
        usbsim::clearTransfers();

        const ShiftResult result = calibration.ShiftCalibration(PPMFactor[8]);
        EXPECT_DOUBLE_EQ(result.crystalMHz, 114.3 * PPMFactor[8]);
        EXPECT_EQ(result.crystalBeforeMHz, 114.3);
        // The output moves against the crystal value: a smaller one makes the host reckon a larger
        // ratio. Here 114.3 MHz goes to about 114.2886 MHz, and the output rises by 100 ppm.
        EXPECT_NEAR(result.OutputShiftPpm(), 100, 0.02) << "up: the output rises";
        EXPECT_EQ(state.crystalMHz, result.crystalMHz) << "kept either way, and saved at exit";
        EXPECT_EQ(result.written, present);
        EXPECT_EQ(LittleEndian32(&synth->eeprom()[2]) == CrystalWord(result.crystalMHz), present);
        EXPECT_EQ(Requests(Request::SET_REGISTERS).size(), present ? 1u : 0u)
            << "the frequency sent again while online";
    }
}

// The emulated SI570 runs on its own crystal; tuning reckons with the
// settings' nominal one until the measurement corrects it.
TEST_F(CalibrationTest, ACorrectionFromTheMeasuredOutputMakesItExact) {
    for (const double real : {114.2852, 114.27, 114.31}) {
        SCOPED_TRACE(real);
        Restart();
        Online({.crystalMHz = real});
        const double asked = state.outputFrequency / 1e6;
        // With a real crystal of 114.31 MHz and a reckoned one of 114.285, asking for 7.1 MHz
        // gives 7.1 * 114.31 / 114.285, about 7.10155 MHz. The correction scales the reckoned
        // crystal by measured / asked, which leads back to 114.31.
        const double measured = synth->outputFrequencyMHz();
        usbsim::clearTransfers();

        const CorrectionResult result = calibration.CorrectFromMeasurement(measured, asked);
        ASSERT_EQ(result.outcome, CorrectionOutcome::Corrected);
        ASSERT_TRUE(result.shift.has_value());
        EXPECT_TRUE(result.shift->written);
        EXPECT_EQ(result.shift->crystalBeforeMHz, NominalCrystal);
        EXPECT_NEAR((state.crystalMHz / real - 1) * 1e6, 0, 0.1);
        EXPECT_EQ(result.crystalMHz, state.crystalMHz);
        // For the 114.31 MHz crystal this is about -219 ppm: the output was too high and comes
        // down.
        EXPECT_NEAR(result.shift->OutputShiftPpm(), (NominalCrystal / real - 1) * 1e6, 0.1);
        EXPECT_NEAR((synth->outputFrequencyMHz() / asked - 1) * 1e6, 0, 0.1);
        EXPECT_EQ(LittleEndian32(&synth->eeprom()[2]), CrystalWord(state.crystalMHz));
        ExpectWorkingFrequencyLast();
    }
}

TEST_F(CalibrationTest, AMeasurementThatGivesNoCrystalChangesNothing) {
    struct Case {
        double measuredMHz;
        double setMHz;
        CorrectionOutcome outcome;
    };
    // Zero, negative, NaN or infinite on either side is no measurement. The last two rows are
    // valid numbers that give an impossible crystal: 14.2 / 7.1 doubles it to about 228.6 MHz, and
    // 7.1 / 8 brings it down to about 101.4 MHz.
    const Case cases[] = {
        {0, 7.1, CorrectionOutcome::NoMeasurement},
        {7.1, -7.1, CorrectionOutcome::NoMeasurement},
        {NAN, 7.1, CorrectionOutcome::NoMeasurement},
        {7.1, INFINITY, CorrectionOutcome::NoMeasurement},
        {14.2, 7.1, CorrectionOutcome::OutOfRange},
        {7.1, 8, CorrectionOutcome::OutOfRange},
    };
    // Once for all rows: none may send or change anything, so the log has to stay empty from the
    // first to the last.
    Online();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.measuredMHz) + " at " + std::to_string(c.setMHz));
        const CorrectionResult result = calibration.CorrectFromMeasurement(c.measuredMHz, c.setMHz);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_FALSE(result.shift.has_value());
        EXPECT_EQ(state.crystalMHz, NominalCrystal);
        EXPECT_TRUE(usbsim::transfers().empty());
    }
}

TEST(CalibrationTexts, TheCrystalToTheHertzAndItsOffsetToATenthOfAPpm) {
    struct Case {
        double crystalMHz;
        const char* text;
    };
    // The offset is (crystal / nominal - 1) * 1e6. For 114.17 that is -0.115 / 114.285, or -1006.3
    // ppm. Trailing zeros are dropped, and an excess of 0.0001 Hz vanishes in both numbers.
    const Case cases[] = {
        {114.285200001681, "Crystal: 114.2852 MHz (+1.8 ppm from nominal)."},
        {NominalCrystal, "Crystal: 114.285 MHz (0 ppm from nominal)."},
        {114.28499, "Crystal: 114.28499 MHz (-0.1 ppm from nominal)."},
        {114.2850000001, "Crystal: 114.285 MHz (0 ppm from nominal)."},
        {114.17, "Crystal: 114.17 MHz (-1006.3 ppm from nominal)."},
    };
    for (const Case& c : cases) EXPECT_EQ(CrystalInUseText(c.crystalMHz), c.text);
    EXPECT_EQ(PpmText(-0.04), "0 ppm") << "no minus zero";
}

// --- the power-up mode ---------------------------------------------------------------

TEST_F(CalibrationTest, SetStartupMemoryTellsTheDeviceAndTheSettingFollows) {
    struct Case {
        const char* what;
        bool rememberedBefore;
        bool remember;
        bool present;
        StartupModeResult result;
        bool rememberedAfter;
    };
    // The setting changes only when the device was told. Without the device it keeps its old
    // value, whichever mode was asked for.
    const Case cases[] = {
        {"remember", false, true, true, StartupModeResult::Told, true},
        {"factory", true, false, true, StartupModeResult::Told, false},
        {"remember, already remembered", true, true, true, StartupModeResult::Told, true},
        {"factory, already factory", false, false, true, StartupModeResult::Told, false},
        {"remember without the device", false, true, false, StartupModeResult::DeviceNotFound,
         false},
        {"factory without the device", true, false, false, StartupModeResult::DeviceNotFound, true},
        {"remember without the device, already remembered", true, true, false,
         StartupModeResult::DeviceNotFound, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        Online();
        if (c.rememberedBefore) calibration.SetStartupMemory(true);
        // No Poll follows, so the host has not noticed the loss yet; SetStartupMemory has to find
        // it out itself.
        if (!c.present) usbsim::unplug(*synth);
        usbsim::clearTransfers();

        EXPECT_EQ(calibration.SetStartupMemory(c.remember), c.result);
        EXPECT_EQ(state.startupMemory, c.rememberedAfter ? 1 : 0);
        const auto sent = Requests(Request::SET_STARTUP_MODE);
        // Stops the case on a wrong count, since sent[0] is read below.
        ASSERT_EQ(sent.size(), c.present ? 1u : 0u) << "told once, whatever the setting said";
        if (c.present) {
            // 0xFF for the factory mode is also what an erased byte holds, so erasing the EEPROM
            // brings the factory mode back.
            EXPECT_EQ(sent[0].value, c.remember ? 0x55 : 0xFF);
            EXPECT_EQ(synth->eeprom()[6], sent[0].value);
        }
    }
}

// A device that cannot be opened is an error thrown to the caller, unlike an absent one, which is
// an ordinary result. Either way the setting must not run ahead of the device.
TEST_F(CalibrationTest, SetStartupMemoryPassesASearchErrorAndKeepsTheSetting) {
    Online();
    synth->failOpens();
    EXPECT_THROW(calibration.SetStartupMemory(true), AppError);
    EXPECT_EQ(state.startupMemory, 0);
    EXPECT_TRUE(Requests(Request::SET_STARTUP_MODE).empty());
}

}  // namespace
