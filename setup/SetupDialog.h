#pragma once
// The setup dialog: the settings that shape the output frequency, crystal
// calibration and device maintenance.
#include <array>
#include <cstdint>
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

class SetupDialog {
public:
    // A view of the synthesizer's calibration, on its settings.
    SetupDialog(ui::Dispatcher& dispatcher, Synthesizer& synthesizer);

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
    // The fields in the dialog's order, each with its check, and the number
    // setting it holds (null: the address and the port, read otherwise).
    struct FieldCheck {
        ui::Edit* field;
        void (SetupDialog::*check)();
        double SharedState::*setting = nullptr;
    };
    std::array<FieldCheck, 7> FieldChecks();
    // The field holds a value its setting takes.
    bool Reads(const FieldCheck& entry) const;
    void BindEvents();
    void CheckNumber(ui::Edit& field, double SharedState::*setting);
    void ReportInputError(ui::Edit& field, const std::string& message);
    // The box as the setting stands, without telling the device.
    void ShowStartupMemory();
    [[noreturn]] void ThrowDeviceNotFound() const;
    // The buttons, all off while a calibration runs.
    std::array<ui::Button*, 5> Buttons();
    void ShowCalibration(const CalibrationResult& result);
    void ShowEstimate(const CrystalEstimate& estimate);
    void Shift(double factor);

    ui::Dispatcher& dispatcher_;
    SharedState& state_;
    Synthesizer& synthesizer_;
    bool startupMemoryGuard_ = false;
    std::vector<SynthesizerChoice> deviceChoices_;
};
