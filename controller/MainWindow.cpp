#include "controller/MainWindow.h"

#include <cmath>
#include <utility>

#include "common/AppError.h"
#include "common/NumberText.h"
#include "common/KeyFilter.h"
#include "devicelink/DeviceCommands.h"

namespace {

constexpr const char* WheelHint = "Right-Click to modify the mouse wheel increment";
// The wheel steps of the increment menu's items before the user increment.
constexpr double MenuSteps[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};

// A step as the menu says one: in the largest unit it fills ("12.5 kHz").
std::string StepText(double hz) {
    std::size_t unit = UnitFactors.size() - 1;
    while (unit > 0 && std::fabs(hz) < UnitFactors[unit]) --unit;
    return FormatNumber(hz / UnitFactors[unit]) + " " + UnitNames[unit];
}

// What the polls look for, while they find nothing: the synthesizer, with
// its USB ids, and where the operator reads on.
std::string LookingForText(const SharedState& state) {
    std::string wanted = state.productName;
    if (!state.device.empty())
        wanted += ChoosesBusPosition(state.device) ? " at bus/device " + state.device
                                                   : " with serial number \"" + state.device + "\"";
    const std::string ids = HexText(DeviceVendorId, 4) + ":" + HexText(DeviceProductId, 4);
    return "Looking for " + wanted + " (USB ID " + ids + "). See Troubleshooting in the README.";
}

constexpr const char* FoundText = "Synthesizer found.";

double OutputFor(const SharedState& state, double hz) {
    return static_cast<double>(static_cast<long double>(hz) * state.multiplier +
                               static_cast<long double>(state.offsetMHz) * 1000000);
}

// Short, for the status bar's corner.
std::string RigControlCaption(const RigControlState& rig) {
    const std::string port = std::to_string(rig.port);
    switch (rig.outcome) {
    case RigControlOutcome::Off: return "";
    case RigControlOutcome::Listening: return "Rig " + rig.host + ":" + port;
    case RigControlOutcome::PortInUse: return "Rig: port " + port + " in use";
    case RigControlOutcome::CannotListen: return "Rig: cannot use port " + port;
    }
    return "";
}

// In full, for the tool tip and a screen reader.
std::string RigControlHint(const RigControlState& rig) {
    const std::string where = rig.host + ":" + std::to_string(rig.port);
    if (rig.outcome == RigControlOutcome::Off) return "";
    if (rig.Failed()) return "Rig control cannot listen on " + where + ": " + rig.reason;
    return "Rig control listening on " + where;
}

}  // namespace

MainWindow::MainWindow(ui::Dispatcher& d, Session& session)
    : window(d, "window", ControllerTitle, 356, 202),
      frequencyLabel(d, "frequencyLabel", "Frequency"),
      frequencyField(d, "frequencyField", "0"),
      unitBox(d, "unitBox", {UnitNames.begin(), UnitNames.end()}, 2),
      stepUpMHzButton(d, "stepUpMHzButton", "+M"),
      stepUpKHzButton(d, "stepUpKHzButton", "+k"),
      stepUpHzButton(d, "stepUpHzButton", "+"),
      stepDownMHzButton(d, "stepDownMHzButton", "-M"),
      stepDownKHzButton(d, "stepDownKHzButton", "-k"),
      stepDownHzButton(d, "stepDownHzButton", "-"),
      onlineIndicator(d, "onlineIndicator", ui::Red),
      onlineLabel(d, "onlineLabel", "Synthesizer offline"),
      fskCheckBox(d, "fskCheckBox", "Enable FSK via CW-Key", false),
      onlineDetectCheckBox(d, "onlineDetectCheckBox", "Online detect", true),
      statusBar(d, "statusBar"),
      rigControlLabel(d, "rigControlLabel"),
      onlinePollTimer(d, "onlinePollTimer", 1000, true),
      keyPollTimer(d, "keyPollTimer", 10, false),
      exitItem(d, "exitItem", "&Exit"),
      setupMenu(d, "setupMenu", "&Setup"),
      generalSetupItem(d, "generalSetupItem", "&General"),
      eepromEditorItem(d, "eepromEditorItem", "&EEPROM"),
      flasherItem(d, "flasherItem", "&Flash"),
      aboutItem(d, "aboutItem", "&About"),
      step1HzItem(d, "step1HzItem", "± 1 Hz"),
      step10HzItem(d, "step10HzItem", "± 10 Hz"),
      step100HzItem(d, "step100HzItem", "± 100 Hz"),
      step1KHzItem(d, "step1KHzItem", "± 1 kHz"),
      step10KHzItem(d, "step10KHzItem", "± 10 kHz"),
      step100KHzItem(d, "step100KHzItem", "± 100 kHz"),
      step1MHzItem(d, "step1MHzItem", "± 1 MHz"),
      step10MHzItem(d, "step10MHzItem", "± 10 MHz"),
      step100MHzItem(d, "step100MHzItem", "± 100 MHz"),
      userIncrementItem(d, "userIncrementItem", "± user inc."),
      dispatcher_(d),
      session_(session),
      state_(session.State()) {
    window.setHint(WheelHint);
    // The title and the unit box carry the hint but show none, not even the
    // window's; the field shows the wheel step instead.
    for (ui::Control* c :
         {static_cast<ui::Control*>(&frequencyLabel), static_cast<ui::Control*>(&unitBox)}) {
        c->setHint(WheelHint);
        c->setShowHint(false);
    }
    ShowIncrement();
    ShowOnline(false);
    ShowRigControl({});
    BindEvents();
    LinkWindows({});
}

