#pragma once
// The setup dialog: the settings that shape the output frequency, crystal
// calibration and device maintenance.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "devicelink/DeviceCommands.h"
#include "devicelink/SharedState.h"
#include "ui/Controls.h"

// One shift of the calibration: down by entries 0 to 4, up by 5 to 9.
constexpr std::array<double, 10> PPMFactor = {1.0000001, 1.000001, 1.00001, 1.0001, 1.001,
                                              0.9999999, 0.999999, 0.99999, 0.9999, 0.999};

// How long the dialog waits for the device to come back after a reset.
constexpr long long ResetWaitBoundMs = 5000;

constexpr const char* DidNotComeBackText =
    "The synthesizer did not come back after its reset. Check its USB cable, then try again.";

constexpr const char* InvalidStartupText =
    "The factory startup frequency must be a number of MHz above 0. Nothing was changed.";

constexpr const char* RestoredText = "The EEPROM was restored; the previous calibration is kept.";

// How a reset of the device ended.
enum class ResetOutcome { Back, DeviceNotFound, DidNotComeBack };

// How a calibration to the factory startup frequency ended.
enum class CalibrationOutcome {
    Calibrated,      // the estimate became the crystal value
    InvalidStartup,  // the startup frequency is not a finite number above 0; nothing was sent
    NotBackedUp,     // the EEPROM could not be read whole or saved; nothing was erased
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
    Incomplete,      // some bytes did not go through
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
    // The backup file of the EEPROM before the erase; empty when none was
    // made. For NotBackedUp, `error` says why.
    std::string backupPath = {};
    RestoreOutcome restore = RestoreOutcome::NotNeeded;
    // For NotBackedUp and Error: what went wrong, in words.
    std::string error = {};
    // What the operator is warned of, a line each: for an estimate out of
    // range, that it is, why, and near what the startup frequency must be.
    std::vector<std::string> Warnings() const;
    // How the restore went, in words; empty when none was needed.
    std::string RestoreText() const;

private:
    std::string LostText() const;
};

// "crystal frequency = … MHz".
std::string CrystalText(const CrystalEstimate& estimate);

struct ShiftResult {
    double crystalMHz;
    bool written;  // the device was found to write it into its EEPROM
};

enum class StartupModeResult { Told, DeviceNotFound };

// An entry of the "Synthesizer" drop-down: what SharedState::device becomes
// when it is chosen, and how the list shows it.
struct SynthesizerChoice {
    std::string device;  // empty: the first found
    std::string text;    // "A1B2 (001/004)", "no serial number (002/001)", "A1B2 (not attached)"
};

constexpr const char* FirstFoundText = "first found";

// The drop-down's entries: the first found, then each attached synthesizer
// by its serial number (by its bus/device when it has none, or shares it),
// and a `chosen` one that is not attached as an entry of its own. An
// attached synthesizer that `chosen` names keeps `chosen` as its choice, so
// that showing the list changes nothing.
std::vector<SynthesizerChoice> SynthesizerChoices(const std::vector<SynthesizerOnBus>& attached,
                                                  const std::string& chosen);

// What the dialog needs of the main window, supplied where the windows are
// linked.
struct SetupLinks {
    // Sends the operator's frequency again, after a setting that shapes it changed.
    std::function<void()> resendFrequency;
    // Looks for the device once, as the main window's online poll does; true when online.
    std::function<bool()> pollOnline;
};

class SetupDialog {
public:
    SetupDialog(ui::Dispatcher& dispatcher, SharedState& state, SetupLinks links);

    // Fields and validation.
    void OnCreate();
    void OnI2cAddressChanged();
    void OnMultiplierChanged();
    void OnOffsetChanged();
    void OnFactoryStartupChanged();
    void OnUserIncrementChanged();
    void OnFskShiftChanged();
    void OnRigControlPortChanged();
    void OnI2cAddressKeyPress(char& key);
    void OnMultiplierKeyPress(char& key);
    void OnFskShiftKeyPress(char& key);
    void OnRigControlPortKeyPress(char& key);
    void OnCloseQuery(bool& canClose);
    void OnClose();
    // Lists the synthesizers attached now in synthesizerBox, the choice kept.
    void OnShow();
    // The drop-down's entries, in its order; empty before it was first shown.
    const std::vector<SynthesizerChoice>& DeviceChoices() const { return deviceChoices_; }

    // Calibration and device maintenance. The operations return what the
    // handlers show. They throw AppError only where the device commands and
    // the main window do: when the device search fails, when the device
    // vanishes before the factory registers are recalled or the operator's
    // frequency is sent again, and when the registers read decode to 0 MHz.

