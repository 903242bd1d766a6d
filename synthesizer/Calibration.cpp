/*
 * Calibrates the synthesizer's crystal value and puts the results into words. Calibrate makes its
 * checks, then CalibrateKeepingCopy reads the EEPROM into memory before EraseAndEstimate erases
 * it, recalls the factory registers and derives the crystal from them; when that ends in anything
 * but Calibrated, Restore writes the copy back. The returns of Calibrate go through Resent, since
 * the steps before may leave the SI570 off the operator's frequency. Shifts and measured
 * corrections need no erase and only scale the crystal value. state_ carries the crystal and the
 * power-up mode from step to step.
 */
#include "synthesizer/Calibration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "common/AppError.h"
#include "common/NumberText.h"
#include "devicelink/Requests.h"
#include "eeprom/Backups.h"
#include "synthesizer/JobTarget.h"

namespace {

constexpr const char* ShiftNotStoredText =
    "The synthesizer was not found: its EEPROM keeps the old value.";

// After the reset command, before the device is looked for.
constexpr int PauseAfterResetMs = 500;

// The crystal word and the mark that says it is calibrated.
constexpr int CrystalBytes = 5;

// Counts the bytes of a pass over the EEPROM that went through.
EepromProgress CountInto(int& count) {
    // Holds the count by reference, so the caller's variable must outlive the pass. A byte that
    // failed adds nothing, which is how EraseAndEstimate notices a crystal word stored only in
    // part.
    return [&count](int, bool transferred) { count += transferred ? 1 : 0; };
}

}  // namespace

std::array<std::string, 3> OutOfRangeWarnings(const CrystalEstimate& estimate) {
    char near[64];
    // Two decimals in a field at least five wide: 10 gives "10.00 MHz", while 9.5 gives " 9.50
    // MHz" with a leading space. A text too long for the buffer is cut off.
    std::snprintf(near, sizeof near, "%5.2f MHz", estimate.decodedMHz);
    return {"Warning: found crystal not in 110...120MHz!",
            "Wrong factory startup frequency selected!",
            std::string("Startup frequency must be near ") + near};
}

std::string CrystalText(const CrystalEstimate& estimate) {
    return "crystal frequency = " + FormatNumber(estimate.crystalMHz) + " MHz";
}

double CrystalOffsetPpm(double crystalMHz) { return (crystalMHz / NominalCrystal - 1) * 1e6; }

std::string PpmText(double ppm) {
    // The sign is chosen after rounding, so 0.04 reads "0 ppm" without a plus. -0.04 rounds to
    // negative zero, which the test against 0 replaces with a plain 0.
    const double tenths = std::round(ppm * 10) / 10;
    return (tenths > 0 ? "+" : "") + FormatNumber(tenths == 0 ? 0 : tenths) + " ppm";
}

std::string CrystalMHzText(double crystalMHz) {
    return FormatNumber(std::round(crystalMHz * 1e6) / 1e6) + " MHz";
}

std::string CrystalInUseText(double crystalMHz) {
    return "Crystal: " + CrystalMHzText(crystalMHz) + " (" + PpmText(CrystalOffsetPpm(crystalMHz)) +
           " from nominal).";
}

// The output moves against the crystal value, because RFREQ is the DCO frequency divided by the
// crystal. A shift by 0.999999 lowers the value, the ratio becomes about 1.000001, and the output
// rises by 1 ppm.
double ShiftResult::OutputShiftPpm() const { return (crystalBeforeMHz / crystalMHz - 1) * 1e6; }

std::string ShiftText(const ShiftResult& shift, double sinceMHz) {
    // The same crystal with `sinceMHz` as its starting point, so that both figures come from one
    // formula. After two shifts by 0.999999 the text says "+1 ppm, +2 ppm in all".
    const ShiftResult total{shift.crystalMHz, shift.written, sinceMHz};
    std::string text = "Output shifted by " + PpmText(shift.OutputShiftPpm()) + ", " +
                       PpmText(total.OutputShiftPpm()) + " in all. ";
    if (!shift.written) text += std::string(ShiftNotStoredText) + " ";
    return text + CrystalInUseText(shift.crystalMHz);
}

