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
    : window(d, "window", "Setup", 560, 540),
      i2cAddressLabel(d, "i2cAddressLabel", "i2c-address"),
      i2cAddressField(d, "i2cAddressField", "55"),
      i2cAddressDecimalLabel(d, "i2cAddressDecimalLabel", "hex  =  85 decimal"),
      multiplierLabel(d, "multiplierLabel", "frequency multiplier"),
      multiplierField(d, "multiplierField", "1"),
      offsetLabel(d, "offsetLabel", "frequency offset"),
      offsetField(d, "offsetField", "0"),
      offsetUnitLabel(d, "offsetUnitLabel", "MHz"),
      formulaLabel(d, "formulaLabel", "(  fout = f * multiplier + offset  )"),
      userIncrementLabel(d, "userIncrementLabel", "mouse-wheel user increment"),
      userIncrementField(d, "userIncrementField", "12500"),
      userIncrementUnitLabel(d, "userIncrementUnitLabel", "Hz"),
      factoryStartupLabel(d, "factoryStartupLabel", "Factory Startup Frequency"),
      factoryStartupField(d, "factoryStartupField", "56.32"),
      factoryStartupUnitLabel(d, "factoryStartupUnitLabel", "MHz"),
      fskShiftLabel(d, "fskShiftLabel", "FSK shift"),
      fskShiftField(d, "fskShiftField", "100"),
      fskShiftUnitLabel(d, "fskShiftUnitLabel", "Hz"),
      rigControlPortLabel(d, "rigControlPortLabel", "rig-control port (0 = off)"),
      rigControlPortField(d, "rigControlPortField", "0"),
      synthesizerLabel(d, "synthesizerLabel", "Synthesizer"),
      synthesizerBox(d, "synthesizerBox", {FirstFoundText}, 0),
      startupMemoryCheckBox(d, "startupMemoryCheckBox",
                            "SI570 remembers last frequency after power-up", false),
      calibrateButton(d, "calibrateButton", "calibrate to factory startup frequency "),
      wrongStartupLabel(d, "wrongStartupLabel"),
      startupNearLabel(d, "startupNearLabel"),
      shiftLabel(d, "shiftLabel", "shift calibration by "),
      shiftBox(d, "shiftBox", {"+- 0.1 ppm", "+- 1 ppm", "+- 10 ppm", "+- 100 ppm", "+- 1000 ppm"},
               1),
      shiftHzLabel(d, "shiftHzLabel", "="),
      shiftDownButton(d, "shiftDownButton", "shift calibration down"),
      shiftUpButton(d, "shiftUpButton", "shift calibration up"),
      eraseButton(d, "eraseButton", "Erase EEPROM and reset AVR"),
      closeButton(d, "closeButton", "Close"),
      statusBar(d, "statusBar"),
      dispatcher_(d),
      state_(state),
      links_(std::move(links)) {
    wrongStartupLabel.setColor(ui::Red);
    startupNearLabel.setColor(ui::Red);
    shiftDownButton.setHint(ShiftHint);
    shiftUpButton.setHint(ShiftHint);
    eraseButton.setVisible(false);
    closeButton.setCancel(true);
    BindEvents();
}

void SetupDialog::BindEvents() {
    window.onCloseQuery.add([this](bool& canClose) { OnCloseQuery(canClose); });
    window.onClose.add([this] { OnClose(); });
    window.onShow.add([this] { OnShow(); });
    window.onActivate.add([this] { OnShiftChanged(); });
    for (const FieldCheck& entry : FieldChecks()) {
        const auto check = entry.check;
        entry.field->onChange.add([this, check] { (this->*check)(); });
        entry.field->onExit.add([this, check] { (this->*check)(); });
    }
    i2cAddressField.onKeyPress.add([this](char& key) { OnI2cAddressKeyPress(key); });
    for (ui::Edit* field :
         {&multiplierField, &offsetField, &factoryStartupField, &userIncrementField})
        field->onKeyPress.add([this](char& key) { OnMultiplierKeyPress(key); });
    fskShiftField.onKeyPress.add([this](char& key) { OnFskShiftKeyPress(key); });
    rigControlPortField.onKeyPress.add([this](char& key) { OnRigControlPortKeyPress(key); });

    // The setting mirrors the box, so that it is saved at exit as the box stands.
    startupMemoryCheckBox.onClick.add(
        [this] { state_.startupMemory = startupMemoryCheckBox.checked() ? 1 : 0; });
    startupMemoryCheckBox.onClick.add([this] { OnStartupMemoryClicked(); });
    calibrateButton.onClick.add([this] { OnCalibrateClicked(); });
    eraseButton.onClick.add([this] { OnEraseClicked(); });
    shiftDownButton.onClick.add([this] { OnShiftDownClicked(); });
    shiftUpButton.onClick.add([this] { OnShiftUpClicked(); });
    closeButton.onClick.add([this] { OnCloseClicked(); });
    shiftBox.onChange.add([this] { OnShiftChanged(); });
}

