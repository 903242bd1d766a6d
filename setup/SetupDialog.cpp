/*
 * Shows the settings for editing, checks what is typed, and runs the calibration, erase and
 * startup-mode actions on the synthesizer. FieldChecks() is the table behind the fields: Refusal()
 * judges a text, Check() shows the verdict, and Take() writes a checked value into the shared
 * state. OK checks the whole table before it takes anything, but an action button first takes the
 * fields it depends on, so some values reach the state before OK. OnShow() therefore remembers
 * those values and OnClose() puts them back unless OK was pressed. Results of an action are shown
 * only after its guard objects have re-enabled the window.
 */
#include "setup/SetupDialog.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <span>
#include <utility>

#include "common/AppError.h"
#include "common/EscapedText.h"
#include "common/KeyFilter.h"
#include "common/NumberText.h"
#include "devicelink/DeviceCommands.h"
#include "synthesizer/Settings.h"
#include "synthesizer/SettingsReaders.h"

namespace {

constexpr const char* ShiftHint = "Note: delay of 2 seconds due to AVR reset if set by value!";

constexpr const char* CalibratingText = "Calibrating…";

// The dialog while a calibration runs: it says so and its buttons are off,
// painted before the first transfer. However the calibration ends, the
// buttons come back and the status is left for its result.
class CalibrationShown {
public:
    CalibrationShown(ui::Window& window, ui::StatusBar& status, std::span<ui::Button* const> buttons)
        : status_(status) {
        for (ui::Button* button : buttons) {
            // The state is noted before the button goes off, so one that was already disabled,
            // such as calibrate while offline, is not switched on at the end.
            buttons_.emplace_back(button, button->enabled());
            button->setEnabled(false);
        }
        status_.setText(CalibratingText);
        window.repaint();
    }
    // Clearing the status matters to ShowCalibration(), which runs afterwards and appends to
    // whatever the bar holds: without it the result would follow "Calibrating…".
    ~CalibrationShown() {
        status_.setText("");
        for (const auto& [button, wasEnabled] : buttons_) button->setEnabled(wasEnabled);
    }
    // A copy would restore the buttons and clear the status a second time, perhaps over the
    // result.
    CalibrationShown(const CalibrationShown&) = delete;
    CalibrationShown& operator=(const CalibrationShown&) = delete;

private:
    ui::StatusBar& status_;
    // The buttons are borrowed from the dialog, which must outlive this object.
    std::vector<std::pair<ui::Button*, bool>> buttons_;  // and whether each was enabled
};

// Re-enables the dialog however the erase, reset or restore end.
class DisabledWhileRunning {
public:
    explicit DisabledWhileRunning(ui::Window& window) : window_(window) {
        window_.setEnabled(false);
    }
    // Enables the window whatever its state was before, so nested use would enable it as soon as
    // the inner object ends.
    ~DisabledWhileRunning() { window_.setEnabled(true); }

private:
    ui::Window& window_;
};

// Another sentence at the end of a status text.
std::string Joined(const std::string& text, const std::string& more) {
    // An empty part adds no blank: "" and "b" give "b", "a" and "" give "a", and only "a" and "b"
    // give "a b".
    if (more.empty()) return text;
    return text.empty() ? more : text + " " + more;
}

// Why the setting kept in `field` cannot use `value`, as its rule says it
// in a sentence ("The multiplier must be above 0!"); none when it can.
std::optional<std::string> RuleRefusal(const SettingField& field, double value) {
    const Setting& setting = SettingOf(field);
    // A setting without a `usable` function has no rule, so every number passes.
    if (!setting.usable || setting.usable(value)) return std::nullopt;
    std::string sentence = setting.rule;
    // toupper() is undefined for negative values other than EOF, which a plain char can hold,
    // hence the cast to unsigned char first.
    sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
    return sentence + "!";
}

// An I2C address field: hexadecimal digits, an address the settings file
// takes too.
std::optional<std::string> AddressRefusal(std::string_view text, std::uint64_t& value) {
    // The limit keeps the value within 32 bits, which a double holds exactly, so the rule below
    // judges the very number that was typed.
    if (!TryReadHex(text, value) || value > 0xFFFFFFFF)
        return "Enter the I2C address as a hexadecimal number!";
    return RuleRefusal(&SharedState::i2cAddress, static_cast<double>(value));
}

// A TCP port: decimal digits, in the range the setting's rule allows.
bool ReadPort(const std::string& text, int& port) {
    double value = 0;
    // `port` is written only after both tests pass, so a caller may hand in the live setting and
    // keep its old value on failure.
    if (!ReadDecimalText(text, value) || RuleRefusal(&SharedState::rigControlPort, value))
        return false;
    port = static_cast<int>(value);
    return true;
}

// Why `text` is no value the setting kept in `member` can use; none when it
// is one, which `value` then holds.
std::optional<std::string> NumberRefusal(const std::string& text, const char* name,
                                         double SharedState::*member, double& value) {
    if (!TryReadNumber(text, value)) return std::string("Enter the ") + name + " as a number!";
    // By now `value` holds the number even if the rule refuses it, so a caller that only wants a
    // verdict must pass a local and not the setting.
    return RuleRefusal(member, value);
}

// A measured frequency: any number the field's keys make; the calibration
// says what it cannot use.
double MeasuredMHz(const ui::Edit& field) {
    double value = 0;
    // Text that cannot be read becomes 0 and still goes to the calibration, so this field never
    // blocks the click by itself.
    return TryReadNumber(field.text(), value) ? value : 0;
}

constexpr const char* OfflineHint = "The synthesizer is offline: connect it to calibrate.";

bool HasSerial(const SynthesizerOnBus& found) {
    // An empty serial number counts as none, because it could not tell one device from another.
    return found.serial.text && !found.serial.text->empty();
}

bool Names(const std::string& chosen, const SynthesizerOnBus& found) {
    // A kept choice may be a position, a port or a serial number, so all three are compared. An
    // unknown port is left out, or an empty choice would match it.
    return chosen == found.Position() || (!found.port.empty() && chosen == found.port) ||
           (HasSerial(found) && chosen == *found.serial.text);
}

// "(002/003, port 2-1.3)", or "(002/003)" where the port is unknown.
std::string WhereText(const SynthesizerOnBus& found) {
    const std::string port = found.port.empty() ? "" : ", port " + EscapedText(found.port);
    return " (" + found.Position() + port + ")";
}

}  // namespace