std::string CorrectionText(const CorrectionResult& correction, double sinceMHz) {
    switch (correction.outcome) {
    case CorrectionOutcome::Corrected:
        // The shift is dereferenced without a check: a result that says Corrected must carry one,
        // as CorrectFromMeasurement's does.
        return ShiftText(*correction.shift, sinceMHz);
    case CorrectionOutcome::NoMeasurement:
        return "Enter both frequencies as numbers of MHz above 0. Nothing was changed.";
    case CorrectionOutcome::OutOfRange:
        return "That measurement gives a crystal of " + CrystalMHzText(correction.crystalMHz) +
               ", outside 110 to 120 MHz: was it taken at the frequency given? Nothing was "
               "changed.";
    }
    return "";
}

std::string CalibrationResult::LostText() const {
    return backupPath.empty() ? " The previous calibration is lost."
                              : " The previous calibration is lost until the backup is written back.";
}

std::string CalibrationResult::BackupText() const {
    return backupPath.empty() ? "" : "The EEPROM was backed up to " + backupPath + ".";
}

std::string CalibrationResult::RestoreText() const {
    switch (restore) {
    case RestoreOutcome::NotNeeded:
        return "";
    case RestoreOutcome::Restored:
        return RestoredText;
    case RestoreOutcome::DeviceNotFound:
        return "The EEPROM could not be restored: the synthesizer was not found." + LostText() +
               " " + AtPowerUpFrequencyText;
    case RestoreOutcome::Incomplete:
        return "The EEPROM could not be restored: not every byte was written." + LostText();
    case RestoreOutcome::DidNotComeBack:
        return std::string(
                   "The EEPROM was restored, but the synthesizer did not come back after its "
                   "reset. ") +
               AtPowerUpFrequencyText;
    }
    return "";
}

std::vector<std::string> CalibrationResult::Warnings() const {
    // The estimate is tested as well as the outcome, since the warnings quote its decoded
    // frequency.
    if (outcome != CalibrationOutcome::OutOfRange || !estimate) return {};
    const auto warnings = OutOfRangeWarnings(*estimate);
    return {warnings.begin(), warnings.end()};
}

Calibration::Calibration(SharedState& state, Tuner& tuner, Keyer& keyer, Clock& clock,
                         WriteJournal& journal)
    : state_(state), tuner_(tuner), keyer_(keyer), clock_(clock), journal_(journal) {}

// --- power-up mode -------------------------------------------------------------

StartupModeResult Calibration::SetStartupMemory(bool rememberLast) {
    // Kept for both ways of failing, an exception and a device not found. Without it the setting
    // would claim a mode that the device was never told.
    const int before = state_.startupMemory;
    state_.startupMemory = rememberLast ? 1 : 0;
    bool found = false;
    try {
        found = SetStartupMode(state_, rememberLast);
    } catch (...) {
        state_.startupMemory = before;
        throw;
    }
    if (found) return StartupModeResult::Told;
    state_.startupMemory = before;
    return StartupModeResult::DeviceNotFound;
}

// --- erase and reset -------------------------------------------------------------

EraseResult Calibration::EraseAndReset() {
    const auto job = FindJobTarget(state_);
    // The empty result reads as DeviceNotFound, the default of its `reset`, and its empty
    // `refusal` tells it from a synthesizer that is there but cannot be followed.
    if (!job) return {};
    if (!job->followsResets) {
        EraseResult refused;
        refused.refusal = CannotFollowText(*job);
        return refused;
    }
    // Must live until the return, so that it spans the erase, the reset, the wait and the resend.
    const TargetReached reached(state_, *job);
    keyer_.Receive();
    return EraseAndResetReached();
}