// --- fields ------------------------------------------------------------------

void SetupDialog::OnCreate() {
    i2cAddressField.setText(HexText(state_.i2cAddress, 2));
    multiplierField.setText(FormatNumber(state_.multiplier));
    offsetField.setText(FormatNumber(state_.offsetMHz));
    factoryStartupField.setText(FormatNumber(state_.factoryStartupMHz));
    userIncrementField.setText(FormatNumber(state_.userIncrement));
    fskShiftField.setText(FormatNumber(state_.fskShift));
    rigControlPortField.setText(std::to_string(state_.rigControlPort));
    startupMemoryCheckBox.setChecked(state_.startupMemory == 1);
}

void SetupDialog::ReportInputError(ui::Edit& field, const char* message) {
    statusBar.setText(message);
    inputError = true;
    dispatcher_.platform().beep();
    field.setFocus();
}

std::array<SetupDialog::FieldCheck, 7> SetupDialog::FieldChecks() {
    return {{{&i2cAddressField, &SetupDialog::OnI2cAddressChanged},
             {&multiplierField, &SetupDialog::OnMultiplierChanged},
             {&offsetField, &SetupDialog::OnOffsetChanged},
             {&userIncrementField, &SetupDialog::OnUserIncrementChanged},
             {&factoryStartupField, &SetupDialog::OnFactoryStartupChanged},
             {&fskShiftField, &SetupDialog::OnFskShiftChanged},
             {&rigControlPortField, &SetupDialog::OnRigControlPortChanged}}};
}

void SetupDialog::OnI2cAddressChanged() {
    statusBar.setText("");
    inputError = false;
    std::uint64_t value = 0;
    if (!ReadAddress(i2cAddressField.text(), value)) {
        ReportInputError(i2cAddressField, "Enter valid hexadecimal number!");
        return;
    }
    state_.i2cAddress = static_cast<std::uint8_t>(value);
    i2cAddressDecimalLabel.setCaption("hex  =  " + std::to_string(state_.i2cAddress) + " decimal");
}

void SetupDialog::CheckNumber(ui::Edit& field, double& setting) {
    statusBar.setText("");
    inputError = false;
    if (!TryReadNumber(field.text(), setting)) ReportInputError(field, "Enter valid number!");
}

void SetupDialog::OnMultiplierChanged() { CheckNumber(multiplierField, state_.multiplier); }
void SetupDialog::OnOffsetChanged() { CheckNumber(offsetField, state_.offsetMHz); }
void SetupDialog::OnFactoryStartupChanged() {
    CheckNumber(factoryStartupField, state_.factoryStartupMHz);
}
void SetupDialog::OnUserIncrementChanged() {
    CheckNumber(userIncrementField, state_.userIncrement);
}
void SetupDialog::OnFskShiftChanged() { CheckNumber(fskShiftField, state_.fskShift); }

void SetupDialog::OnRigControlPortChanged() {
    statusBar.setText("");
    inputError = false;
    int port = 0;
    if (!ReadPort(rigControlPortField.text(), port)) {
        ReportInputError(rigControlPortField, "Enter a port number from 0 to 65535!");
        return;
    }
    state_.rigControlPort = port;
}

void SetupDialog::OnI2cAddressKeyPress(char& key) { key = KeyFilter(key, HexDigits); }
void SetupDialog::OnMultiplierKeyPress(char& key) { key = KeyFilter(key, FloatText); }
void SetupDialog::OnFskShiftKeyPress(char& key) { key = KeyFilter(key, FloatText); }
void SetupDialog::OnRigControlPortKeyPress(char& key) { key = KeyFilter(key, Digits); }

