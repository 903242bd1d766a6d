#pragma once
// The setup dialog: the settings that shape the output frequency, crystal
// calibration and device maintenance.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "devicelink/DeviceDiscovery.h"
#include "devicelink/SharedState.h"
#include "synthesizer/Synthesizer.h"
#include "ui/Controls.h"

// An entry of the "Synthesizer" drop-down: what SharedState::device becomes
// when it is chosen, and how the list shows it.
struct SynthesizerChoice {
    std::string device;  // empty: the first found
    std::string text;    // "A1B2 (001/004)", "no serial number (002/001, port 2-1)", "A1B2 (not attached)"
};

constexpr const char* FirstFoundText = "first found";

// The drop-down's entries: the first found, then each attached synthesizer
// by its serial number (by its USB port when it has none, or shares it; by
// its bus/device, for this run only, when its port is unknown too), and a
// `chosen` one that is not attached as an entry of its own. An
// attached synthesizer that `chosen` names keeps `chosen` as its choice, so
// that showing the list changes nothing. The texts show serial numbers,
// ports and `chosen` escaped (EscapedText); each `device` stays as it is.
std::vector<SynthesizerChoice> SynthesizerChoices(const std::vector<SynthesizerOnBus>& attached,
                                                  const std::string& chosen);

// The dialog edits its fields until OK takes them into the settings; Cancel
// (Escape, the title bar's close) puts back what it opened with and sends
// nothing. What it does to the synthesizer (the power-up mode, a
// calibration, a shift) is done at once: those work with the address and
// the startup frequency it shows, which they take into the settings.
class SetupDialog {
public:
    // A view of the synthesizer's calibration, on its settings.
    SetupDialog(ui::Dispatcher& dispatcher, Synthesizer& synthesizer);
    ~SetupDialog();
    SetupDialog(const SetupDialog&) = delete;
    SetupDialog& operator=(const SetupDialog&) = delete;

    // Fields and validation.
    void OnCreate();
    void OnI2cAddressKeyPress(char& key);
    void OnMultiplierKeyPress(char& key);
    void OnFskShiftKeyPress(char& key);
    void OnRigControlPortKeyPress(char& key);
    void OnFactoryStartupChanged();
    void OnClose();
    // Lists the synthesizers attached now in synthesizerBox, the choice kept;
    // opened, it notes the values Cancel puts back.
    void OnShow();
    // The drop-down's entries, in its order; empty before it was first shown.
    const std::vector<SynthesizerChoice>& DeviceChoices() const { return deviceChoices_; }

    void OnStartupMemoryClicked();
    void OnEraseClicked();
    void OnCalibrateClicked();
    void OnShiftDownClicked();
    void OnShiftUpClicked();
    void OnCorrectClicked();
    void OnOkClicked();
    void OnCancelClicked();
    void OnShiftChanged();
    void ShowShiftInHz();
    // The crystal in use and its offset, and calibrate only while online.
    void ShowSynthesizer();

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
    ui::Label crystalLabel;
    ui::CheckBox startupMemoryCheckBox;
    ui::Button calibrateButton;
    ui::Label wrongStartupLabel;
    ui::Label startupNearLabel;
    ui::Label shiftLabel;
    ui::ComboBox shiftBox;
    ui::Label shiftHzLabel;
    ui::Button shiftDownButton;
    ui::Button shiftUpButton;
    ui::Label measuredLabel;
    ui::Edit measuredField;
    ui::Label measuredAtLabel;
    ui::Edit measuredAtField;
    ui::Label measuredAtUnitLabel;
    ui::Button correctButton;
    ui::Button eraseButton;
    ui::Button okButton;
    ui::Button cancelButton;
    ui::StatusBar statusBar;

    // The most recent field check failed.
    bool inputError = false;

private:
    // The fields in the dialog's order, each with its name for people and
    // the number setting it holds (null: the address and the port, read
    // otherwise).
    struct FieldCheck {
        ui::Edit* field;
        const char* name;
        double SharedState::*setting = nullptr;
    };
    std::array<FieldCheck, 7> FieldChecks();
    // Why the field's text is no value its setting takes; none when it is one.
    std::optional<std::string> Refusal(const FieldCheck& entry) const;
    // Marks the field and says why when it cannot be taken, else clears its mark.
    bool Check(const FieldCheck& entry);
    // Stores a field that passed its check into its setting.
    void Take(const FieldCheck& entry);
    // Checks and takes the fields the dialog's work on the synthesizer uses
    // (the address, the startup frequency); false when one cannot be taken.
    bool TakeFields(std::initializer_list<const ui::Edit*> fields);
    void BindEvents();
    void ReportInputError(ui::Edit& field, const std::string& message);
    // The fields as the settings stand.
    void ShowSettings();
    void PutBackOpenedValues();
    // The box as the setting stands, without telling the device.
    void ShowStartupMemory();
    [[noreturn]] void ThrowDeviceNotFound() const;
    // The buttons, all off while a calibration runs.
    std::array<ui::Button*, 7> Buttons();
    // The result of a shift, or why there was none, with the crystal now.
    void ShowShift(const std::string& text);
    void ShowCalibration(const CalibrationResult& result);
    void ShowEstimate(const CrystalEstimate& estimate);
    void Shift(double factor);

    ui::Dispatcher& dispatcher_;
    SharedState& state_;
    Synthesizer& synthesizer_;
    bool startupMemoryGuard_ = false;
    std::vector<SynthesizerChoice> deviceChoices_;
    int polledListener_ = 0;
    // Between OnShow and OnClose; OK sets `accepted_` for the close it makes.
    bool open_ = false;
    bool accepted_ = false;
    // What the dialog's work on the synthesizer may take, as it opened.
    std::uint8_t openedI2cAddress_ = 0;
    double openedFactoryStartupMHz_ = 0;
    double openedCrystalMHz_ = 0;
};
