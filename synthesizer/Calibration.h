#pragma once
// Crystal calibration and the maintenance the setup dialog and kelvane-cli
// run on the synthesizer: the calibration to the factory startup frequency
// with its backup and restore, the calibration shift, the power-up mode,
// and the erase of the EEPROM with the reset that follows.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/Event.h"
#include "devicelink/DeviceCommands.h"
#include "devicelink/SharedState.h"
#include "synthesizer/EepromTransfers.h"
#include "synthesizer/Keyer.h"
#include "synthesizer/Tuner.h"
#include "synthesizer/WriteJournal.h"

// One shift of the calibration: down by entries 0 to 4, up by 5 to 9.
constexpr std::array<double, 10> PPMFactor = {1.0000001, 1.000001, 1.00001, 1.0001, 1.001,
                                              0.9999999, 0.999999, 0.99999, 0.9999, 0.999};

// How long the dialog waits for the device to come back after a reset.
constexpr long long ResetWaitBoundMs = 5000;

constexpr const char* DidNotComeBackText =
    "The synthesizer did not come back after its reset. Check its USB cable, then try again.";

// Said of a synthesizer the frequency could not be sent to again after it
// was reset or lost.
constexpr const char* AtPowerUpFrequencyText =
    "Once back, it may run at its power-up frequency until it is tuned again.";

constexpr const char* InvalidStartupText =
    "The factory startup frequency must be a number of MHz above 0. Nothing was changed.";

constexpr const char* RestoredText = "The EEPROM was restored; the previous calibration is kept.";

// How a reset of the device ended.
enum class ResetOutcome { Back, DeviceNotFound, DidNotComeBack };

// How an erase of the EEPROM and the reset after it ended.
struct EraseResult {
    EepromTransfer erase;  // stopped at the first byte that failed, and then no reset
    ResetOutcome reset = ResetOutcome::DeviceNotFound;
    // Why nothing was erased although the synthesizer is there: it could not
    // be found again after the reset.
    std::string refusal = {};
};

// How a calibration to the factory startup frequency ended.
enum class CalibrationOutcome {
    Calibrated,      // the estimate became the crystal value
    InvalidStartup,  // the startup frequency is not a finite number above 0; nothing was sent
    NotBackedUp,     // the EEPROM could not be read whole or saved; nothing was erased
    CannotFollow,    // it could not be found again after its reset; nothing was read or erased
    OutOfRange,      // the estimate lies outside 110 to 120 MHz: a wrong startup frequency
    DeviceNotFound,  // at the reads, the erase, the reset, the startup mode or the register read
    DidNotComeBack,  // the device did not come back after its reset
    NotStored,       // a byte of the crystal value did not go through
    Error,           // an error ended it after the erase; `error` says which
};

// How the EEPROM saved before the erase went back after a calibration that
// could not store a good estimate.
enum class RestoreOutcome {
    NotNeeded,       // nothing was erased, or the calibration was stored
    Restored,        // written back whole, and the device came back after its reset
    DeviceNotFound,  // the device was not there to take it
    Incomplete,      // the device does not hold every byte again
    DidNotComeBack,  // written back, but the device did not come back after its reset
};

struct CalibrationOptions {
    bool backup = true;  // save the EEPROM as a backup file before the erase
};

struct CalibrationResult {
    CalibrationOutcome outcome;
    // Once the registers were read: the crystal they give, and the startup
    // frequency they decode to with the nominal crystal.
    std::optional<CrystalEstimate> estimate = {};
    // The device was found to write the new crystal value into its EEPROM.
    bool written = false;
    // The backup file of the EEPROM before the erase; after a failure, the
    // one that holds what the EEPROM held before the first of a run of
    // failed writes. Empty when none was made; for NotBackedUp, `error`
    // says why.
    std::string backupPath = {};
    RestoreOutcome restore = RestoreOutcome::NotNeeded;
    // For NotBackedUp, CannotFollow and Error: what went wrong, in words.
    std::string error = {};
    // What the operator is warned of, a line each: for an estimate out of
    // range, that it is, why, and near what the startup frequency must be.
    std::vector<std::string> Warnings() const;
    // How the restore went, in words; empty when none was needed.
    std::string RestoreText() const;
    // "The EEPROM was backed up to <path>."; empty without a backup.
    std::string BackupText() const;

private:
    std::string LostText() const;
};

// "crystal frequency = … MHz".
std::string CrystalText(const CrystalEstimate& estimate);

// How far a crystal lies from the nominal one.
double CrystalOffsetPpm(double crystalMHz);
// "+1.8 ppm", "0 ppm", "-0.3 ppm": to a tenth.
std::string PpmText(double ppm);
// "114.2852 MHz": to the hertz, as the calibration word holds it no finer.
std::string CrystalMHzText(double crystalMHz);
// "Crystal: 114.2852 MHz (+1.8 ppm from nominal)."
std::string CrystalInUseText(double crystalMHz);

struct ShiftResult {
    double crystalMHz;
    bool written;  // the device was found to write it into its EEPROM
    double crystalBeforeMHz = crystalMHz;
    // How far the real output moved: up when the crystal value went down.
    double OutputShiftPpm() const;
};