bool SetupDialog::Reads(const ui::Edit& field) const {
    std::uint64_t address = 0;
    double number = 0;
    int port = 0;
    if (&field == &i2cAddressField) return ReadAddress(field.text(), address);
    if (&field == &rigControlPortField) return ReadPort(field.text(), port);
    return TryReadNumber(field.text(), number);
}

// One flag serves every field, so each is looked at again: a field that
// still shows text that was never stored keeps the dialog open.
void SetupDialog::OnCloseQuery(bool& canClose) {
    for (const auto& [field, check] : FieldChecks()) {
        if (inputError) break;
        if (!Reads(*field)) (this->*check)();
    }
    canClose = !inputError;
}

// As the title bar's close: the fields are checked first.
void SetupDialog::OnCloseClicked() { window.close(); }

void SetupDialog::OnClose() {
    if (!deviceChoices_.empty())
        state_.device = deviceChoices_.at(synthesizerBox.itemIndex()).device;
    links_.resendFrequency();
}

void SetupDialog::OnShow() {
    // Shown again while open, the list keeps the operator's pick, not yet taken.
    const std::string chosen = deviceChoices_.empty()
                                   ? state_.device
                                   : deviceChoices_.at(synthesizerBox.itemIndex()).device;
    deviceChoices_ = SynthesizerChoices(ListSynthesizersOnBus(), chosen);
    std::vector<std::string> texts;
    int index = 0;
    for (const SynthesizerChoice& choice : deviceChoices_) {
        if (choice.device == chosen) index = static_cast<int>(texts.size());
        texts.push_back(choice.text);
    }
    synthesizerBox.setItems(std::move(texts), index);
}

// --- startup mode ------------------------------------------------------------

void SetupDialog::SetStartupMemoryQuietly(bool checked) {
    startupMemoryGuard_ = true;
    startupMemoryCheckBox.setChecked(checked);
    startupMemoryGuard_ = false;
}

StartupModeResult SetupDialog::TellStartupMode(bool boxBefore) {
    bool found = false;
    try {
        found = SetStartupMode(state_, startupMemoryCheckBox.checked());
    } catch (...) {
        SetStartupMemoryQuietly(boxBefore);
        throw;
    }
    if (found) return StartupModeResult::Told;
    SetStartupMemoryQuietly(boxBefore);
    return StartupModeResult::DeviceNotFound;
}

StartupModeResult SetupDialog::SetStartupMemory(bool rememberLast) {
    const bool boxBefore = startupMemoryCheckBox.checked();
    SetStartupMemoryQuietly(rememberLast);
    return TellStartupMode(boxBefore);
}

void SetupDialog::OnStartupMemoryClicked() {
    if (startupMemoryGuard_) return;
    // The operator has just changed the box.
    if (TellStartupMode(!startupMemoryCheckBox.checked()) == StartupModeResult::DeviceNotFound)
        ThrowDeviceNotFound();
}

void SetupDialog::ThrowDeviceNotFound() const {
    throw AppError(DeviceMissingMessage(state_));
}

// --- erase, reset and calibration --------------------------------------------

void SetupDialog::OnEraseClicked() {
    statusBar.setText("");
    switch (EraseAndReset()) {
    case ResetOutcome::Back:
        statusBar.setText("EEPROM erased and AVR reset.");
        return;
    case ResetOutcome::DidNotComeBack:
        statusBar.setText(DidNotComeBackText);
        return;
    case ResetOutcome::DeviceNotFound:
        ThrowDeviceNotFound();
    }
}

ResetOutcome SetupDialog::EraseAndReset() {
    const ResetOutcome outcome = [this] {
        DisabledWhileRunning disabled(window);
        return EraseEeprom(state_) ? ResetAndWaitOnline() : ResetOutcome::DeviceNotFound;
    }();
    if (outcome == ResetOutcome::DeviceNotFound) return outcome;
    // The EEPROM no longer holds the startup mode.
    SetStartupMemoryQuietly(false);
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
    const long long start = platform.nowMs();
    for (;;) {
        if (links_.pollOnline()) return true;
        if (platform.nowMs() - start >= ResetWaitBoundMs) return false;
    }
}