void MainWindow::BindEvents() {
    window.onShow.add([this] { OnShow(); });
    window.onClose.add([this] { OnClose(); });
    frequencyField.onChange.add([this] {
        if (!showingInField_) OnFrequencyEdited();
    });
    frequencyField.onClick.add([this] { OnFrequencyEdited(); });
    frequencyField.onExit.add([this] { OnFrequencyEdited(); });
    frequencyField.onKeyPress.add([this](char& key) { OnFrequencyKeyPress(key); });
    frequencyField.onMouseMove.add([this] { OnFrequencyMouseMove(); });
    frequencyField.onMouseWheelUp.add([this](bool& handled) { OnFrequencyWheelUp(handled); });
    frequencyField.onMouseWheelDown.add([this](bool& handled) { OnFrequencyWheelDown(handled); });
    unitBox.onChange.add([this] { OnUnitChanged(); });
    stepUpMHzButton.onClick.add([this] { OnStepUpMHzClicked(); });
    stepUpKHzButton.onClick.add([this] { OnStepUpKHzClicked(); });
    stepUpHzButton.onClick.add([this] { OnStepUpHzClicked(); });
    stepDownMHzButton.onClick.add([this] { OnStepDownMHzClicked(); });
    stepDownKHzButton.onClick.add([this] { OnStepDownKHzClicked(); });
    stepDownHzButton.onClick.add([this] { OnStepDownHzClicked(); });
    fskCheckBox.onClick.add([this] { OnFskClicked(); });
    onlineDetectCheckBox.onClick.add([this] { OnOnlineDetectClicked(); });
    onlinePollTimer.onTimer.add([this] { OnOnlinePollTimer(); });
    keyPollTimer.onTimer.add([this] { OnKeyPollTimer(); });
    exitItem.onClick.add([this] { OnExitClicked(); });
    generalSetupItem.onClick.add([this] { OnGeneralSetupClicked(); });
    eepromEditorItem.onClick.add([this] { OnEepromEditorClicked(); });
    flasherItem.onClick.add([this] { OnFlasherClicked(); });
    aboutItem.onClick.add([this] { OnAboutClicked(); });

    // The user increment is taken at the moment of the click.
    const auto menu = IncrementMenu();
    for (std::size_t i = 0; i < menu.size(); ++i) {
        ui::MenuItem* item = menu[i];
        item->onClick.add([this, item, i] { ChooseIncrement(*item, MenuIncrement(i)); });
    }
}

void MainWindow::LinkWindows(const OtherWindows& windows) {
    windows_ = windows;
    UpdateSetupItem();
    eepromEditorItem.setEnabled(windows_.eepromEditor != nullptr);
    flasherItem.setEnabled(windows_.flasher != nullptr);
    aboutItem.setEnabled(windows_.about != nullptr);
    for (ui::Window* modal : {windows_.eepromEditor, windows_.flasher})
        if (modal) modal->onClose.add([this] { ModalWindowClosed(); });
    // The setup dialog takes its choice of synthesizer as it closes.
    if (windows_.setup) windows_.setup->onClose.add([this] { ShowChosenSynthesizer(); });
    ShowChosenSynthesizer();
}