EraseResult Calibration::EraseAndResetReached() {
    EraseResult result;
    EepromTransfer& erase = result.erase;
    {
        // The block ends the tally before `erase` is judged below. std::ref hands over this very
        // tally, so the bytes are not counted in a copy.
        TransferTally tally(progressed, "Erasing EEPROM", erase);
        erase.deviceFound = EraseEeprom(state_, std::ref(tally));
    }
    if (!result.erase.complete()) return result;
    result.reset = ResetAndWaitOnline();
    if (result.reset == ResetOutcome::DeviceNotFound) return result;
    // The EEPROM no longer holds the power-up mode.
    state_.startupMemory = 0;
    // Only a device that is back can be tuned. After DidNotComeBack the setting already says
    // factory, because the erase itself was complete.
    if (result.reset == ResetOutcome::Back) tuner_.Resend();
    return result;
}

ResetOutcome Calibration::ResetAndWaitOnline() {
    if (!ResetDevice(state_)) return ResetOutcome::DeviceNotFound;
    // Polled at once, the device might still answer from before its reset and pass for one that
    // has come back.
    clock_.sleepMs(PauseAfterResetMs);
    return WaitOnline() ? ResetOutcome::Back : ResetOutcome::DidNotComeBack;
}

bool Calibration::WaitOnline() {
    const long long start = clock_.nowMs();
    for (;;) {
        if (tuner_.Poll().online) return true;
        // The bound is tested only after a failed poll, so there is at least one poll, and the
        // wait can overrun: a poll begun at 4990 ms still runs to its end.
        if (clock_.nowMs() - start >= ResetWaitBoundMs) return false;
    }
}

// --- calibration -------------------------------------------------------------------

CalibrationResult Calibration::Calibrate(double factoryStartupMHz, CalibrationOptions options) {
    // Found over such a startup frequency, no crystal could be right.
    if (!(std::isfinite(factoryStartupMHz) && factoryStartupMHz > 0))
        return Resent({CalibrationOutcome::InvalidStartup});
    const auto job = FindJobTarget(state_);
    if (!job) return Resent({CalibrationOutcome::DeviceNotFound});
    if (!job->followsResets) {
        CalibrationResult refused{CalibrationOutcome::CannotFollow};
        refused.error = CannotFollowText(*job);
        return Resent(refused);
    }
    // From the backup to the last resend, the reset cannot lose it.
    const TargetReached reached(state_, *job);
    keyer_.Receive();
    // The return expression is evaluated before `reached` is destroyed, so the resend still falls
    // within its lifetime.
    return Resent(CalibrateKeepingCopy(factoryStartupMHz, options, job->target));
}