// The result is never empty: the first entry, with an empty device, stands for whichever
// synthesizer is found first. A chosen device that is not among the attached ones gets an entry of
// its own at the end, so opening the dialog and pressing OK does not lose the choice.
std::vector<SynthesizerChoice> SynthesizerChoices(const std::vector<SynthesizerOnBus>& attached,
                                                  const std::string& chosen) {
    std::vector<SynthesizerChoice> choices = {{"", FirstFoundText}};
    // An empty choice is already covered by the first entry, so no device is searched for and no
    // "not attached" entry is added.
    bool chosenAttached = chosen.empty();
    for (const SynthesizerOnBus& found : attached) {
        const std::string name =
            HasSerial(found) ? EscapedText(*found.serial.text) : "no serial number";
        // What finds it after a reset or a re-plug; its position, which does not, for one run.
        std::string device = FollowingChoice(found, attached).value_or(found.Position());
        // The matching entry keeps the choice exactly as it was written, because the dialog later
        // finds it by comparing strings. Only the first match takes it: if two devices share the
        // chosen serial number, the second gets its own following choice or position.
        if (!chosenAttached && Names(chosen, found)) {
            device = chosen;
            chosenAttached = true;
        }
        choices.push_back({device, name + WhereText(found)});
    }
    if (!chosenAttached) choices.push_back({chosen, EscapedText(chosen) + " (not attached)"});
    return choices;
}