    // Checks the startup frequency, reads the whole EEPROM and saves it as
    // a backup, then erases the EEPROM, resets the device, waits for it, and
    // estimates the crystal from the registers it starts with; an estimate
    // in range becomes the crystal value, written into the device. Any other
    // end once the EEPROM was erased writes the saved bytes back, resets the
    // device and waits for it, and the crystal value goes back to what it
    // was. Whatever the end, the operator's frequency is sent again.
    CalibrationResult Calibrate(double factoryStartupMHz, CalibrationOptions options = {});
    // Multiplies the crystal value by `factor` (PPMFactor), writes it into
    // the device and sends the operator's frequency again.
    ShiftResult ShiftCalibration(double factor);
    // Tells the device whether it powers up at the last frequency, even when
    // the box shows that already; the box follows, and goes back when the
    // device is not found.
    StartupModeResult SetStartupMemory(bool rememberLast);
    // Resets the device and polls until it is online again, for at most
    // ResetWaitBoundMs.
    ResetOutcome ResetAndWaitOnline();
    // Polls until the device is online, for at most ResetWaitBoundMs.
    bool WaitOnline();

    void OnStartupMemoryClicked();
    void OnEraseClicked();
    void OnCalibrateClicked();
    void OnShiftDownClicked();
    void OnShiftUpClicked();
    void OnCloseClicked();
    void OnShiftChanged();
    void ShowShiftInHz();

    ui::Window window;
    ui::Label i2cAddressLabel;
    ui::Edit i2cAddressField;
    ui::Label i2cAddressDecimalLabel;
    ui::Label multiplierLabel;
    ui::Edit multiplierField;
    ui::Label offsetLabel;
    ui::Edit offsetField;
    ui::Label offsetUnitLabel;
    ui::Label formulaLabel;
    ui::Label userIncrementLabel;
    ui::Edit userIncrementField;
    ui::Label userIncrementUnitLabel;
    ui::Label factoryStartupLabel;
    ui::Edit factoryStartupField;
    ui::Label factoryStartupUnitLabel;
    ui::Label fskShiftLabel;
    ui::Edit fskShiftField;
    ui::Label fskShiftUnitLabel;
    ui::Label rigControlPortLabel;
    ui::Edit rigControlPortField;
    ui::Label synthesizerLabel;
    ui::ComboBox synthesizerBox;
    ui::CheckBox startupMemoryCheckBox;
    ui::Button calibrateButton;
    ui::Label wrongStartupLabel;
    ui::Label startupNearLabel;
    ui::Label shiftLabel;
    ui::ComboBox shiftBox;
    ui::Label shiftHzLabel;
    ui::Button shiftDownButton;
    ui::Button shiftUpButton;
    ui::Button eraseButton;
    ui::Button closeButton;
    ui::StatusBar statusBar;

    // The most recent field check failed.
    bool inputError = false;

private:
    // The fields in the dialog's order, each with its check.
    struct FieldCheck {
        ui::Edit* field;
        void (SetupDialog::*check)();
    };
    std::array<FieldCheck, 7> FieldChecks();
    bool Reads(const ui::Edit& field) const;
    void BindEvents();
    void CheckNumber(ui::Edit& field, double& setting);
    void ReportInputError(ui::Edit& field, const char* message);
    // The box without telling the device.
    void SetStartupMemoryQuietly(bool checked);
    // Tells the device what the box shows; the box goes back to `boxBefore`
    // when that fails.
    StartupModeResult TellStartupMode(bool boxBefore);
    ResetOutcome EraseAndReset();
    // The calibration from the read of the EEPROM on, and its restore.
    CalibrationResult CalibrateKeepingCopy(double factoryStartupMHz, CalibrationOptions options);
    // The calibration from the erase on.
    CalibrationResult EraseAndEstimate(double factoryStartupMHz);
    // Writes `saved` back, resets the device and waits for it.
    RestoreOutcome Restore(const EepromCopy& saved);
    // Whatever the calibration did, the synthesizer gets the operator's frequency.
    void ResendAfterCalibration(const CalibrationResult& result);
    [[noreturn]] void ThrowDeviceNotFound() const;
    // The buttons, all off while a calibration runs.
    std::array<ui::Button*, 5> Buttons();
    void ShowCalibration(const CalibrationResult& result);
    void ShowEstimate(const CrystalEstimate& estimate);
    void Shift(double factor);

    ui::Dispatcher& dispatcher_;
    SharedState& state_;
    SetupLinks links_;
    bool startupMemoryGuard_ = false;
    std::vector<SynthesizerChoice> deviceChoices_;
};