void MainWindow::ShowChosenSynthesizer() {
    const std::string title = ControllerTitle;
    window.setCaption(state_.device.empty() ? title : title + " \u2013 " + state_.device);
}

std::array<ui::MenuItem*, 10> MainWindow::IncrementMenu() {
    return {&step1HzItem, &step10HzItem, &step100HzItem, &step1KHzItem, &step10KHzItem,
            &step100KHzItem, &step1MHzItem, &step10MHzItem, &step100MHzItem, &userIncrementItem};
}

std::array<ui::Button*, 6> MainWindow::StepButtons() {
    return {&stepUpMHzButton,   &stepUpKHzButton,   &stepUpHzButton,
            &stepDownMHzButton, &stepDownKHzButton, &stepDownHzButton};
}

// --- lifecycle ---------------------------------------------------------------

void MainWindow::OnCreate() {
    ShowIncrement();
    if (!session_.SettingsFileLoad().existed) return;
    unitBox.setItemIndex(state_.unit);
    frequencyField.setText(FormatNumber(state_.frequency / UnitFactor()));
    OnFrequencyEdited();
}

// A box, not the status line, which the first online poll overwrites.
void MainWindow::OnShow() {
    if (std::exchange(shownBefore_, true)) return;
    std::string message;
    for (const std::string& ignored : session_.IgnoredSettingsTexts())
        message += (message.empty() ? "" : "\n") + ignored;
    if (!message.empty()) dispatcher_.platform().showError(dispatcher_.programName(), message);
}

void MainWindow::OnClose() {
    state_.unit = unitBox.itemIndex();
    try {
        session_.SaveSettingsFile();
    } catch (const AppError& error) {
        // Refusing for good would leave only kill. Cancel refuses as before:
        // the error box, and the window stays.
        if (!QuitWithoutSaving(error.what())) throw;
    }
}

bool MainWindow::QuitWithoutSaving(const std::string& reason) {
    return dispatcher_.platform().confirm(dispatcher_.programName(),
                                          reason + "\n\nQuit without saving the settings?",
                                          "Quit without saving", "Cancel");
}

// --- frequency entry ---------------------------------------------------------

double MainWindow::UnitFactor() const { return UnitFactors.at(unitBox.itemIndex()); }

void MainWindow::OnFrequencyEdited() { TakeField(); }

std::optional<TuneResult> MainWindow::TakeField() {
    heldTune_ = false;
    double value = 0;
    if (!TryReadNumber(frequencyField.text(), value)) {
        frequencyField.setFocus();
        dispatcher_.platform().beep();
        return std::nullopt;
    }
    state_.frequency = value * UnitFactor();
    return SendAndShow();
}

TuneResult MainWindow::SendAndShow() {
    const TuneResult result = SendFrequency();
    ShowTuneResult(result);
    return result;
}

TuneResult MainWindow::SendFrequency() {
    state_.outputFrequency = OutputFor(state_, state_.frequency);
    if (!state_.online) return TuneResult::Offline;
    return SetFrequency(state_, state_.outputFrequency) ? TuneResult::Sent
                                                        : TuneResult::NotSupported;
}

void MainWindow::ShowTuneResult(TuneResult result) {
    if (result == TuneResult::Sent)
        ShowStatus("f(SI570) = " + FormatNumber(state_.outputFrequency) + " Hz");
    else if (result == TuneResult::NotSupported)
        ShowStatus(NotSupportedText);
}

void MainWindow::ShowStatus(std::string text) {
    statusBar.setText(std::move(text));
    statusSaysMissing_ = false;
}

void MainWindow::ShowInField(const std::string& text) {
    showingInField_ = true;
    frequencyField.setText(text);
    showingInField_ = false;
}

bool MainWindow::FrequencyControlsEnabled() const {
    return window.enabled() && frequencyField.enabled();
}

