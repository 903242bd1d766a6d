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

// An entry of the "Synthesizer" drop-down: what SharedState::Device becomes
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
    void FormCreate();
    void Edit1Change();
    void Edit2Change();
    void Edit3Change();
    void Edit4Change();
    void Edit5Change();
    void Edit6Change();
    void Edit7Change();
    void Edit1KeyPress(char& key);
    void Edit2KeyPress(char& key);
    void Edit6KeyPress(char& key);
    void Edit7KeyPress(char& key);
    void FormCloseQuery(bool& canClose);
    void FormClose();
    // Lists the synthesizers attached now in ComboDevice, the choice kept.
    void FormShow();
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
    // device and waits for it, and fcryst goes back to what it was. Whatever
    // the end, the operator's frequency is sent again.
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

    void CheckBox1Click();
    void Button2Click();
    void Button1Click();
    void Button3Click();
    void Button4Click();
    void ButtonCloseClick();
    void ComboPPMChange();
    void UpdatePPMLabel();

    ui::Window FormSetUp;
    ui::Label Label1;
    ui::Edit Edit1;
    ui::Label Label2;
    ui::Label Label3;
    ui::Edit Edit2;
    ui::Label Label4;
    ui::Edit Edit3;
    ui::Label Label17;
    ui::Label Label5;
    ui::Label Label6;
    ui::Edit Edit5;
    ui::Label Label7;
    ui::Label Label8;
    ui::Edit Edit4;
    ui::Label Label9;
    ui::Label Label10;
    ui::Edit Edit6;
    ui::Label Label11;
    ui::Label Label15;
    ui::Edit Edit7;
    ui::Label Label16;
    ui::ComboBox ComboDevice;
    ui::CheckBox CheckBox1;
    ui::Button Button1;
    ui::Label Label12;
    ui::Label Label14;
    ui::Label Label13;
    ui::ComboBox ComboPPM;
    ui::Label LabelHz;
    ui::Button Button3;
    ui::Button Button4;
    ui::Button Button2;
    ui::Button ButtonClose;
    ui::StatusBar StatusBar1;

    // The most recent field check failed.
    bool InputError = false;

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
    void SetCheckBoxQuietly(bool checked);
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
    bool checkBoxGuard_ = false;
    std::vector<SynthesizerChoice> deviceChoices_;
};