// The texts given to the fields here are only starting values; ShowSettings() writes the real
// settings over them. `state_` refers to the synthesizer's own state, so the synthesizer must
// outlive the dialog.
SetupDialog::SetupDialog(ui::Dispatcher& d, Synthesizer& synthesizer)
    : window(d, "window", "Setup", 560, 601),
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
      crystalLabel(d, "crystalLabel"),
      startupMemoryCheckBox(d, "startupMemoryCheckBox", StartupMemoryText, false),
      calibrateButton(d, "calibrateButton", "calibrate to factory startup frequency "),
      wrongStartupLabel(d, "wrongStartupLabel"),
      startupNearLabel(d, "startupNearLabel"),
      shiftLabel(d, "shiftLabel", "shift calibration by "),
      shiftBox(d, "shiftBox", {"+- 0.1 ppm", "+- 1 ppm", "+- 10 ppm", "+- 100 ppm", "+- 1000 ppm"},
               1),
      shiftHzLabel(d, "shiftHzLabel", "="),
      shiftDownButton(d, "shiftDownButton", "shift calibration down"),
      shiftUpButton(d, "shiftUpButton", "shift calibration up"),
      measuredLabel(d, "measuredLabel", "the output measured"),
      measuredField(d, "measuredField"),
      measuredAtLabel(d, "measuredAtLabel", "MHz at"),
      measuredAtField(d, "measuredAtField"),
      measuredAtUnitLabel(d, "measuredAtUnitLabel", "MHz"),
      correctButton(d, "correctButton", "correct"),
      eraseButton(d, "eraseButton", "Erase EEPROM and reset AVR"),
      okButton(d, "okButton", "OK"),
      cancelButton(d, "cancelButton", "Cancel"),
      statusBar(d, "statusBar"),
      dispatcher_(d),
      state_(synthesizer.state),
      synthesizer_(synthesizer) {
    wrongStartupLabel.setTextRole(ui::TextRole::Error);
    startupNearLabel.setTextRole(ui::TextRole::Error);
    shiftDownButton.setHint(ShiftHint);
    shiftUpButton.setHint(ShiftHint);
    correctButton.setHint(
        "Moves the calibration so that the output is the frequency it was set to.");
    eraseButton.setVisible(false);
    cancelButton.setCancel(true);
    BindEvents();
    ShowSynthesizer();
}

// The listener captures `this`, so a poll after the dialog's end would call into a destroyed
// object if it stayed registered.
SetupDialog::~SetupDialog() { synthesizer_.tuner.polled.remove(polledListener_); }

void SetupDialog::BindEvents() {
    window.onClose.add([this] { OnClose(); });
    window.onShow.add([this] { OnShow(); });
    // The Hz beside the shift depend on the current frequency, which may have changed while
    // another window was active, so they are worked out again along with the crystal text.
    window.onActivate.add([this] {
        OnShiftChanged();
        ShowSynthesizer();
    });
    // FieldChecks() returns a temporary array, so the handlers capture `entry` by value; a
    // reference would dangle once this loop is over.
    for (const FieldCheck& entry : FieldChecks()) {
        entry.field->onChange.add([this, entry] { Check(entry); });
        entry.field->onExit.add([this, entry] { Check(entry); });
    }
    factoryStartupField.onChange.add([this] { OnFactoryStartupChanged(); });
    i2cAddressField.onKeyPress.add([this](char& key) { OnI2cAddressKeyPress(key); });
    for (ui::Edit* field : {&multiplierField, &offsetField, &factoryStartupField,
                            &userIncrementField, &measuredField, &measuredAtField})
        field->onKeyPress.add([this](char& key) { OnMultiplierKeyPress(key); });
    fskShiftField.onKeyPress.add([this](char& key) { OnFskShiftKeyPress(key); });
    rigControlPortField.onKeyPress.add([this](char& key) { OnRigControlPortKeyPress(key); });

    startupMemoryCheckBox.onClick.add([this] { OnStartupMemoryClicked(); });
    calibrateButton.onClick.add([this] { OnCalibrateClicked(); });
    eraseButton.onClick.add([this] { OnEraseClicked(); });
    shiftDownButton.onClick.add([this] { OnShiftDownClicked(); });
    shiftUpButton.onClick.add([this] { OnShiftUpClicked(); });
    correctButton.onClick.add([this] { OnCorrectClicked(); });
    okButton.onClick.add([this] { OnOkClicked(); });
    cancelButton.onClick.add([this] { OnCancelClicked(); });
    shiftBox.onChange.add([this] { OnShiftChanged(); });
    // The returned handle is kept because the destructor needs it to remove this listener.
    polledListener_ =
        synthesizer_.tuner.polled.add([this](const OnlinePoll&) { ShowSynthesizer(); });
}

// --- fields ------------------------------------------------------------------

void SetupDialog::OnCreate() {
    ShowSettings();
    // The guard of ShowStartupMemory() is not raised here, so a click event that this sets off is
    // handled in full by OnStartupMemoryClicked().
    startupMemoryCheckBox.setChecked(state_.startupMemory == 1);
}