TuneResult MainWindow::TuneTo(double hz) {
    if (!FrequencyControlsEnabled()) return TuneResult::Busy;
    // Only 0 Hz would reach the device unsearched (as a factory recall).
    const double output = OutputFor(state_, hz);
    if (!(output > 0) || !std::isfinite(output)) {
        ShowStatus(NotSupportedText);
        return TuneResult::NotSupported;
    }
    const double previous = state_.frequency;
    const std::string previousText = frequencyField.text();
    // The number itself is sent; the field only shows it.
    state_.frequency = hz;
    ShowInField(FormatNumber(hz / UnitFactor()));
    const TuneResult result = SendAndShow();
    heldTune_ = result == TuneResult::Offline;
    if (result == TuneResult::NotSupported) {
        state_.frequency = previous;
        state_.outputFrequency = OutputFor(state_, previous);
        ShowInField(previousText);
    }
    return result;
}

void MainWindow::Step(double stepHz, bool down) {
    state_.wheelStep = stepHz;
    ShowIncrement();
    const long double value = ReadNumber(frequencyField.text());
    const long double factor = UnitFactor();
    double result = static_cast<double>((value * factor + (down ? -stepHz : stepHz)) / factor);
    if (down && (result < 0 || std::isnan(result))) result = 0;
    frequencyField.setText(FormatNumber(result));
    OnFrequencyEdited();
}

void MainWindow::OnStepUpMHzClicked() { Step(1000000, false); }
void MainWindow::OnStepUpKHzClicked() { Step(1000, false); }
void MainWindow::OnStepUpHzClicked() { Step(1, false); }
void MainWindow::OnStepDownMHzClicked() { Step(1000000, true); }
void MainWindow::OnStepDownKHzClicked() { Step(1000, true); }
void MainWindow::OnStepDownHzClicked() { Step(1, true); }

void MainWindow::Wheel(double deltaHz, bool& handled) {
    handled = true;
    const long double value = ReadNumber(frequencyField.text());
    const long double factor = UnitFactor();
    // The new value shows before its change event sends it.
    frequencyField.setText(FormatNumber(static_cast<double>((value * factor + deltaHz) / factor)),
                           [this] { window.repaint(); });
    OnFrequencyEdited();
}

void MainWindow::OnFrequencyWheelUp(bool& handled) { Wheel(state_.wheelStep, handled); }
void MainWindow::OnFrequencyWheelDown(bool& handled) { Wheel(-state_.wheelStep, handled); }

void MainWindow::OnUnitChanged() {
    frequencyField.setText(FormatNumber(state_.frequency / UnitFactor()));
    OnFrequencyEdited();
}

void MainWindow::ChooseIncrement(ui::MenuItem& chosen, double incrementHz) {
    state_.wheelStep = incrementHz;
    ShowIncrement(&chosen);
}

double MainWindow::MenuIncrement(std::size_t item) const {
    return item < std::size(MenuSteps) ? MenuSteps[item] : state_.userIncrement;
}

// The menu marks the step in use: the item chosen, else the first that
// offers it; a step that no item offers shows no mark.
void MainWindow::ShowIncrement(const ui::MenuItem* chosen) {
    const auto menu = IncrementMenu();
    for (std::size_t i = 0; i < menu.size() && !chosen; ++i)
        if (MenuIncrement(i) == state_.wheelStep) chosen = menu[i];
    for (ui::MenuItem* item : menu) item->setChecked(item == chosen);
    frequencyField.setHint("Wheel step: " + StepText(state_.wheelStep));
}

void MainWindow::OnFrequencyKeyPress(char& key) { key = KeyFilter(key, Decimal); }

void MainWindow::OnFrequencyMouseMove() { frequencyField.setFocus(); }

// --- online detection and keying ---------------------------------------------

void MainWindow::OnOnlinePollTimer() { PollOnline(); }

OnlinePoll MainWindow::PollOnline() {
    OnlinePoll poll;
    // A search error ends the poll here, before state_.online changes.
    poll.online = DevicePresent(state_);
    state_.online = poll.online;
    ShowOnline(poll.online);
    if (!poll.online) {
        ShowMissingSynthesizer();
        return poll;
    }
    missedChoice_.reset();
    if (state_.pendingUpdate) {
        // A frequency tuned while offline is sent as the number it was.
        poll.sent = heldTune_ ? SendAndShow() : TakeField();
        state_.pendingUpdate = false;
    }
    // The send has said its own; else the line says what became of the search.
    if (statusSaysMissing_) ShowStatus(FoundText);
    return poll;
}