// How a correction from a measured output ended.
enum class CorrectionOutcome {
    Corrected,
    NoMeasurement,  // a frequency that is no number of MHz above 0; nothing changed
    OutOfRange,     // the crystal it gives lies outside 110 to 120 MHz; nothing changed
};

struct CorrectionResult {
    CorrectionOutcome outcome;
    // The crystal the measurement gives, for OutOfRange too.
    double crystalMHz = 0;
    std::optional<ShiftResult> shift = {};  // once Corrected
};

enum class StartupModeResult { Told, DeviceNotFound };

// What the power-up mode is called where a person chooses it.
constexpr const char* StartupMemoryText = "SI570 remembers last frequency after power-up";

constexpr const char* NotStoredText =
    "The crystal frequency found could not be stored in the synthesizer.";
constexpr const char* NotBackedUpText =
    "Nothing was erased: no backup of the EEPROM could be made.";

// An estimate outside 110 to 120 MHz, a line each: that it is, why, and near
// what the startup frequency must be.
std::array<std::string, 3> OutOfRangeWarnings(const CrystalEstimate& estimate);

// A shift that was or was not stored in the synthesizer, for the status
// line: how far the output moved, and in all since the crystal was
// `sinceMHz`, and the crystal now.
std::string ShiftText(const ShiftResult& shift, double sinceMHz);

// A correction from a measurement as ShiftText says it, or why there was none.
std::string CorrectionText(const CorrectionResult& correction, double sinceMHz);

class Calibration {
public:
    // The tuner sends the operator's frequency again after each change of
    // the crystal and looks for the synthesizer after each reset; the clock
    // bounds those waits.
    // The keyer puts the line to receive before a calibration or an erase;
    // the journal keeps the backups and records each calibration from its
    // erase to its end.
    Calibration(SharedState& state, Tuner& tuner, Keyer& keyer, Clock& clock,
                WriteJournal& journal);
    Calibration(const Calibration&) = delete;
    Calibration& operator=(const Calibration&) = delete;

    // The operations throw AppError only where the device commands and the
    // tuner do: when the device search fails, when the device vanishes
    // before the factory registers are recalled or the operator's frequency
    // is sent again, and when the registers read decode to 0 MHz.

    // Checks the startup frequency and that the synthesizer can be found
    // again after its reset, reads the whole EEPROM and saves it as a
    // backup, then erases the EEPROM, resets the device, waits for it, and
    // estimates the crystal from the registers it starts with; an estimate
    // in range becomes the crystal value, written into the device. Any other
    // end once the EEPROM was erased writes the saved bytes back, resets the
    // device and waits for it, and the crystal value goes back to what it
    // was. Whatever the end, the operator's frequency is sent again.
    CalibrationResult Calibrate(double factoryStartupMHz, CalibrationOptions options = {});
    // Multiplies the crystal value by `factor` (PPMFactor), writes it into
    // the device and sends the operator's frequency again.
    ShiftResult ShiftCalibration(double factor);
    // The output measured `measuredMHz` while the SI570 was asked for
    // `setMHz`: the crystal value moves by their ratio, as a shift, so that
    // the output is what is asked. A crystal outside 110 to 120 MHz (a
    // measurement of something else) is refused.
    CorrectionResult CorrectFromMeasurement(double measuredMHz, double setMHz);
    // Sets whether the SI570 powers up at the last frequency and tells the
    // device, even when the setting says so already; the setting goes back
    // when the device is not found, or the search fails.
    StartupModeResult SetStartupMemory(bool rememberLast);
    // Erases the EEPROM, resets the device and waits for it. The EEPROM then
    // holds neither a calibration nor the power-up mode: the setting says
    // factory; the frequency is sent again once the device is back. An
    // erase that stops partway is not followed by a reset. A synthesizer
    // that could not be found again after the reset is refused.
    EraseResult EraseAndReset();
    // Resets the device and polls until it is online again, for at most
    // ResetWaitBoundMs.
    ResetOutcome ResetAndWaitOnline();
    // Polls until the device is online, for at most ResetWaitBoundMs.
    bool WaitOnline();

    // While the EEPROM is read for the backup and erased, as each pass
    // starts and every 64 bytes ("Erasing EEPROM: 64 of 512 bytes").
    Event<const Progress&> progressed;

private:
    // The calibration of `target` from the read of the EEPROM on, and its restore.
    CalibrationResult CalibrateKeepingCopy(double factoryStartupMHz, CalibrationOptions options,
                                           const WriteTarget& target);
    // The erase and reset of a synthesizer the state's choice reaches across its reset.
    EraseResult EraseAndResetReached();
    // The calibration from the erase on.
    CalibrationResult EraseAndEstimate(double factoryStartupMHz);
    // Writes `saved` back, checks it by reading, resets the device and waits for it.
    RestoreOutcome Restore(const EepromCopy& saved);
    // Whatever the calibration did, the synthesizer gets the operator's
    // frequency; returns `result`.
    CalibrationResult Resent(CalibrationResult result);

    SharedState& state_;
    Tuner& tuner_;
    Keyer& keyer_;
    Clock& clock_;
    WriteJournal& journal_;
};
