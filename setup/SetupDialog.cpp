#include "setup/SetupDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>
#include <utility>

#include "common/AppError.h"
#include "common/KeyFilter.h"
#include "common/NumberText.h"
#include "devicelink/DeviceCommands.h"
#include "devicelink/Requests.h"
#include "eeprom/Backups.h"

namespace {

constexpr const char* ShiftHint = "Note: delay of 2 seconds due to AVR reset if set by value!";
constexpr const char* ShiftedText = "Calibration and output frequency shifted successfully!  ";
constexpr const char* ShiftNotStoredText =
    "Calibration shifted, but the synthesizer was not found: its EEPROM keeps the old value.";

constexpr const char* NotStoredText =
    "The crystal frequency found could not be stored in the synthesizer.";
constexpr const char* NotBackedUpText =
    "Nothing was erased: no backup of the EEPROM could be made. ";

std::array<std::string, 3> OutOfRangeWarnings(const CrystalEstimate& estimate) {
    char near[64];
    std::snprintf(near, sizeof near, "%5.2f MHz", estimate.decodedMHz);
    return {"Warning: found crystal not in 110...120MHz!",
            "Wrong factory startup frequency selected!",
            std::string("Startup frequency must be near ") + near};
}

constexpr const char* CalibratingText = "Calibrating…";

// The dialog while a calibration runs: it says so and its buttons are off,
// painted before the first transfer. However the calibration ends, the
// buttons come back and the status is left for its result.
class CalibrationShown {
public:
    CalibrationShown(ui::Window& window, ui::StatusBar& status, std::span<ui::Button* const> buttons)
        : status_(status) {
        for (ui::Button* button : buttons) {
            buttons_.emplace_back(button, button->enabled());
            button->setEnabled(false);
        }
        status_.setText(CalibratingText);
        window.repaint();
    }
    ~CalibrationShown() {
        status_.setText("");
        for (const auto& [button, wasEnabled] : buttons_) button->setEnabled(wasEnabled);
    }
    CalibrationShown(const CalibrationShown&) = delete;
    CalibrationShown& operator=(const CalibrationShown&) = delete;

private:
    ui::StatusBar& status_;
    std::vector<std::pair<ui::Button*, bool>> buttons_;  // and whether each was enabled
};

// Re-enables the dialog however the erase and reset end.
class DisabledWhileRunning {
public:
    explicit DisabledWhileRunning(ui::Window& window) : window_(window) {
        window_.setEnabled(false);
    }
    ~DisabledWhileRunning() { window_.setEnabled(true); }

private:
    ui::Window& window_;
};

// The crystal word and the mark that says it is calibrated.
constexpr int CrystalBytes = 5;

// Counts the bytes of a pass over the EEPROM that went through.
EepromProgress CountInto(int& count) {
    return [&count](int, bool transferred) { count += transferred ? 1 : 0; };
}

// Another sentence at the end of a status text.
std::string Joined(const std::string& text, const std::string& more) {
    if (more.empty()) return text;
    return text.empty() ? more : text + " " + more;
}

// An I2C address field: hexadecimal digits, a value within 32 bits.
bool ReadAddress(std::string_view text, std::uint64_t& value) {
    return TryReadHex(text, value) && value <= 0xFFFFFFFF;
}

// A TCP port: decimal digits, 0 to 65535.
bool ReadPort(const std::string& text, int& port) {
    if (text.empty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    port = std::stoi(text);
    return port <= 65535;
}

bool HasSerial(const SynthesizerOnBus& found) {
    return found.serial.text && !found.serial.text->empty();
}

// A serial number chooses a synthesizer only when no other attached one carries it.
bool ChosenBySerial(const SynthesizerOnBus& found, const std::vector<SynthesizerOnBus>& attached) {
    return HasSerial(found) &&
           std::count_if(attached.begin(), attached.end(), [&](const SynthesizerOnBus& other) {
               return other.serial.text == found.serial.text;
           }) == 1;
}

bool Names(const std::string& chosen, const SynthesizerOnBus& found) {
    return chosen == found.Position() || (HasSerial(found) && chosen == *found.serial.text);
}

}  // namespace

std::vector<SynthesizerChoice> SynthesizerChoices(const std::vector<SynthesizerOnBus>& attached,
                                                  const std::string& chosen) {
    std::vector<SynthesizerChoice> choices = {{"", FirstFoundText}};
    bool chosenAttached = chosen.empty();
    for (const SynthesizerOnBus& found : attached) {
        const std::string name = HasSerial(found) ? *found.serial.text : "no serial number";
        std::string device = ChosenBySerial(found, attached) ? name : found.Position();
        if (!chosenAttached && Names(chosen, found)) {
            device = chosen;
            chosenAttached = true;
        }
        choices.push_back({device, name + " (" + found.Position() + ")"});
    }
    if (!chosenAttached) choices.push_back({chosen, chosen + " (not attached)"});
    return choices;
}

SetupDialog::SetupDialog(ui::Dispatcher& d, SharedState& state, SetupLinks links)
    : FormSetUp(d, "FormSetUp", "Setup", 560, 540),
      Label1(d, "Label1", "i2c-address"),
      Edit1(d, "Edit1", "55"),
      Label2(d, "Label2", "hex  =  85 decimal"),
      Label3(d, "Label3", "frequency multiplier"),
      Edit2(d, "Edit2", "1"),
      Label4(d, "Label4", "frequency offset"),
      Edit3(d, "Edit3", "0"),
      Label17(d, "Label17", "MHz"),
      Label5(d, "Label5", "(  fout = f * multiplier + offset  )"),
      Label6(d, "Label6", "mouse-wheel user increment"),
      Edit5(d, "Edit5", "12500"),
      Label7(d, "Label7", "Hz"),
      Label8(d, "Label8", "Factory Startup Frequency"),
      Edit4(d, "Edit4", "56.32"),
      Label9(d, "Label9", "MHz"),
      Label10(d, "Label10", "FSK shift"),
      Edit6(d, "Edit6", "100"),
      Label11(d, "Label11", "Hz"),
      Label15(d, "Label15", "rig-control port (0 = off)"),
      Edit7(d, "Edit7", "0"),
      Label16(d, "Label16", "Synthesizer"),
      ComboDevice(d, "ComboDevice", {FirstFoundText}, 0),
      CheckBox1(d, "CheckBox1", "SI570 remembers last frequency after power-up", false),
      Button1(d, "Button1", "calibrate to factory startup frequency "),
      Label12(d, "Label12"),
      Label14(d, "Label14"),
      Label13(d, "Label13", "shift calibration by "),
      ComboPPM(d, "ComboPPM", {"+- 0.1 ppm", "+- 1 ppm", "+- 10 ppm", "+- 100 ppm", "+- 1000 ppm"},
               1),
      LabelHz(d, "LabelHz", "="),
      Button3(d, "Button3", "shift calibration down"),
      Button4(d, "Button4", "shift calibration up"),
      Button2(d, "Button2", "Erase EEPROM and reset AVR"),
      ButtonClose(d, "ButtonClose", "Close"),
      StatusBar1(d, "StatusBar1"),
      dispatcher_(d),
      state_(state),
      links_(std::move(links)) {
    Label12.setColor(ui::Red);
    Label14.setColor(ui::Red);
    Button3.setHint(ShiftHint);
    Button4.setHint(ShiftHint);
    Button2.setVisible(false);
    ButtonClose.setCancel(true);
    BindEvents();
}

void SetupDialog::BindEvents() {
    FormSetUp.onCloseQuery.add([this](bool& canClose) { FormCloseQuery(canClose); });
    FormSetUp.onClose.add([this] { FormClose(); });
    FormSetUp.onShow.add([this] { FormShow(); });
    FormSetUp.onActivate.add([this] { ComboPPMChange(); });
    for (const FieldCheck& entry : FieldChecks()) {
        const auto check = entry.check;
        entry.field->onChange.add([this, check] { (this->*check)(); });
        entry.field->onExit.add([this, check] { (this->*check)(); });
    }
    Edit1.onKeyPress.add([this](char& key) { Edit1KeyPress(key); });
    for (ui::Edit* field : {&Edit2, &Edit3, &Edit4, &Edit5})
        field->onKeyPress.add([this](char& key) { Edit2KeyPress(key); });
    Edit6.onKeyPress.add([this](char& key) { Edit6KeyPress(key); });
    Edit7.onKeyPress.add([this](char& key) { Edit7KeyPress(key); });

    // The setting mirrors the box, so that it is saved at exit as the box stands.
    CheckBox1.onClick.add([this] { state_.MemoryOn = CheckBox1.checked() ? 1 : 0; });
    CheckBox1.onClick.add([this] { CheckBox1Click(); });
    Button1.onClick.add([this] { Button1Click(); });
    Button2.onClick.add([this] { Button2Click(); });
    Button3.onClick.add([this] { Button3Click(); });
    Button4.onClick.add([this] { Button4Click(); });
    ButtonClose.onClick.add([this] { ButtonCloseClick(); });
    ComboPPM.onChange.add([this] { ComboPPMChange(); });
}

// --- fields ------------------------------------------------------------------

void SetupDialog::FormCreate() {
    Edit1.setText(HexText(state_.I2CAddress, 2));
    Edit2.setText(FormatNumber(state_.Multiplier));
    Edit3.setText(FormatNumber(state_.Offset));
    Edit4.setText(FormatNumber(state_.F_Startup));
    Edit5.setText(FormatNumber(state_.UserInc));
    Edit6.setText(FormatNumber(state_.FSKShift));
    Edit7.setText(std::to_string(state_.RigctlPort));
    CheckBox1.setChecked(state_.MemoryOn == 1);
}

void SetupDialog::ReportInputError(ui::Edit& field, const char* message) {
    StatusBar1.setText(message);
    InputError = true;
    dispatcher_.platform().beep();
    field.setFocus();
}

std::array<SetupDialog::FieldCheck, 7> SetupDialog::FieldChecks() {
    return {{{&Edit1, &SetupDialog::Edit1Change}, {&Edit2, &SetupDialog::Edit2Change},
             {&Edit3, &SetupDialog::Edit3Change}, {&Edit5, &SetupDialog::Edit5Change},
             {&Edit4, &SetupDialog::Edit4Change}, {&Edit6, &SetupDialog::Edit6Change},
             {&Edit7, &SetupDialog::Edit7Change}}};
}

void SetupDialog::Edit1Change() {
    StatusBar1.setText("");
    InputError = false;
    std::uint64_t value = 0;
    if (!ReadAddress(Edit1.text(), value)) {
        ReportInputError(Edit1, "Enter valid hexadecimal number!");
        return;
    }
    state_.I2CAddress = static_cast<std::uint8_t>(value);
    Label2.setCaption("hex  =  " + std::to_string(state_.I2CAddress) + " decimal");
}

void SetupDialog::CheckNumber(ui::Edit& field, double& setting) {
    StatusBar1.setText("");
    InputError = false;
    if (!TryReadNumber(field.text(), setting)) ReportInputError(field, "Enter valid number!");
}

void SetupDialog::Edit2Change() { CheckNumber(Edit2, state_.Multiplier); }
void SetupDialog::Edit3Change() { CheckNumber(Edit3, state_.Offset); }
void SetupDialog::Edit4Change() { CheckNumber(Edit4, state_.F_Startup); }
void SetupDialog::Edit5Change() { CheckNumber(Edit5, state_.UserInc); }
void SetupDialog::Edit6Change() { CheckNumber(Edit6, state_.FSKShift); }

void SetupDialog::Edit7Change() {
    StatusBar1.setText("");
    InputError = false;
    int port = 0;
    if (!ReadPort(Edit7.text(), port)) {
        ReportInputError(Edit7, "Enter a port number from 0 to 65535!");
        return;
    }
    state_.RigctlPort = port;
}

void SetupDialog::Edit1KeyPress(char& key) { key = KeyFilter(key, HexDigits); }
void SetupDialog::Edit2KeyPress(char& key) { key = KeyFilter(key, FloatText); }
void SetupDialog::Edit6KeyPress(char& key) { key = KeyFilter(key, FloatText); }
void SetupDialog::Edit7KeyPress(char& key) { key = KeyFilter(key, Digits); }

bool SetupDialog::Reads(const ui::Edit& field) const {
    std::uint64_t address = 0;
    double number = 0;
    int port = 0;
    if (&field == &Edit1) return ReadAddress(field.text(), address);
    if (&field == &Edit7) return ReadPort(field.text(), port);
    return TryReadNumber(field.text(), number);
}

// One flag serves every field, so each is looked at again: a field that
// still shows text that was never stored keeps the dialog open.
void SetupDialog::FormCloseQuery(bool& canClose) {
    for (const auto& [field, check] : FieldChecks()) {
        if (InputError) break;
        if (!Reads(*field)) (this->*check)();
    }
    canClose = !InputError;
}

// As the title bar's close: the fields are checked first.
void SetupDialog::ButtonCloseClick() { FormSetUp.close(); }

void SetupDialog::FormClose() {
    if (!deviceChoices_.empty()) state_.Device = deviceChoices_.at(ComboDevice.itemIndex()).device;
    links_.resendFrequency();
}

void SetupDialog::FormShow() {
    // Shown again while open, the list keeps the operator's pick, not yet taken.
    const std::string chosen =
        deviceChoices_.empty() ? state_.Device : deviceChoices_.at(ComboDevice.itemIndex()).device;
    deviceChoices_ = SynthesizerChoices(ListSynthesizersOnBus(), chosen);
    std::vector<std::string> texts;
    int index = 0;
    for (const SynthesizerChoice& choice : deviceChoices_) {
        if (choice.device == chosen) index = static_cast<int>(texts.size());
        texts.push_back(choice.text);
    }
    ComboDevice.setItems(std::move(texts), index);
}

// --- startup mode ------------------------------------------------------------

void SetupDialog::SetCheckBoxQuietly(bool checked) {
    checkBoxGuard_ = true;
    CheckBox1.setChecked(checked);
    checkBoxGuard_ = false;
}

StartupModeResult SetupDialog::TellStartupMode(bool boxBefore) {
    bool found = false;
    try {
        found = SetStartupMode(state_, CheckBox1.checked());
    } catch (...) {
        SetCheckBoxQuietly(boxBefore);
        throw;
    }
    if (found) return StartupModeResult::Told;
    SetCheckBoxQuietly(boxBefore);
    return StartupModeResult::DeviceNotFound;
}

StartupModeResult SetupDialog::SetStartupMemory(bool rememberLast) {
    const bool boxBefore = CheckBox1.checked();
    SetCheckBoxQuietly(rememberLast);
    return TellStartupMode(boxBefore);
}

void SetupDialog::CheckBox1Click() {
    if (checkBoxGuard_) return;
    // The operator has just changed the box.
    if (TellStartupMode(!CheckBox1.checked()) == StartupModeResult::DeviceNotFound)
        ThrowDeviceNotFound();
}

void SetupDialog::ThrowDeviceNotFound() const {
    throw AppError(DeviceMissingMessage(state_));
}

// --- erase, reset and calibration --------------------------------------------

void SetupDialog::Button2Click() {
    StatusBar1.setText("");
    switch (EraseAndReset()) {
    case ResetOutcome::Back:
        StatusBar1.setText("EEPROM erased and AVR reset.");
        return;
    case ResetOutcome::DidNotComeBack:
        StatusBar1.setText(DidNotComeBackText);
        return;
    case ResetOutcome::DeviceNotFound:
        ThrowDeviceNotFound();
    }
}

ResetOutcome SetupDialog::EraseAndReset() {
    const ResetOutcome outcome = [this] {
        DisabledWhileRunning disabled(FormSetUp);
        return EraseEeprom(state_) ? ResetAndWaitOnline() : ResetOutcome::DeviceNotFound;
    }();
    if (outcome == ResetOutcome::DeviceNotFound) return outcome;
    // The EEPROM no longer holds the startup mode.
    SetCheckBoxQuietly(false);
    if (outcome == ResetOutcome::Back) links_.resendFrequency();
    return outcome;
}

ResetOutcome SetupDialog::ResetAndWaitOnline() {
    if (!ResetDevice(state_)) return ResetOutcome::DeviceNotFound;
    dispatcher_.platform().sleepMs(500);
    return WaitOnline() ? ResetOutcome::Back : ResetOutcome::DidNotComeBack;
}

bool SetupDialog::WaitOnline() {
    ui::Platform& platform = dispatcher_.platform();
    const long long start = platform.monotonicMs();
    for (;;) {
        if (links_.pollOnline()) return true;
        if (platform.monotonicMs() - start >= ResetWaitBoundMs) return false;
    }
}

void SetupDialog::Button1Click() {
    const CalibrationResult result = [this] {
        CalibrationShown running(FormSetUp, StatusBar1, Buttons());
        return Calibrate(state_.F_Startup);
    }();
    ShowCalibration(result);
}

std::array<ui::Button*, 5> SetupDialog::Buttons() {
    return {&Button1, &Button2, &Button3, &Button4, &ButtonClose};
}

CalibrationResult SetupDialog::Calibrate(double factoryStartupMHz, CalibrationOptions options) {
    // Found over such a startup frequency, no crystal could be right.
    const bool usable = std::isfinite(factoryStartupMHz) && factoryStartupMHz > 0;
    const CalibrationResult result = usable ? CalibrateKeepingCopy(factoryStartupMHz, options)
                                            : CalibrationResult{CalibrationOutcome::InvalidStartup};
    ResendAfterCalibration(result);
    return result;
}

CalibrationResult SetupDialog::CalibrateKeepingCopy(double factoryStartupMHz,
                                                   CalibrationOptions options) {
    EepromCopy saved{};
    int read = 0;
    if (!ReadEeprom(state_, saved, CountInto(read))) return {CalibrationOutcome::DeviceNotFound};
    CalibrationResult result{CalibrationOutcome::NotBackedUp};
    if (read != EepromSize)
        result.error = "Only " + std::to_string(read) + " of 512 bytes could be read.";
    if (result.error.empty() && options.backup) {
        const BackupResult backup = SaveBackup(BackupFolder(), "eeprom", saved);
        result.backupPath = backup.path;
        result.error = backup.error;
    }
    if (!result.error.empty()) return result;

    const double fcrystBefore = state_.fcryst;
    const bool boxBefore = CheckBox1.checked();
    const std::string backupPath = result.backupPath;
    try {
        result = EraseAndEstimate(factoryStartupMHz);
    } catch (const AppError& error) {
        result = {CalibrationOutcome::Error};
        result.error = error.what();
    }
    result.backupPath = backupPath;
    if (result.outcome != CalibrationOutcome::Calibrated) {
        result.restore = Restore(saved);
        state_.fcryst = fcrystBefore;
        if (result.restore == RestoreOutcome::Restored) SetCheckBoxQuietly(boxBefore);
    }
    return result;
}

CalibrationResult SetupDialog::EraseAndEstimate(double factoryStartupMHz) {
    switch (EraseAndReset()) {
    case ResetOutcome::Back:
        break;
    case ResetOutcome::DeviceNotFound:
        return {CalibrationOutcome::DeviceNotFound};
    case ResetOutcome::DidNotComeBack:
        return {CalibrationOutcome::DidNotComeBack};
    }
    // The box as the erase left it, given back once the registers are read.
    const bool remembered = CheckBox1.checked();
    if (SetStartupMemory(false) == StartupModeResult::DeviceNotFound)
        return {CalibrationOutcome::DeviceNotFound};
    SetFrequency(state_, 0);  // the SI570 recalls its factory registers
    CrystalEstimate estimate{};
    int received = 0;
    if (!EstimateCrystal(state_, factoryStartupMHz, estimate, received))
        return {CalibrationOutcome::DeviceNotFound};
    // Part of the registers gives a crystal that may even look right.
    if (received != static_cast<int>(RegisterImage{}.size())) {
        CalibrationResult failed{CalibrationOutcome::Error};
        failed.error = "The SI570's registers could not be read: only " +
                       std::to_string(received) + " of 6 bytes came.";
        return failed;
    }

    // A NaN or infinite estimate is out of range too.
    const bool inRange = InCrystalRange(estimate.crystalMHz);
    if (inRange) state_.fcryst = estimate.crystalMHz;
    if (SetStartupMemory(remembered) == StartupModeResult::DeviceNotFound)
        return {CalibrationOutcome::DeviceNotFound, estimate};
    if (!inRange) return {CalibrationOutcome::OutOfRange, estimate};
    int stored = 0;
    if (!WriteCrystalCalibration(state_, CrystalWord(state_.fcryst), CountInto(stored)))
        return {CalibrationOutcome::DeviceNotFound, estimate};
    if (stored != CrystalBytes) return {CalibrationOutcome::NotStored, estimate};
    return {CalibrationOutcome::Calibrated, estimate, true};
}

RestoreOutcome SetupDialog::Restore(const EepromCopy& saved) {
    DisabledWhileRunning disabled(FormSetUp);
    try {
        // After a reset that took too long, the device may come back yet.
        if (!WaitOnline()) return RestoreOutcome::DeviceNotFound;
        int written = 0;
        if (!WriteEeprom(state_, saved, CountInto(written))) return RestoreOutcome::DeviceNotFound;
        if (written != EepromSize) return RestoreOutcome::Incomplete;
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

void SetupDialog::ResendAfterCalibration(const CalibrationResult& result) {
    if (result.outcome == CalibrationOutcome::Calibrated) {
        links_.resendFrequency();
        return;
    }
    try {
        links_.resendFrequency();
    } catch (const AppError&) {
        // The result already says why the device is missing.
    }
}

void SetupDialog::ShowCalibration(const CalibrationResult& result) {
    if (result.estimate) ShowEstimate(*result.estimate);
    switch (result.outcome) {
    case CalibrationOutcome::Calibrated:
        Label12.setCaption("");
        Label14.setCaption("");
        break;
    case CalibrationOutcome::InvalidStartup:
        StatusBar1.setText(InvalidStartupText);
        break;
    case CalibrationOutcome::NotBackedUp:
        StatusBar1.setText(NotBackedUpText + result.error);
        break;
    case CalibrationOutcome::DidNotComeBack:
        StatusBar1.setText(DidNotComeBackText);
        break;
    case CalibrationOutcome::NotStored:
        StatusBar1.setText(Joined(StatusBar1.text(), NotStoredText));
        break;
    case CalibrationOutcome::OutOfRange:
    case CalibrationOutcome::DeviceNotFound:
    case CalibrationOutcome::Error:
        break;
    }
    StatusBar1.setText(Joined(StatusBar1.text(), result.RestoreText()));
    if (result.outcome != CalibrationOutcome::NotBackedUp && !result.backupPath.empty())
        StatusBar1.setText(Joined(StatusBar1.text(), "Backup: " + result.backupPath));
    if (result.outcome == CalibrationOutcome::Error) throw AppError(result.error);
    if (result.outcome == CalibrationOutcome::DeviceNotFound) ThrowDeviceNotFound();
}

void SetupDialog::ShowEstimate(const CrystalEstimate& estimate) {
    if (InCrystalRange(estimate.crystalMHz)) {
        StatusBar1.setText(CrystalText(estimate));
        return;
    }
    const auto warnings = OutOfRangeWarnings(estimate);
    StatusBar1.setText(warnings[0]);
    Label12.setCaption(warnings[1]);
    Label14.setCaption(warnings[2]);
}

std::string CrystalText(const CrystalEstimate& estimate) {
    return "crystal frequency = " + FormatNumber(estimate.crystalMHz) + " MHz";
}

std::string CalibrationResult::LostText() const {
    return backupPath.empty() ? " The previous calibration is lost."
                              : " The previous calibration is lost until the backup is written back.";
}

std::string CalibrationResult::RestoreText() const {
    switch (restore) {
    case RestoreOutcome::NotNeeded:
        return "";
    case RestoreOutcome::Restored:
        return RestoredText;
    case RestoreOutcome::DeviceNotFound:
        return "The EEPROM could not be restored: the synthesizer was not found." + LostText();
    case RestoreOutcome::Incomplete:
        return "The EEPROM could not be restored: not every byte was written." + LostText();
    case RestoreOutcome::DidNotComeBack:
        return "The EEPROM was restored, but the synthesizer did not come back after its reset.";
    }
    return "";
}

std::vector<std::string> CalibrationResult::Warnings() const {
    if (outcome != CalibrationOutcome::OutOfRange || !estimate) return {};
    const auto warnings = OutOfRangeWarnings(*estimate);
    return {warnings.begin(), warnings.end()};
}

// --- calibration shift -------------------------------------------------------

ShiftResult SetupDialog::ShiftCalibration(double factor) {
    state_.fcryst *= factor;
    const bool written = WriteCrystalCalibration(state_, CrystalWord(state_.fcryst));
    links_.resendFrequency();
    return {state_.fcryst, written};
}

void SetupDialog::Shift(double factor) {
    StatusBar1.setText("");
    const ShiftResult shifted = ShiftCalibration(factor);
    StatusBar1.setText(shifted.written ? ShiftedText : ShiftNotStoredText);
}

void SetupDialog::Button3Click() { Shift(PPMFactor.at(ComboPPM.itemIndex())); }
void SetupDialog::Button4Click() { Shift(PPMFactor.at(ComboPPM.itemIndex() + 5)); }

void SetupDialog::ComboPPMChange() { UpdatePPMLabel(); }

void SetupDialog::UpdatePPMLabel() {
    const double factor = PPMFactor.at(ComboPPM.itemIndex());
    const double tenths = std::nearbyint((factor - 1) * state_.Frequency * 10);
    LabelHz.setCaption("= +-" + FormatNumber(tenths / 10) + " Hz");
}