void SetupDialog::OnCalibrateClicked() {
    const CalibrationResult result = [this] {
        CalibrationShown running(window, statusBar, Buttons());
        return Calibrate(state_.factoryStartupMHz);
    }();
    ShowCalibration(result);
}

std::array<ui::Button*, 5> SetupDialog::Buttons() {
    return {&calibrateButton, &eraseButton, &shiftDownButton, &shiftUpButton, &closeButton};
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

    const double fcrystBefore = state_.crystalMHz;
    const bool boxBefore = startupMemoryCheckBox.checked();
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
        state_.crystalMHz = fcrystBefore;
        if (result.restore == RestoreOutcome::Restored) SetStartupMemoryQuietly(boxBefore);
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
    const bool remembered = startupMemoryCheckBox.checked();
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
    if (inRange) state_.crystalMHz = estimate.crystalMHz;
    if (SetStartupMemory(remembered) == StartupModeResult::DeviceNotFound)
        return {CalibrationOutcome::DeviceNotFound, estimate};
    if (!inRange) return {CalibrationOutcome::OutOfRange, estimate};
    int stored = 0;
    if (!WriteCrystalCalibration(state_, CrystalWord(state_.crystalMHz), CountInto(stored)))
        return {CalibrationOutcome::DeviceNotFound, estimate};
    if (stored != CrystalBytes) return {CalibrationOutcome::NotStored, estimate};
    return {CalibrationOutcome::Calibrated, estimate, true};
}

RestoreOutcome SetupDialog::Restore(const EepromCopy& saved) {
    DisabledWhileRunning disabled(window);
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
        wrongStartupLabel.setCaption("");
        startupNearLabel.setCaption("");
        break;
    case CalibrationOutcome::InvalidStartup:
        statusBar.setText(InvalidStartupText);
        break;
    case CalibrationOutcome::NotBackedUp:
        statusBar.setText(NotBackedUpText + result.error);
        break;
    case CalibrationOutcome::DidNotComeBack:
        statusBar.setText(DidNotComeBackText);
        break;
    case CalibrationOutcome::NotStored:
        statusBar.setText(Joined(statusBar.text(), NotStoredText));
        break;
    case CalibrationOutcome::OutOfRange:
    case CalibrationOutcome::DeviceNotFound:
    case CalibrationOutcome::Error:
        break;
    }
    statusBar.setText(Joined(statusBar.text(), result.RestoreText()));
    if (result.outcome != CalibrationOutcome::NotBackedUp && !result.backupPath.empty())
        statusBar.setText(Joined(statusBar.text(), "Backup: " + result.backupPath));
    if (result.outcome == CalibrationOutcome::Error) throw AppError(result.error);
    if (result.outcome == CalibrationOutcome::DeviceNotFound) ThrowDeviceNotFound();
}

void SetupDialog::ShowEstimate(const CrystalEstimate& estimate) {
    if (InCrystalRange(estimate.crystalMHz)) {
        statusBar.setText(CrystalText(estimate));
        return;
    }
    const auto warnings = OutOfRangeWarnings(estimate);
    statusBar.setText(warnings[0]);
    wrongStartupLabel.setCaption(warnings[1]);
    startupNearLabel.setCaption(warnings[2]);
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
    state_.crystalMHz *= factor;
    const bool written = WriteCrystalCalibration(state_, CrystalWord(state_.crystalMHz));
    links_.resendFrequency();
    return {state_.crystalMHz, written};
}

void SetupDialog::Shift(double factor) {
    statusBar.setText("");
    const ShiftResult shifted = ShiftCalibration(factor);
    statusBar.setText(shifted.written ? ShiftedText : ShiftNotStoredText);
}

void SetupDialog::OnShiftDownClicked() { Shift(PPMFactor.at(shiftBox.itemIndex())); }
void SetupDialog::OnShiftUpClicked() { Shift(PPMFactor.at(shiftBox.itemIndex() + 5)); }

void SetupDialog::OnShiftChanged() { ShowShiftInHz(); }

void SetupDialog::ShowShiftInHz() {
    const double factor = PPMFactor.at(shiftBox.itemIndex());
    const double tenths = std::nearbyint((factor - 1) * state_.frequency * 10);
    shiftHzLabel.setCaption("= +-" + FormatNumber(tenths / 10) + " Hz");
}