CalibrationResult Calibration::CalibrateKeepingCopy(double factoryStartupMHz,
                                                    CalibrationOptions options,
                                                    const WriteTarget& target) {
    EepromCopy saved{};
    EepromTransfer read;
    {
        TransferTally tally(progressed, "Reading EEPROM for the backup", read);
        read.deviceFound = ReadEeprom(state_, saved, std::ref(tally));
    }
    if (!read.deviceFound) return {CalibrationOutcome::DeviceNotFound};
    // From here `error` alone decides whether to go on. The read must be whole even when no backup
    // file is wanted, because Restore writes these same bytes back: with 500 of 512 read, nothing
    // is erased.
    CalibrationResult result{CalibrationOutcome::NotBackedUp};
    if (!read.complete())
        result.error = "Only " + std::to_string(read.transferred) + " of 512 bytes could be read.";
    if (result.error.empty() && options.backup) {
        const BackupResult backup = journal_.Backup(target, WriteJob::Eeprom, saved);
        result.backupPath = backup.path;
        result.error = backup.error;
    }
    if (!result.error.empty()) return result;

    // These are taken before the erase, which sets startupMemory to 0 and is followed by a new
    // crystalMHz when the estimate is in range.
    const double crystalBefore = state_.crystalMHz;
    const int startupMemoryBefore = state_.startupMemory;
    const std::optional<double> storedBefore =
        StoredCrystalMHz(state_, &saved[CalibrationAddress]);
    // A copy of its own, since `result` is overwritten by EraseAndEstimate, whose results carry no
    // path.
    const std::string backupPath = result.backupPath;
    GuardedWrite guarded(journal_, target, WriteJob::Eeprom, backupPath);
    // An AppError becomes a result here, so that it cannot leave the method past the Restore below
    // with the EEPROM erased.
    try {
        result = EraseAndEstimate(factoryStartupMHz);
    } catch (const AppError& error) {
        result = {CalibrationOutcome::Error};
        result.error = error.what();
    }
    if (result.outcome == CalibrationOutcome::Calibrated) {
        guarded.Succeeded();
        result.backupPath = backupPath;
        return result;
    }
    // What holds the calibration now lost: this backup, or one from before
    // earlier failures.
    result.backupPath = guarded.KeptBackup();
    result.restore = Restore(saved);
    // The crystal value goes back however the restore went. The power-up mode and the tuner's
    // stored crystal go back only when the device holds the old bytes again; otherwise what it
    // stores is no longer certain, and the tuner forgets it.
    state_.crystalMHz = crystalBefore;
    if (result.restore == RestoreOutcome::Restored) {
        state_.startupMemory = startupMemoryBefore;
        tuner_.TakeCrystal(storedBefore);
    } else {
        tuner_.ForgetCrystal();
    }
    return result;
}

CalibrationResult Calibration::EraseAndEstimate(double factoryStartupMHz) {
    const EraseResult erased = EraseAndResetReached();
    if (!erased.erase.deviceFound) return {CalibrationOutcome::DeviceNotFound};
    if (!erased.erase.complete()) {
        CalibrationResult stopped{CalibrationOutcome::Error};
        stopped.error = erased.erase.ErasedText(state_.productName);
        return stopped;
    }
    switch (erased.reset) {
    case ResetOutcome::Back:
        break;
    case ResetOutcome::DeviceNotFound:
        return {CalibrationOutcome::DeviceNotFound};
    case ResetOutcome::DidNotComeBack:
        return {CalibrationOutcome::DidNotComeBack};
    }
    // The power-up mode as the erase left it, given back once the registers are read.
    const bool remembered = state_.startupMemory == 1;
    if (SetStartupMemory(false) == StartupModeResult::DeviceNotFound)
        return {CalibrationOutcome::DeviceNotFound};
    // Needed before the estimate: EraseAndResetReached has just resent the operator's frequency,
    // so the registers would otherwise describe that one and not the factory startup.
    SetFrequency(state_, 0);  // the SI570 recalls its factory registers
    CrystalEstimate estimate{};
    int received = 0;
    if (!EstimateCrystal(state_, factoryStartupMHz, estimate, received))
        return {CalibrationOutcome::DeviceNotFound};
    // Part of the registers gives a crystal that may even look right.
    if (received != static_cast<int>(RegisterImage{}.size())) {
        CalibrationResult failed{CalibrationOutcome::Error};
        // A negative count is shown as 0 bytes.
        failed.error = "The SI570's registers could not be read: only " +
                       std::to_string(std::max(received, 0)) + " of 6 bytes came.";
        return failed;
    }

    // A NaN or infinite estimate is out of range too.
    const bool inRange = InCrystalRange(estimate.crystalMHz);
    // Set before it is stored, because the crystal word is built from it. If a later step fails,
    // CalibrateKeepingCopy puts the old value back.
    if (inRange) state_.crystalMHz = estimate.crystalMHz;
    // Done before the range is judged, so that an estimate out of range gets the mode back too.
    if (SetStartupMemory(remembered) == StartupModeResult::DeviceNotFound)
        return {CalibrationOutcome::DeviceNotFound, estimate};
    if (!inRange) return {CalibrationOutcome::OutOfRange, estimate};
    int stored = 0;
    if (!WriteCrystalCalibration(state_, CrystalWord(state_.crystalMHz), CountInto(stored)))
        return {CalibrationOutcome::DeviceNotFound, estimate};
    // The device was found, yet fewer than five bytes went through: `written` stays false and the
    // caller restores the copy. The tuner takes the new crystal only past this point.
    if (stored != CrystalBytes) return {CalibrationOutcome::NotStored, estimate};
    tuner_.TakeCrystal(state_.crystalMHz);
    return {CalibrationOutcome::Calibrated, estimate, true};
}