void SetupDialog::ShowSettings() {
    i2cAddressField.setText(HexText(state_.i2cAddress, 2));
    multiplierField.setText(FormatNumber(state_.multiplier));
    offsetField.setText(FormatNumber(state_.offsetMHz));
    factoryStartupField.setText(FormatNumber(state_.factoryStartupMHz));
    userIncrementField.setText(FormatNumber(state_.userIncrement));
    fskShiftField.setText(FormatNumber(state_.fskShift));
    rigControlPortField.setText(std::to_string(state_.rigControlPort));
}

// The status bar is cleared by the next check of any field, while the mark on the field stays
// until that field passes or the dialog is closed without OK.
void SetupDialog::ReportInputError(ui::Edit& field, const std::string& message) {
    field.setProblem(message);
    statusBar.setText(message);
    inputError = true;
    dispatcher_.platform().beep();
    field.setFocus();
}

// The order of the rows decides which of several wrong fields is reported first. The address and
// the port name no member, because their settings are not doubles: Refusal() and Take() must
// handle both before they use `setting`. The two measured fields are absent, so OK does not check
// them.
std::array<SetupDialog::FieldCheck, 7> SetupDialog::FieldChecks() {
    return {{{&i2cAddressField, "I2C address"},
             {&multiplierField, "frequency multiplier", &SharedState::multiplier},
             {&offsetField, "frequency offset", &SharedState::offsetMHz},
             {&userIncrementField, "mouse-wheel user increment", &SharedState::userIncrement},
             {&factoryStartupField, "factory startup frequency", &SharedState::factoryStartupMHz},
             {&fskShiftField, "FSK shift", &SharedState::fskShift},
             {&rigControlPortField, "rig-control port"}}};
}

// The values are read into locals and dropped, so a check on every keystroke leaves the settings
// alone.
std::optional<std::string> SetupDialog::Refusal(const FieldCheck& entry) const {
    const std::string& text = entry.field->text();
    std::uint64_t address = 0;
    double number = 0;
    int port = 0;
    if (entry.field == &i2cAddressField) return AddressRefusal(text, address);
    if (entry.field == &rigControlPortField) {
        if (ReadPort(text, port)) return std::nullopt;
        // One message serves both text that is no number and a number the rule refuses, such as
        // 70000.
        return "Enter the rig-control port as a number from 0 to 65535!";
    }
    return NumberRefusal(text, entry.name, entry.setting, number);
}

// One flag serves every field: each check clears it when it starts.
bool SetupDialog::Check(const FieldCheck& entry) {
    statusBar.setText("");
    inputError = false;
    if (const auto refusal = Refusal(entry)) {
        ReportInputError(*entry.field, *refusal);
        return false;
    }
    // The mark goes only once the new text has passed, not at the start of the check like the
    // status text.
    entry.field->setProblem("");
    std::uint64_t address = 0;
    // A refused address returns above, so the label keeps the decimal form of the last good one:
    // "55" shows 85, since 5 * 16 + 5 = 85.
    if (entry.field == &i2cAddressField && TryReadHex(i2cAddressField.text(), address))
        i2cAddressDecimalLabel.setCaption("hex  =  " + std::to_string(address) + " decimal");
    return true;
}

// Call it only after Check() has accepted the same text: the results of the reads are ignored
// here, so a bad text would not be reported.
void SetupDialog::Take(const FieldCheck& entry) {
    const std::string& text = entry.field->text();
    if (entry.field == &i2cAddressField) {
        std::uint64_t address = 0;
        TryReadHex(text, address);
        // The cast keeps the low eight bits, so it relies on the earlier check of the range: 155
        // hexadecimal would be stored as 55.
        state_.i2cAddress = static_cast<std::uint8_t>(address);
    } else if (entry.field == &rigControlPortField) {
        ReadPort(text, state_.rigControlPort);
    } else {
        TryReadNumber(text, state_.*entry.setting);
    }
}

// Works in the order of the table, not of `fields`, and takes each field as soon as it passes.
// With a good address and a bad startup frequency the address is therefore already in the state
// when this returns false; closing without OK puts it back.
bool SetupDialog::TakeFields(std::initializer_list<const ui::Edit*> fields) {
    for (const FieldCheck& entry : FieldChecks()) {
        if (std::find(fields.begin(), fields.end(), entry.field) == fields.end()) continue;
        if (!Check(entry)) return false;
        Take(entry);
    }
    return true;
}