void MainWindow::ShowRigControl(const RigControlState& rig) {
    rigControlLabel.setCaption(RigControlCaption(rig));
    rigControlLabel.setHint(RigControlHint(rig));
    rigControlLabel.setColor(rig.Failed() ? ui::Maroon : ui::Black);
    rigControlLabel.setVisible(rig.outcome != RigControlOutcome::Off);
}

RxTxResult MainWindow::SwitchRxTx(bool transmit) {
    if (transmit && !FrequencyControlsEnabled()) return RxTxResult::Busy;
    if (!SetRxTxLine(state_, transmit)) return RxTxResult::Offline;
    transmitting_ = transmit;
    return RxTxResult::Done;
}

void MainWindow::OnKeyPollTimer() { PollKey(state_); }

void MainWindow::ShowOnline(bool online) {
    onlineIndicator.setBrush(online ? ui::Lime : ui::Red);
    onlineIndicator.setCaption(online ? "Online indicator: online" : "Online indicator: offline");
    onlineLabel.setCaption(online ? "Synthesizer online" : "Synthesizer offline");
}

// Said once, when a poll first misses the synthesizer (or another choice of
// it), so that a screen reader hears it once and a later message stays.
void MainWindow::ShowMissingSynthesizer() {
    if (missedChoice_ == state_.device) return;
    missedChoice_ = state_.device;
    statusBar.setText(LookingForText(state_));
    statusSaysMissing_ = true;
}

void MainWindow::OnOnlineDetectClicked() {
    const bool detect = onlineDetectCheckBox.checked();
    onlinePollTimer.setEnabled(detect);
    onlineIndicator.setVisible(detect);
    onlineLabel.setVisible(detect);
    if (detect) return;
    state_.online = true;
    // Nothing is looked for now.
    missedChoice_.reset();
    if (statusSaysMissing_) ShowStatus("");
}

void MainWindow::UncheckFskSilently() {
    fskGuard_ = true;
    fskCheckBox.setChecked(false);
    fskGuard_ = false;
}

void MainWindow::OnFskClicked() {
    if (fskGuard_) return;
    if (!fskCheckBox.checked()) {
        keyPollTimer.setEnabled(false);
        onlinePollTimer.setEnabled(true);
        SetPersistentLink(state_, false);
        SetKeyingControlsEnabled(true);
        return;
    }
    bool found = false;
    try {
        found = SetPersistentLink(state_, true);
    } catch (...) {
        UncheckFskSilently();
        throw;
    }
    if (!found) {
        UncheckFskSilently();
        return;
    }
    state_.lastKeyState = -1;
    state_.fskBaseFrequency = state_.outputFrequency;
    state_.fskShiftedFrequency = state_.outputFrequency + state_.fskShift;
    onlinePollTimer.setEnabled(false);
    keyPollTimer.setEnabled(true);
    SetKeyingControlsEnabled(false);
}

void MainWindow::SetKeyingControlsEnabled(bool enabled) {
    for (ui::Button* button : StepButtons()) button->setEnabled(enabled);
    frequencyField.setEnabled(enabled);
    unitBox.setEnabled(enabled);
    UpdateSetupItem();
}

// The setup dialog opens when it exists and keying is off.
void MainWindow::UpdateSetupItem() {
    generalSetupItem.setEnabled(windows_.setup != nullptr && !fskCheckBox.checked());
}

// --- menus -------------------------------------------------------------------

void MainWindow::OnExitClicked() { window.close(); }

void MainWindow::OnGeneralSetupClicked() {
    if (windows_.setup) windows_.setup->show();
}

void MainWindow::OpenModal(ui::Window* modal) {
    savedOnlineDetect = onlineDetectCheckBox.checked();
    onlineDetectCheckBox.setChecked(false);
    modal->show();
    window.setEnabled(false);
}

void MainWindow::ModalWindowClosed() {
    onlineDetectCheckBox.setChecked(savedOnlineDetect);
    window.setEnabled(true);
}

void MainWindow::OnEepromEditorClicked() {
    if (windows_.eepromEditor) OpenModal(windows_.eepromEditor);
}

void MainWindow::OnFlasherClicked() {
    if (!windows_.flasher) return;
    fskCheckBox.setChecked(false);
    OpenModal(windows_.flasher);
}

void MainWindow::OnAboutClicked() {
    if (windows_.about) windows_.about->show();
}