RestoreOutcome Calibration::Restore(const EepromCopy& saved) {
    try {
        // After a reset that took too long, the device may come back yet.
        if (!WaitOnline()) return RestoreOutcome::DeviceNotFound;
        bool held = false;
        if (!WriteEepromAndCheck(state_, saved, held)) return RestoreOutcome::DeviceNotFound;
        // Bytes that did not hold are reported without a reset, so the device is not restarted on
        // a partly restored EEPROM.
        if (!held) return RestoreOutcome::Incomplete;
        switch (ResetAndWaitOnline()) {
        case ResetOutcome::Back:
            return RestoreOutcome::Restored;
        case ResetOutcome::DeviceNotFound:
            return RestoreOutcome::DeviceNotFound;
        case ResetOutcome::DidNotComeBack:
            return RestoreOutcome::DidNotComeBack;
        }
    } catch (const AppError&) {
        // The device search failed: the device cannot be opened to take the bytes.
    }
    return RestoreOutcome::DeviceNotFound;
}

CalibrationResult Calibration::Resent(CalibrationResult result) {
    if (result.outcome == CalibrationOutcome::Calibrated) {
        // After a success a failed resend is news to the caller, so its exception passes. After a
        // failure it is swallowed, since it would replace the result that says what happened to
        // the EEPROM.
        tuner_.Resend();
        return result;
    }
    try {
        tuner_.Resend();
    } catch (const AppError&) {
        // The result already says why the device is missing.
    }
    return result;
}

// --- calibration shift ---------------------------------------------------------------

// The crystal the synthesizer is tuned with moves; the synthesizer keeps
// it only when written.
ShiftResult Calibration::ShiftCalibration(double factor) {
    // Starts from the crystal that tuning uses, which need not equal state_.crystalMHz. The new
    // value stays in the state even when the device was not found to store it.
    const double before = state_.TuningCrystalMHz();
    state_.crystalMHz = before * factor;
    const bool written = WriteCrystalCalibration(state_, CrystalWord(state_.crystalMHz));
    if (written) tuner_.TakeCrystal(state_.crystalMHz);
    tuner_.Resend();
    return {state_.crystalMHz, written, before};
}

// The real output is the asked one times the real crystal over the crystal
// value tuning reckons with.
CorrectionResult Calibration::CorrectFromMeasurement(double measuredMHz, double setMHz) {
    const auto usable = [](double mhz) { return std::isfinite(mhz) && mhz > 0; };
    if (!usable(measuredMHz) || !usable(setMHz)) return {CorrectionOutcome::NoMeasurement};
    // Asked for 10 MHz and measured at 10.0001, the factor is 1.00001: a crystal of 114.285
    // becomes about 114.28614, and the output drops by 10 ppm.
    const double factor = measuredMHz / setMHz;
    const double crystalMHz = state_.TuningCrystalMHz() * factor;
    // Judged before ShiftCalibration, which changes the state at once. A reading of 11 MHz for 10
    // would give 125.7135 MHz and is refused with nothing touched.
    if (!InCrystalRange(crystalMHz)) return {CorrectionOutcome::OutOfRange, crystalMHz};
    return {CorrectionOutcome::Corrected, crystalMHz, ShiftCalibration(factor)};
}