// A warning of the last calibration is about the value it was made with.
void SetupDialog::OnFactoryStartupChanged() {
    wrongStartupLabel.setCaption("");
    startupNearLabel.setCaption("");
}

void SetupDialog::OnI2cAddressKeyPress(char& key) { key = KeyFilter(key, HexDigits); }
void SetupDialog::OnMultiplierKeyPress(char& key) { key = KeyFilter(key, FloatText); }
void SetupDialog::OnFskShiftKeyPress(char& key) { key = KeyFilter(key, FloatText); }
// The filter judges single keys, so digits alone can still make 70000, and the check of the whole
// text remains necessary.
void SetupDialog::OnRigControlPortKeyPress(char& key) { key = KeyFilter(key, Digits); }

// The first field that cannot be taken says why and keeps the dialog open.
void SetupDialog::OnOkClicked() {
    // Two passes, so that a refusal in the last field leaves the settings of the earlier ones
    // unchanged.
    const auto checks = FieldChecks();
    for (const FieldCheck& entry : checks)
        if (!Check(entry)) return;
    for (const FieldCheck& entry : checks) Take(entry);
    // The list is empty until the dialog has been shown once; the box then holds only its initial
    // entry and says nothing about the chosen device.
    if (!deviceChoices_.empty())
        state_.device = deviceChoices_.at(synthesizerBox.itemIndex()).device;
    // Must be set before the window closes, because OnClose() reads it to tell OK from any other
    // way out.
    accepted_ = true;
    window.close();
}

void SetupDialog::OnCancelClicked() { window.close(); }

// Closed by OK, the settings are taken and the frequency goes out with
// them; closed otherwise, nothing is sent.
void SetupDialog::OnClose() {
    open_ = false;
    // Reading the flag also clears it; otherwise a later Cancel would count as OK.
    if (std::exchange(accepted_, false)) {
        synthesizer_.tuner.Resend();
        return;
    }
    PutBackOpenedValues();
}

// Only the address and the factory startup frequency can have reached the state without OK,
// through TakeFields(), so only these two are restored. A calibration or a startup mode already
// carried out stays as it is.
void SetupDialog::PutBackOpenedValues() {
    state_.i2cAddress = openedI2cAddress_;
    state_.factoryStartupMHz = openedFactoryStartupMHz_;
    ShowSettings();
    // The marks and the status are cleared after the texts are back, so nothing said about the
    // discarded input remains.
    for (const FieldCheck& entry : FieldChecks()) entry.field->setProblem("");
    statusBar.setText("");
    inputError = false;
    for (std::size_t i = 0; i < deviceChoices_.size(); ++i)
        if (deviceChoices_[i].device == state_.device)
            synthesizerBox.setItemIndex(static_cast<int>(i));
}

void SetupDialog::OnShow() {
    // Showing an open dialog again must not record the values anew, or those a button has taken
    // meanwhile would become the ones Cancel restores.
    if (!open_) {
        open_ = true;
        openedI2cAddress_ = state_.i2cAddress;
        openedFactoryStartupMHz_ = state_.factoryStartupMHz;
        openedCrystalMHz_ = state_.TuningCrystalMHz();
    }
    ShowSynthesizer();
    // Shown again while open, the list keeps the operator's pick, not yet taken.
    const std::string chosen = deviceChoices_.empty()
                                   ? state_.device
                                   : deviceChoices_.at(synthesizerBox.itemIndex()).device;
    deviceChoices_ = SynthesizerChoices(ListSynthesizersOnBus(), chosen);
    std::vector<std::string> texts;
    int index = 0;
    for (const SynthesizerChoice& choice : deviceChoices_) {
        // The size before the push is the index this choice will get: for the third one it is 2.
        // Index 0, the first-found entry, stays if nothing matches.
        if (choice.device == chosen) index = static_cast<int>(texts.size());
        texts.push_back(choice.text);
    }
    synthesizerBox.setItems(std::move(texts), index);
}

// Runs on every poll as well as after each action, so the calibrate button follows the device
// going offline or coming back while the dialog is open.
void SetupDialog::ShowSynthesizer() {
    crystalLabel.setCaption(CrystalInUseText(state_.TuningCrystalMHz()));
    calibrateButton.setEnabled(state_.online);
    calibrateButton.setHint(state_.online ? "" : OfflineHint);
}

