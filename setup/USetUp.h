#pragma once
// The setup dialog: the settings that shape the output frequency, crystal
// calibration and device maintenance.
#include <array>
#include <cstdint>
#include <functional>

#include "devicelink/SharedState.h"
#include "ui/Controls.h"

// One shift of the calibration: down by entries 0 to 4, up by 5 to 9.
constexpr std::array<double, 10> PPMFactor = {1.0000001, 1.000001, 1.00001, 1.0001, 1.001,
                                              0.9999999, 0.999999, 0.99999, 0.9999, 0.999};

// How long the dialog waits for the device to come back after a reset.
constexpr long long ResetWaitBoundMs = 5000;

// What the dialog needs of the main window, supplied where the windows are
// linked.
struct SetUpLinks {
    // Sends the operator's frequency again, after a setting that shapes it changed.
    std::function<void()> resendFrequency;
    // Looks for the device once, as the main window's online poll does; true when online.
    std::function<bool()> pollOnline;
};

class TFormSetUp {
public:
    TFormSetUp(ui::Dispatcher& dispatcher, SharedState& state, SetUpLinks links);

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

    // Calibration and device maintenance.
    void CheckBox1Click();
    void Button2Click();
    bool ResetAndWaitOnline();
    void Button1Click();
    void Button3Click();
    void Button4Click();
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
    ui::StatusBar StatusBar1;

    // The most recent field check failed.
    bool InputError = false;

private:
    // The fields in the dialog's order, each with its check.
    struct FieldCheck {
        ui::Edit* field;
        void (TFormSetUp::*check)();
    };
    std::array<FieldCheck, 7> FieldChecks();
    bool Reads(const ui::Edit& field) const;
    void BindEvents();
    void CheckNumber(ui::Edit& field, double& setting);
    void ReportInputError(ui::Edit& field, const char* message);
    // The box without telling the device, and the box with telling it.
    void SetCheckBoxQuietly(bool checked);
    void SetCheckBoxAndTell(bool checked);
    // Erase and reset; false when the device did not come back in time.
    bool EraseAndReset();
    void Calibrate();
    void Shift(double factor);

    ui::Dispatcher& dispatcher_;
    SharedState& state_;
    SetUpLinks links_;
    bool checkBoxGuard_ = false;
};
