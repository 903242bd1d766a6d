#include "controller/MainWindow.h"

#include <cmath>
#include <utility>

#include "common/AppError.h"
#include "common/NumberText.h"
#include "common/KeyFilter.h"
#include "controller/SettingsFile.h"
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
    std::string wanted = state.ProductName;
    if (!state.Device.empty())
        wanted += ChoosesBusPosition(state.Device) ? " at bus/device " + state.Device
                                                   : " with serial number \"" + state.Device + "\"";
    const std::string ids = HexText(DeviceVendorId, 4) + ":" + HexText(DeviceProductId, 4);
    return "Looking for " + wanted + " (USB ID " + ids + "). See Troubleshooting in the README.";
}

constexpr const char* FoundText = "Synthesizer found.";

double OutputFor(const SharedState& state, double hz) {
    return static_cast<double>(static_cast<long double>(hz) * state.Multiplier +
                               static_cast<long double>(state.Offset) * 1000000);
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

MainWindow::MainWindow(ui::Dispatcher& d, SharedState& state, std::string settingsPath)
    : FormMain(d, "FormMain", ControllerTitle, 356, 202),
      Label1(d, "Label1", "Frequency"),
      Edit1(d, "Edit1", "0"),
      ComboBox1(d, "ComboBox1", {UnitNames.begin(), UnitNames.end()}, 2),
      Button1(d, "Button1", "+M"),
      Button2(d, "Button2", "+k"),
      Button3(d, "Button3", "+"),
      Button4(d, "Button4", "-M"),
      Button5(d, "Button5", "-k"),
      Button6(d, "Button6", "-"),
      Shape1(d, "Shape1", ui::Red),
      Label2(d, "Label2", "Synthesizer offline"),
      CheckBox1(d, "CheckBox1", "Enable FSK via CW-Key", false),
      CheckBox2(d, "CheckBox2", "Online detect", true),
      StatusBar1(d, "StatusBar1"),
      LabelRigControl(d, "LabelRigControl"),
      Timer1(d, "Timer1", 1000, true),
      Timer2(d, "Timer2", 10, false),
      Exit1(d, "Exit1", "&Exit"),
      Setup2(d, "Setup2", "&Setup"),
      Setup1(d, "Setup1", "&General"),
      EEPROMSetup1(d, "EEPROMSetup1", "&EEPROM"),
      Flash1(d, "Flash1", "&Flash"),
      About1(d, "About1", "&About"),
      N1Hz1(d, "N1Hz1", "± 1 Hz"),
      N10Hz1(d, "N10Hz1", "± 10 Hz"),
      N100Hz1(d, "N100Hz1", "± 100 Hz"),
      N1kHz1(d, "N1kHz1", "± 1 kHz"),
      N10kHz1(d, "N10kHz1", "± 10 kHz"),
      N100kHz1(d, "N100kHz1", "± 100 kHz"),
      N1MHz1(d, "N1MHz1", "± 1 MHz"),
      N10MHz1(d, "N10MHz1", "± 10 MHz"),
      N100MHz1(d, "N100MHz1", "± 100 MHz"),
      userinc1(d, "userinc1", "± user inc."),
      dispatcher_(d),
      state_(state),
      settingsPath_(std::move(settingsPath)) {
    FormMain.setHint(WheelHint);
    // The title and the unit box carry the hint but show none, not even the
    // window's; the field shows the wheel step instead.
    for (ui::Control* c : {static_cast<ui::Control*>(&Label1), static_cast<ui::Control*>(&ComboBox1)}) {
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
    FormMain.onShow.add([this] { FormShow(); });
    FormMain.onClose.add([this] { FormClose(); });
    Edit1.onChange.add([this] {
        if (!showingInField_) Edit1_Exit();
    });
    Edit1.onClick.add([this] { Edit1_Exit(); });
    Edit1.onExit.add([this] { Edit1_Exit(); });
    Edit1.onKeyPress.add([this](char& key) { Edit1KeyPress(key); });
    Edit1.onMouseMove.add([this] { Edit1MouseMove(); });
    Edit1.onMouseWheelUp.add([this](bool& handled) { Edit1MouseWheelUp(handled); });
    Edit1.onMouseWheelDown.add([this](bool& handled) { Edit1MouseWheelDown(handled); });
    ComboBox1.onChange.add([this] { ComboBox1Change(); });
    Button1.onClick.add([this] { Button1Click(); });
    Button2.onClick.add([this] { Button2Click(); });
    Button3.onClick.add([this] { Button3Click(); });
    Button4.onClick.add([this] { Button4Click(); });
    Button5.onClick.add([this] { Button5Click(); });
    Button6.onClick.add([this] { Button6Click(); });
    CheckBox1.onClick.add([this] { CheckBox1Click(); });
    CheckBox2.onClick.add([this] { CheckBox2Click(); });
    Timer1.onTimer.add([this] { Timer1Timer(); });
    Timer2.onTimer.add([this] { Timer2Timer(); });
    Exit1.onClick.add([this] { Exit1Click(); });
    Setup1.onClick.add([this] { Setup1Click(); });
    EEPROMSetup1.onClick.add([this] { EEPROMSetup1Click(); });
    Flash1.onClick.add([this] { Flash1Click(); });
    About1.onClick.add([this] { About1Click(); });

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
    EEPROMSetup1.setEnabled(windows_.eepromEditor != nullptr);
    Flash1.setEnabled(windows_.flasher != nullptr);
    About1.setEnabled(windows_.about != nullptr);
    for (ui::Window* modal : {windows_.eepromEditor, windows_.flasher})
        if (modal) modal->onClose.add([this] { ModalWindowClosed(); });
    // The setup dialog takes its choice of synthesizer as it closes.
    if (windows_.setup) windows_.setup->onClose.add([this] { ShowChosenSynthesizer(); });
    ShowChosenSynthesizer();
}

void MainWindow::ShowChosenSynthesizer() {
    const std::string title = ControllerTitle;
    FormMain.setCaption(state_.Device.empty() ? title : title + " \u2013 " + state_.Device);
}

std::array<ui::MenuItem*, 10> MainWindow::IncrementMenu() {
    return {&N1Hz1, &N10Hz1, &N100Hz1, &N1kHz1, &N10kHz1,
            &N100kHz1, &N1MHz1, &N10MHz1, &N100MHz1, &userinc1};
}

std::array<ui::Button*, 6> MainWindow::StepButtons() {
    return {&Button1, &Button2, &Button3, &Button4, &Button5, &Button6};
}

// --- lifecycle ---------------------------------------------------------------

void MainWindow::FormCreate() {
    settingsLoad_ = LoadSettings(settingsPath_, state_);
    ShowIncrement();
    if (!settingsLoad_.existed) return;
    ComboBox1.setItemIndex(state_.Unit);
    Edit1.setText(FormatNumber(state_.Frequency / UnitFactor()));
    Edit1_Exit();
}

// A box, not the status line, which the first online poll overwrites.
void MainWindow::FormShow() {
    if (std::exchange(shownBefore_, true) || settingsLoad_.ignored.empty()) return;
    std::string message;
    for (const IgnoredSetting& ignored : settingsLoad_.ignored)
        message += (message.empty() ? "" : "\n") + IgnoredSettingText(settingsPath_, ignored);
    dispatcher_.platform().showError(dispatcher_.programName(), message);
}

void MainWindow::FormClose() {
    state_.Unit = ComboBox1.itemIndex();
    try {
        SaveSettingsFile();
    } catch (const AppError& error) {
        // Refusing for good would leave only kill. Cancel refuses as before:
        // the error box, and the window stays.
        if (!QuitWithoutSaving(error.what())) throw;
    }
}

void MainWindow::UseDeviceForThisRun(const std::string& device) {
    runDevice_ = device;
    settingsDevice_ = state_.Device;
    state_.Device = device;
    ShowChosenSynthesizer();
}

void MainWindow::SaveSettingsFile() const {
    SharedState saved = state_;
    if (runDevice_ && state_.Device == *runDevice_) saved.Device = settingsDevice_;
    SaveSettings(settingsPath_, saved);
}

bool MainWindow::QuitWithoutSaving(const std::string& reason) {
    return dispatcher_.platform().confirm(dispatcher_.programName(),
                                          reason + "\n\nQuit without saving the settings?",
                                          "Quit without saving", "Cancel");
}

// --- frequency entry ---------------------------------------------------------

double MainWindow::UnitFactor() const { return UnitFactors.at(ComboBox1.itemIndex()); }

void MainWindow::Edit1_Exit() { TakeField(); }

std::optional<TuneResult> MainWindow::TakeField() {
    heldTune_ = false;
    double value = 0;
    if (!TryReadNumber(Edit1.text(), value)) {
        Edit1.setFocus();
        dispatcher_.platform().beep();
        return std::nullopt;
    }
    state_.Frequency = value * UnitFactor();
    return SendAndShow();
}

TuneResult MainWindow::SendAndShow() {
    const TuneResult result = SendFrequency();
    ShowTuneResult(result);
    return result;
}

TuneResult MainWindow::SendFrequency() {
    state_.OutputFrequency = OutputFor(state_, state_.Frequency);
    if (!state_.Online) return TuneResult::Offline;
    return SetFrequency(state_, state_.OutputFrequency) ? TuneResult::Sent
                                                        : TuneResult::NotSupported;
}

void MainWindow::ShowTuneResult(TuneResult result) {
    if (result == TuneResult::Sent)
        ShowStatus("f(SI570) = " + FormatNumber(state_.OutputFrequency) + " Hz");
    else if (result == TuneResult::NotSupported)
        ShowStatus(NotSupportedText);
}

void MainWindow::ShowStatus(std::string text) {
    StatusBar1.setText(std::move(text));
    statusSaysMissing_ = false;
}

void MainWindow::ShowInField(const std::string& text) {
    showingInField_ = true;
    Edit1.setText(text);
    showingInField_ = false;
}

bool MainWindow::FrequencyControlsEnabled() const { return FormMain.enabled() && Edit1.enabled(); }

TuneResult MainWindow::TuneTo(double hz) {
    if (!FrequencyControlsEnabled()) return TuneResult::Busy;
    // Only 0 Hz would reach the device unsearched (as a factory recall).
    const double output = OutputFor(state_, hz);
    if (!(output > 0) || !std::isfinite(output)) {
        ShowStatus(NotSupportedText);
        return TuneResult::NotSupported;
    }
    const double previous = state_.Frequency;
    const std::string previousText = Edit1.text();
    // The number itself is sent; the field only shows it.
    state_.Frequency = hz;
    ShowInField(FormatNumber(hz / UnitFactor()));
    const TuneResult result = SendAndShow();
    heldTune_ = result == TuneResult::Offline;
    if (result == TuneResult::NotSupported) {
        state_.Frequency = previous;
        state_.OutputFrequency = OutputFor(state_, previous);
        ShowInField(previousText);
    }
    return result;
}

void MainWindow::Step(double stepHz, bool down) {
    state_.Increment = stepHz;
    ShowIncrement();
    const long double value = ReadNumber(Edit1.text());
    const long double factor = UnitFactor();
    double result = static_cast<double>((value * factor + (down ? -stepHz : stepHz)) / factor);
    if (down && (result < 0 || std::isnan(result))) result = 0;
    Edit1.setText(FormatNumber(result));
    Edit1_Exit();
}

void MainWindow::Button1Click() { Step(1000000, false); }
void MainWindow::Button2Click() { Step(1000, false); }
void MainWindow::Button3Click() { Step(1, false); }
void MainWindow::Button4Click() { Step(1000000, true); }
void MainWindow::Button5Click() { Step(1000, true); }
void MainWindow::Button6Click() { Step(1, true); }

void MainWindow::Wheel(double deltaHz, bool& handled) {
    handled = true;
    const long double value = ReadNumber(Edit1.text());
    const long double factor = UnitFactor();
    // The new value shows before its change event sends it.
    Edit1.setText(FormatNumber(static_cast<double>((value * factor + deltaHz) / factor)),
                  [this] { FormMain.repaint(); });
    Edit1_Exit();
}

void MainWindow::Edit1MouseWheelUp(bool& handled) { Wheel(state_.Increment, handled); }
void MainWindow::Edit1MouseWheelDown(bool& handled) { Wheel(-state_.Increment, handled); }

void MainWindow::ComboBox1Change() {
    Edit1.setText(FormatNumber(state_.Frequency / UnitFactor()));
    Edit1_Exit();
}

void MainWindow::ChooseIncrement(ui::MenuItem& chosen, double incrementHz) {
    state_.Increment = incrementHz;
    ShowIncrement(&chosen);
}

double MainWindow::MenuIncrement(std::size_t item) const {
    return item < std::size(MenuSteps) ? MenuSteps[item] : state_.UserInc;
}

// The menu marks the step in use: the item chosen, else the first that
// offers it; a step that no item offers shows no mark.
void MainWindow::ShowIncrement(const ui::MenuItem* chosen) {
    const auto menu = IncrementMenu();
    for (std::size_t i = 0; i < menu.size() && !chosen; ++i)
        if (MenuIncrement(i) == state_.Increment) chosen = menu[i];
    for (ui::MenuItem* item : menu) item->setChecked(item == chosen);
    Edit1.setHint("Wheel step: " + StepText(state_.Increment));
}

void MainWindow::Edit1KeyPress(char& key) { key = KeyFilter(key, Decimal); }

void MainWindow::Edit1MouseMove() { Edit1.setFocus(); }

// --- online detection and keying ---------------------------------------------

void MainWindow::Timer1Timer() { PollOnline(); }

OnlinePoll MainWindow::PollOnline() {
    OnlinePoll poll;
    // A search error ends the poll here, before Online changes.
    poll.online = DevicePresent(state_);
    state_.Online = poll.online;
    ShowOnline(poll.online);
    if (!poll.online) {
        ShowMissingSynthesizer();
        return poll;
    }
    missedChoice_.reset();
    if (state_.PendingUpdate) {
        // A frequency tuned while offline is sent as the number it was.
        poll.sent = heldTune_ ? SendAndShow() : TakeField();
        state_.PendingUpdate = false;
    }
    // The send has said its own; else the line says what became of the search.
    if (statusSaysMissing_) ShowStatus(FoundText);
    return poll;
}

void MainWindow::ShowRigControl(const RigControlState& rig) {
    LabelRigControl.setCaption(RigControlCaption(rig));
    LabelRigControl.setHint(RigControlHint(rig));
    LabelRigControl.setColor(rig.Failed() ? ui::Maroon : ui::Black);
    LabelRigControl.setVisible(rig.outcome != RigControlOutcome::Off);
}

RxTxResult MainWindow::SwitchRxTx(bool transmit) {
    if (transmit && !FrequencyControlsEnabled()) return RxTxResult::Busy;
    if (!SetRxTxLine(state_, transmit)) return RxTxResult::Offline;
    transmitting_ = transmit;
    return RxTxResult::Done;
}

void MainWindow::Timer2Timer() { PollKey(state_); }

void MainWindow::ShowOnline(bool online) {
    Shape1.setBrush(online ? ui::Lime : ui::Red);
    Shape1.setCaption(online ? "Online indicator: online" : "Online indicator: offline");
    Label2.setCaption(online ? "Synthesizer online" : "Synthesizer offline");
}

// Said once, when a poll first misses the synthesizer (or another choice of
// it), so that a screen reader hears it once and a later message stays.
void MainWindow::ShowMissingSynthesizer() {
    if (missedChoice_ == state_.Device) return;
    missedChoice_ = state_.Device;
    StatusBar1.setText(LookingForText(state_));
    statusSaysMissing_ = true;
}

void MainWindow::CheckBox2Click() {
    const bool detect = CheckBox2.checked();
    Timer1.setEnabled(detect);
    Shape1.setVisible(detect);
    Label2.setVisible(detect);
    if (detect) return;
    state_.Online = true;
    // Nothing is looked for now.
    missedChoice_.reset();
    if (statusSaysMissing_) ShowStatus("");
}

void MainWindow::UncheckFskSilently() {
    fskGuard_ = true;
    CheckBox1.setChecked(false);
    fskGuard_ = false;
}

void MainWindow::CheckBox1Click() {
    if (fskGuard_) return;
    if (!CheckBox1.checked()) {
        Timer2.setEnabled(false);
        Timer1.setEnabled(true);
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
    state_.LastKeyState = -1;
    state_.FskBaseFrequency = state_.OutputFrequency;
    state_.FskShiftedFrequency = state_.OutputFrequency + state_.FSKShift;
    Timer1.setEnabled(false);
    Timer2.setEnabled(true);
    SetKeyingControlsEnabled(false);
}

void MainWindow::SetKeyingControlsEnabled(bool enabled) {
    for (ui::Button* button : StepButtons()) button->setEnabled(enabled);
    Edit1.setEnabled(enabled);
    ComboBox1.setEnabled(enabled);
    UpdateSetupItem();
}

// The setup dialog opens when it exists and keying is off.
void MainWindow::UpdateSetupItem() { Setup1.setEnabled(windows_.setup != nullptr && !CheckBox1.checked()); }

// --- menus -------------------------------------------------------------------

void MainWindow::Exit1Click() { FormMain.close(); }

void MainWindow::Setup1Click() {
    if (windows_.setup) windows_.setup->show();
}

void MainWindow::OpenModal(ui::Window* window) {
    SavedOnlineDetect = CheckBox2.checked();
    CheckBox2.setChecked(false);
    window->show();
    FormMain.setEnabled(false);
}

void MainWindow::ModalWindowClosed() {
    CheckBox2.setChecked(SavedOnlineDetect);
    FormMain.setEnabled(true);
}

void MainWindow::EEPROMSetup1Click() {
    if (windows_.eepromEditor) OpenModal(windows_.eepromEditor);
}

void MainWindow::Flash1Click() {
    if (!windows_.flasher) return;
    CheckBox1.setChecked(false);
    OpenModal(windows_.flasher);
}

void MainWindow::About1Click() {
    if (windows_.about) windows_.about->show();
}