// --- startup mode ------------------------------------------------------------

void SetupDialog::ShowStartupMemory() {
    // Setting the box can raise its click event; the guard stops the handler from sending the mode
    // to the device again.
    startupMemoryGuard_ = true;
    startupMemoryCheckBox.setChecked(state_.startupMemory == 1);
    startupMemoryGuard_ = false;
}

// The box was just changed, by the operator or at creation; when the device
// does not take it, the box and the setting go back to what the box showed.
void SetupDialog::OnStartupMemoryClicked() {
    if (startupMemoryGuard_) return;
    const bool checked = startupMemoryCheckBox.checked();
    const auto goBack = [&] {
        // The box has already changed, so the earlier setting is the opposite of what it shows
        // now: a box just checked goes back to 0.
        state_.startupMemory = checked ? 0 : 1;
        ShowStartupMemory();
    };
    // The address typed in the dialog is taken first, so the request goes to the device the
    // operator sees there, even before OK.
    if (!TakeFields({&i2cAddressField})) {
        goBack();
        return;
    }
    StartupModeResult told = StartupModeResult::DeviceNotFound;
    try {
        told = synthesizer_.calibration.SetStartupMemory(checked);
    } catch (...) {
        // The box is put back before the error travels on, so it does not show a mode the device
        // never confirmed.
        goBack();
        throw;
    }
    if (told == StartupModeResult::Told) return;
    goBack();
    ThrowDeviceNotFound();
}

void SetupDialog::ThrowDeviceNotFound() const {
    throw AppError(DeviceMissingMessage(state_));
}

// --- erase, reset and calibration --------------------------------------------

void SetupDialog::OnEraseClicked() {
    if (!TakeFields({&i2cAddressField})) return;
    statusBar.setText("");
    // The lambda ends the guard's life before the result is handled, so the window is usable again
    // when a message appears or an error is thrown.
    const EraseResult result = [this] {
        DisabledWhileRunning disabled(window);
        return synthesizer_.calibration.EraseAndReset();
    }();
    ShowStartupMemory();
    ShowSynthesizer();
    // The answers are examined in the order the steps happen: a refusal, a missing device, an
    // incomplete erase, and only after a complete erase the outcome of the reset.
    if (!result.refusal.empty()) {
        statusBar.setText(result.refusal);
        return;
    }
    if (!result.erase.deviceFound) ThrowDeviceNotFound();
    if (!result.erase.complete()) {
        statusBar.setText(result.erase.ErasedText(state_.productName));
        return;
    }
    switch (result.reset) {
    case ResetOutcome::Back:
        statusBar.setText("EEPROM erased and AVR reset.");
        return;
    case ResetOutcome::DidNotComeBack:
        statusBar.setText(std::string(DidNotComeBackText) + " " + AtPowerUpFrequencyText);
        return;
    case ResetOutcome::DeviceNotFound:
        // This call always throws, so the case needs no return.
        ThrowDeviceNotFound();
    }
}

void SetupDialog::OnCalibrateClicked() {
    if (!TakeFields({&i2cAddressField, &factoryStartupField})) return;
    const CalibrationResult result = [this] {
        // Guards end in reverse order: the window is enabled first, then the buttons and the
        // status are restored. The array from Buttons() lives only for this statement, which is
        // enough because the constructor copies the pointers.
        CalibrationShown running(window, statusBar, Buttons());
        DisabledWhileRunning disabled(window);
        return synthesizer_.calibration.Calibrate(state_.factoryStartupMHz);
    }();
    ShowStartupMemory();
    // Must follow the end of CalibrationShown, which gives the calibrate button its state from
    // before the run; this sets it by whether the device is online now.
    ShowSynthesizer();
    ShowCalibration(result);
}

// A new button that must not be pressed during a calibration has to be added here, and the array
// size with it.
std::array<ui::Button*, 7> SetupDialog::Buttons() {
    return {&calibrateButton, &eraseButton, &shiftDownButton, &shiftUpButton,
            &correctButton,   &okButton,    &cancelButton};
}

void SetupDialog::ShowCalibration(const CalibrationResult& result) {
    // The estimate is written first, because some outcomes below append to its text while others
    // replace it.
    if (result.estimate) ShowEstimate(*result.estimate);
    switch (result.outcome) {
    case CalibrationOutcome::Calibrated:
        wrongStartupLabel.setCaption("");
        startupNearLabel.setCaption("");
        statusBar.setText(Joined(statusBar.text(), result.BackupText()));
        return;
    case CalibrationOutcome::InvalidStartup:
        statusBar.setText(InvalidStartupText);
        break;
    case CalibrationOutcome::NotBackedUp:
        statusBar.setText(std::string(NotBackedUpText) + " " + result.error);
        break;
    case CalibrationOutcome::CannotFollow:
        statusBar.setText(result.error);
        break;
    case CalibrationOutcome::DidNotComeBack:
        statusBar.setText(DidNotComeBackText);
        break;
    case CalibrationOutcome::NotStored:
        statusBar.setText(Joined(statusBar.text(), NotStoredText));
        break;
    // These add no text of their own: an estimate's warnings stay in the bar, and the last two
    // outcomes end in an exception below.
    case CalibrationOutcome::OutOfRange:
    case CalibrationOutcome::DeviceNotFound:
    case CalibrationOutcome::Error:
        break;
    }
    statusBar.setText(Joined(statusBar.text(), result.RestoreText()));
    // For a failed backup the text set above already says what went wrong with it.
    if (result.outcome != CalibrationOutcome::NotBackedUp)
        statusBar.setText(Joined(statusBar.text(), result.BackupText()));
    // Thrown last, so that what was restored and backed up is already in the status bar when the
    // error is reported.
    if (result.outcome == CalibrationOutcome::Error) throw AppError(result.error);
    if (result.outcome == CalibrationOutcome::DeviceNotFound) ThrowDeviceNotFound();
}

// In range, only the status changes, and ShowCalibration() clears the two warning labels once the
// calibration has succeeded. Out of range, the three warnings go to the status and the labels,
// where the last two stay until a calibration succeeds or the startup frequency is edited.
void SetupDialog::ShowEstimate(const CrystalEstimate& estimate) {
    if (InCrystalRange(estimate.crystalMHz)) {
        statusBar.setText(CrystalInUseText(estimate.crystalMHz));
        return;
    }
    const auto warnings = OutOfRangeWarnings(estimate);
    statusBar.setText(warnings[0]);
    wrongStartupLabel.setCaption(warnings[1]);
    startupNearLabel.setCaption(warnings[2]);
}

// --- calibration shift -------------------------------------------------------

void SetupDialog::Shift(double factor) {
    if (!TakeFields({&i2cAddressField})) return;
    // The crystal frequency from when the dialog was opened is passed along, not the one before
    // this click, so repeated shifts are all reported against the same starting point.
    ShowShift(ShiftText(synthesizer_.calibration.ShiftCalibration(factor), openedCrystalMHz_));
}

void SetupDialog::ShowShift(const std::string& text) {
    statusBar.setText(text);
    ShowSynthesizer();
}

// The table holds the five factors for down first and the five for up after them, in the order of
// the box: "+- 1 ppm" is item 1 and uses entry 1 here and entry 6 for up. Adding a step to the box
// means changing the table and the 5 together; at() throws if the index falls outside.
void SetupDialog::OnShiftDownClicked() { Shift(PPMFactor.at(shiftBox.itemIndex())); }
void SetupDialog::OnShiftUpClicked() { Shift(PPMFactor.at(shiftBox.itemIndex() + 5)); }

void SetupDialog::OnCorrectClicked() {
    if (!TakeFields({&i2cAddressField})) return;
    // The two measured texts are not checked before this call, so the correction may receive a 0
    // and its result has to explain the refusal.
    const CorrectionResult result = synthesizer_.calibration.CorrectFromMeasurement(
        MeasuredMHz(measuredField), MeasuredMHz(measuredAtField));
    ShowShift(CorrectionText(result, openedCrystalMHz_));
}

void SetupDialog::OnShiftChanged() { ShowShiftInHz(); }

void SetupDialog::ShowShiftInHz() {
    const double factor = PPMFactor.at(shiftBox.itemIndex());
    // Rounds to a tenth of a hertz by way of whole tenths: a factor of 1.000001 at 14074000 Hz
    // gives 14.074 Hz, 140.74 tenths, rounded to 141 and shown as 14.1.
    const double tenths = std::nearbyint((factor - 1) * state_.frequency * 10);
    shiftHzLabel.setCaption("= +-" + FormatNumber(tenths / 10) + " Hz");
}
