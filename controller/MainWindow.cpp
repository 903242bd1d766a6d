/*
 * Runs the main window: it turns typing, steps, the wheel, menus and keying into calls on the
 * synthesizer's tuner, keyer and memories, and shows what they report back. The field's text goes
 * through TakeField to the tuner, whose tuned event returns to ShowTuning. The settings in state_
 * are shared with the other windows. typedFrom_ marks where a run of typing began, so that it
 * enters the history as one jump. The flags takingField_, showingInField_ and fskGuard_ keep the
 * window from answering its own changes. The constructor binds the events before OnCreate puts the
 * loaded settings into the controls.
 */
#include "controller/MainWindow.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "common/AppError.h"
#include "common/EscapedText.h"
#include "common/NumberText.h"
#include "common/KeyFilter.h"
#include "synthesizer/SynthesizerInformation.h"
#include "synthesizer/WriteBack.h"

namespace {

constexpr const char* WheelHint = "Right-Click to modify the mouse wheel increment";
// The wheel steps of the increment menu's items before the user increment.
constexpr double MenuSteps[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
// In the order of StepButtons().
constexpr const char* StepButtonHints[] = {"+1 MHz", "+1 kHz", "+1 Hz", "-1 MHz", "-1 kHz", "-1 Hz"};

// The field's keys make digits and points; a number has one point at most.
bool OnePointAtMost(const std::string& text) { return std::count(text.begin(), text.end(), '.') <= 1; }

// A step as the menu says one: in the largest unit it fills ("12.5 kHz").
std::string StepText(double hz) {
    // Goes down from the largest unit until the step fills one: 12500 is less than a million but
    // not less than a thousand, so it is divided by 1000 and reads 12.5. A step below 1 Hz, or 0,
    // ends at the first unit.
    std::size_t unit = UnitFactors.size() - 1;
    while (unit > 0 && std::fabs(hz) < UnitFactors[unit]) --unit;
    return FormatNumber(hz / UnitFactors[unit]) + " " + UnitNames[unit];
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

// The settings must be loaded before this runs, as history_ is read here once from their text. A
// history loaded later would be overwritten by the next jump.
MainWindow::MainWindow(ui::Dispatcher& d, Session& session, Synthesizer& synthesizer)
    : window(d, "window", ControllerTitle, 424, 262),
      frequencyReadout(d, "frequencyReadout"),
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
      transmitLabel(d, "transmitLabel", ReceivingText),
      pttButton(d, "pttButton", "&PTT"),
      keyLamp(d, "keyLamp", ui::Gray),
      keyLabel(d, "keyLabel"),
      statusBar(d, "statusBar"),
      rigControlLabel(d, "rigControlLabel"),
      onlinePollTimer(d, "onlinePollTimer", OnlinePollMs, true),
      keyPollTimer(d, "keyPollTimer", 10, false),
      settingsSaveTimer(d, "settingsSaveTimer", SettingsSaveMs, true),
      fileMenu(d, "fileMenu", "&File"),
      exitItem(d, "exitItem", "&Quit"),
      tuneMenu(d, "tuneMenu", "&Tune"),
      backItem(d, "backItem", "&Back to the last frequency"),
      pttItem(d, "pttItem", "&Transmit (PTT)"),
      bandMenu(d, "bandMenu", "Ba&nd"),
      setupMenu(d, "setupMenu", "&Setup"),
      tuneAsYouTypeItem(d, "tuneAsYouTypeItem", "Tune as I &type"),
      snapToStepItem(d, "snapToStepItem", "S&nap steps to their multiples"),
      helpMenu(d, "helpMenu", "&Help"),
      manualItem(d, "manualItem", "&Manual"),
      synthesizerInformationItem(d, "synthesizerInformationItem", "Synthesizer &information…"),
      focusFrequencyItem(d, "focusFrequencyItem", "Go to the frequency field"),
      largeStepUpItem(d, "largeStepUpItem", "Large step up"),
      largeStepDownItem(d, "largeStepDownItem", "Large step down"),
      restoreFrequencyItem(d, "restoreFrequencyItem", "Put back the frequency tuned"),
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
      state_(session.State()),
      synthesizer_(synthesizer),
      history_(state_.frequencyHistory) {
    window.setHint(WheelHint);
    // The title and the unit box carry the hint but show none, not even the
    // window's; the field shows the wheel step instead.
    for (ui::Control* c :
         {static_cast<ui::Control*>(&frequencyLabel), static_cast<ui::Control*>(&unitBox)}) {
        c->setHint(WheelHint);
        c->setShowHint(false);
    }
    // What a step button does, in its tool tip.
    const auto buttons = StepButtons();
    for (std::size_t i = 0; i < buttons.size(); ++i) buttons[i]->setHint(StepButtonHints[i]);
    frequencyField.setTextRule(OnePointAtMost);
    frequencyReadout.setHint("Point at a digit and turn the wheel, or use the arrow keys, to tune by it");
    pttButton.setHint("Key the transmitter (Ctrl+T)");
    for (ui::MenuItem* option : OptionItems()) option->setCheckable(true);
    pttItem.setCheckable(true);
    // The band items must exist before the window listens to the tuner: the first tuning heard
    // runs ShowBand, which indexes them by the band's place in the table.
    MakeBandItems();
    ShowReadoutUnit();
    ShowIncrement();
    ShowOnline(false);
    ShowRigControl({});
    ShowTransmit();
    BindEvents();
    ListenToSynthesizer();
    ShowChosenSynthesizer();
    // A line a controller that crashed left keyed is not this one's.
    synthesizer_.keyer.TakeCharge();
}

MainWindow::~MainWindow() {
    // The listeners hold this window's pointer, and the synthesizer lives on after the window.
    // Left in place, the next tuning or poll would call into a destroyed object.
    for (const auto& stop : stopListening_) stop();
}

// Whoever tunes or polls, the window shows it.
void MainWindow::ListenToSynthesizer() {
    Tuner& tuner = synthesizer_.tuner;
    StatusLine& status = synthesizer_.statusLine;
    const int tuned = tuner.tuned.add([this](const Tuning& tuning) { ShowTuning(tuning); });
    const int polled = tuner.polled.add([this](const OnlinePoll& poll) {
        ShowOnline(poll.online);
        // The title and the offer to write back belong to the moment the synthesizer is found, so
        // the polls that merely find it still there end here.
        if (!poll.appeared) return;
        ShowChosenSynthesizer();
        OfferWriteBacks();
    });
    const int said = status.changed.add([this] { statusBar.setText(synthesizer_.statusLine.Text()); });
    Keyer& keyer = synthesizer_.keyer;
    const int keyed = keyer.changed.add([this] { ShowTransmit(); });
    // Each remover keeps a reference to the part it listens to, so the synthesizer must outlive
    // the window.
    stopListening_ = {[&tuner, tuned] { tuner.tuned.remove(tuned); },
                      [&tuner, polled] { tuner.polled.remove(polled); },
                      [&status, said] { status.changed.remove(said); },
                      [&keyer, keyed] { keyer.changed.remove(keyed); }};
}

void MainWindow::BindEvents() {
    window.onShow.add([this] { OnShow(); });
    window.onClose.add([this] { OnClose(); });
    // Text the window itself puts in by ShowInField raises the same event as typing. Without this
    // test a frequency tuned from elsewhere would be taken for the operator's and sent again.
    frequencyField.onChange.add([this] {
        if (!showingInField_) OnFrequencyEdited();
    });
    frequencyField.onClick.add([this] { OnFrequencyEdited(); });
    frequencyField.onExit.add([this] { OnFrequencyLeft(); });
    frequencyField.onKeyPress.add([this](char& key) { OnFrequencyKeyPress(key); });
    restoreFrequencyItem.onClick.add([this] { OnRestoreFrequencyClicked(); });
    backItem.onClick.add([this] { OnBackClicked(); });
    pttButton.onClick.add([this] { OnPttClicked(); });
    pttItem.onClick.add([this] { OnPttItemClicked(); });
    tuneAsYouTypeItem.onClick.add([this] { OnTuneAsYouTypeClicked(); });
    snapToStepItem.onClick.add([this] { OnSnapToStepClicked(); });
    synthesizerInformationItem.onClick.add([this] { OnSynthesizerInformationClicked(); });
    frequencyField.onMouseMove.add([this] { OnFrequencyMouseMove(); });
    frequencyField.onMouseWheelUp.add([this](bool& handled) { OnFrequencyWheelUp(handled); });
    frequencyField.onMouseWheelDown.add([this](bool& handled) { OnFrequencyWheelDown(handled); });
    unitBox.onChange.add([this] { OnUnitChanged(); });
    frequencyReadout.onStep.add([this](const ui::DigitStep& step) { OnReadoutStep(step); });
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
    settingsSaveTimer.onTimer.add([this] { OnSettingsSaveTimer(); });
    exitItem.onClick.add([this] { OnExitClicked(); });
    manualItem.onClick.add([this] { OnManualClicked(); });
    focusFrequencyItem.onClick.add([this] { OnFocusFrequencyClicked(); });
    largeStepUpItem.onClick.add([this] { OnLargeStepUpClicked(); });
    largeStepDownItem.onClick.add([this] { OnLargeStepDownClicked(); });

    // The user increment is taken at the moment of the click.
    const auto menu = IncrementMenu();
    for (std::size_t i = 0; i < menu.size(); ++i) {
        ui::MenuItem* item = menu[i];
        item->onClick.add([this, item, i] { ChooseIncrement(*item, MenuIncrement(i)); });
    }
}

void MainWindow::AddWindow(const WindowEntry& entry, ui::Window& opened) {
    auto item = std::make_unique<ui::MenuItem>(dispatcher_, entry.itemName, entry.caption);
    // The handler keeps the index and looks the entry up at the click, so it does not depend on
    // where the entry lies as further windows are added. Entries must therefore never be removed
    // or reordered.
    const std::size_t index = openedWindows_.size();
    item->onClick.add([this, index] { OnWindowItemClicked(openedWindows_.at(index)); });
    if (entry.opening == Opening::Modal) opened.onClose.add([this] { ModalWindowClosed(); });
    // A window may choose another synthesizer as it closes (the setup dialog).
    opened.onClose.add([this] { ShowChosenSynthesizer(); });
    // The item is owned through a pointer, so the addresses that WindowItems hands out stay good
    // when the list grows.
    openedWindows_.push_back({entry, &opened, std::move(item)});
    UpdateWindowItems();
}

std::vector<ui::MenuItem*> MainWindow::WindowItems(MenuPlace place) {
    std::vector<ui::MenuItem*> items;
    for (const OpenedWindow& opened : openedWindows_)
        if (opened.entry.place == place) items.push_back(opened.item.get());
    return items;
}

ui::MenuItem& MainWindow::WindowItem(const std::string& itemName) {
    for (const OpenedWindow& opened : openedWindows_)
        if (opened.item->name() == itemName) return *opened.item;
    throw std::out_of_range("no menu item " + itemName);
}

// A chosen device names itself in the title and the bus is not searched. Only with no choice and a
// synthesizer online are the attached ones listed; when that gives no name either, the title stays
// plain.
void MainWindow::ShowChosenSynthesizer() {
    // Names for people: the choice escaped, SynthesizerName already so.
    std::string name = EscapedText(state_.device);
    // With several attached, "the first found" is one of them: which one.
    if (name.empty() && state_.online)
        if (const auto driven = FirstFoundOfSeveral(ListSynthesizersOnBus(), state_.productName))
            name = SynthesizerName(*driven);
    const std::string title = ControllerTitle;
    window.setCaption(name.empty() ? title : title + " \u2013 " + name);
}

// The first nine stand in the order of MenuSteps and the user increment comes last; MenuIncrement
// goes by this position. An item added here needs its step at the same place there.
std::array<ui::MenuItem*, 10> MainWindow::IncrementMenu() {
    return {&step1HzItem, &step10HzItem, &step100HzItem, &step1KHzItem, &step10KHzItem,
            &step100KHzItem, &step1MHzItem, &step10MHzItem, &step100MHzItem, &userIncrementItem};
}

std::array<ui::Button*, 6> MainWindow::StepButtons() {
    return {&stepUpMHzButton,   &stepUpKHzButton,   &stepUpHzButton,
            &stepDownMHzButton, &stepDownKHzButton, &stepDownHzButton};
}

std::array<ui::MenuItem*, 3> MainWindow::KeyItems() {
    return {&focusFrequencyItem, &largeStepUpItem, &largeStepDownItem};
}

std::vector<ui::MenuItem*> MainWindow::TuneItems() { return {&backItem, &pttItem}; }

// The item's name leaves out the blanks: a band called "20 m" gets "band20mItem". The click
// handler keeps a reference to the band, so AmateurBands() has to give a view of a lasting table,
// not of a copy.
void MainWindow::MakeBandItems() {
    for (const Band& band : AmateurBands()) {
        std::string name(band.name);
        name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
        auto item = std::make_unique<ui::MenuItem>(dispatcher_, "band" + name + "Item",
                                                   std::string(band.name));
        item->setCheckable(true);
        item->onClick.add([this, &band] { OnBandClicked(band); });
        bandItems_.push_back(std::move(item));
    }
}

std::vector<ui::MenuItem*> MainWindow::BandItems() {
    std::vector<ui::MenuItem*> items;
    for (const auto& item : bandItems_) items.push_back(item.get());
    return items;
}

ui::MenuItem& MainWindow::BandItem(const std::string& itemName) {
    for (const auto& item : bandItems_)
        if (item->name() == itemName) return *item;
    throw std::out_of_range("no menu item " + itemName);
}

std::vector<ui::MenuItem*> MainWindow::OptionItems() {
    return {&tuneAsYouTypeItem, &snapToStepItem};
}

// --- lifecycle ---------------------------------------------------------------

void MainWindow::OnCreate() {
    LoadMemoryBook();
    ShowIncrement();
    tuneAsYouTypeItem.setChecked(state_.tuneAsYouType != 0);
    snapToStepItem.setChecked(state_.snapToStep != 0);
    // Without a settings file the frequency in state_ is only a default. Sending it would retune a
    // synthesizer that may already be running on one of its own, so the field and the unit are
    // left alone here.
    if (!session_.SettingsFileLoad().existed) {
        // Nothing of the operator's to send: the synthesizer's own frequency.
        synthesizer_.tuner.AdoptAtFirstFind();
        return;
    }
    // The unit comes first, because UnitFactor reads the box: 7100000 Hz shows as 7.1 in MHz but
    // as 7100 in kHz.
    unitBox.setItemIndex(state_.unit);
    ShowReadoutUnit();
    frequencyField.setText(FormatNumber(state_.frequency / UnitFactor()));
    TakeField();
    // Filling the field may have raised a change event that began a run of typing. It is
    // forgotten, or leaving the field would keep the start of the program as a jump.
    typedFrom_.reset();
    ShowBand();
}

// A box, not the status line, which the first online poll overwrites.
void MainWindow::OnShow() {
    // The window can be shown again after being hidden; the messages about unread files belong to
    // the first time. They are gathered into one box, a line for each.
    if (std::exchange(shownBefore_, true)) return;
    std::vector<std::string> said = session_.IgnoredSettingsTexts();
    if (!bookUnread_.empty()) said.push_back(bookUnread_);
    for (const std::string& unread : synthesizer_.memories.UnreadTexts()) said.push_back(unread);
    std::string message;
    for (const std::string& line : said) message += (message.empty() ? "" : "\n") + line;
    if (!message.empty()) dispatcher_.platform().showError(dispatcher_.programName(), message);
}

// The memories and the bands' last frequencies, beside the settings file.
void MainWindow::LoadMemoryBook() {
    try {
        synthesizer_.memories.Load(MemoryBookPath(session_.SettingsPath()));
    } catch (const AppError& error) {
        // Kept for OnShow instead of thrown on, so that OnCreate still goes on to load the unit
        // and the frequency.
        bookUnread_ = error.what();
    }
}

void MainWindow::SaveFiles() {
    // An AppError from the settings file ends the call before the memories are written. A caller
    // that catches one cannot count on either file being saved.
    session_.SaveSettingsFile();
    if (synthesizer_.memories.Changed()) synthesizer_.memories.WriteFile();
}

void MainWindow::OnClose() {
    try {
        SaveFiles();
    } catch (const AppError& error) {
        // Refusing for good would leave only kill. Cancel refuses as before:
        // the error box, and the window stays.
        if (!QuitWithoutSaving(error.what())) throw;
    }
}

// A kill loses at most the last second: settings that changed are saved
// once they have stood for one tick, so that turning the wheel does not
// write the file at every step.
void MainWindow::OnSettingsSaveTimer() {
    const std::string now = session_.SettingsFileText() + synthesizer_.memories.FileText();
    // The exchange remembers the new text and gives back that of the tick before. A change first
    // seen at tick 3 differs from tick 2 and waits; if it still stands at tick 4 it is saved then.
    const bool settled = now == std::exchange(seenAtLastTick_, now);
    // An idle window is settled at each tick, so the second condition is what keeps the files from
    // being written over and over.
    if (!settled || !(session_.SettingsChanged() || synthesizer_.memories.Changed())) return;
    try {
        SaveFiles();
    } catch (const AppError&) {
        // Said when the window closes, where the operator can choose.
    }
}

void MainWindow::OnEndWithoutClose() {
    // Keying ends and the device goes back to receive before the files are touched, so that a slow
    // or failing disk does not hold the transmitter on.
    synthesizer_.keyer.StopKeying();
    synthesizer_.keyer.Receive();
    try {
        SaveFiles();
    } catch (const AppError&) {
        // Nobody is there to ask; the file stays as it was.
    }
}

bool MainWindow::QuitWithoutSaving(const std::string& reason) {
    return dispatcher_.platform().confirm(dispatcher_.programName(),
                                          reason + "\n\nQuit without saving the settings?",
                                          "Quit without saving", "Cancel");
}

// --- frequency entry ---------------------------------------------------------

double MainWindow::UnitFactor() const { return UnitFactors.at(unitBox.itemIndex()); }

// While transmitting, digits wait for Enter: typing 14.2 would otherwise pass through 1 and 14 on
// the air. Steps and the wheel are not held back by this, as StepBy calls TakeField itself.
bool MainWindow::TunesAsTyped() const {
    return state_.tuneAsYouType != 0 && !synthesizer_.keyer.Transmitting();
}

void MainWindow::OnFrequencyEdited() {
    // The field is read first even when nothing will be tuned, because FieldFrequency also sets or
    // clears the field's problem message.
    if (!FieldFrequency() || !TunesAsTyped()) return;
    // Set at the first edit only. Going from 7100000 to a typed 14.2 tunes several frequencies on
    // the way, but the history gets just the start and the end.
    if (!typedFrom_) typedFrom_ = state_.frequency;
    TakeField();
}

// A field left holding no number takes the focus back.
void MainWindow::OnFrequencyLeft() {
    if (!FieldFrequency()) {
        frequencyField.setFocus();
        dispatcher_.platform().beep();
        return;
    }
    // With tuning as typed switched off, or while transmitting, this sends nothing: leaving the
    // field does not stand in for Enter.
    OnFrequencyEdited();
    NoteJump();
}

void MainWindow::OnFrequencyEntered() {
    // Enter tunes whatever TunesAsTyped says. Where typing has tuned already, the run's start is
    // known and must not be replaced by the frequency typed last.
    if (!typedFrom_) typedFrom_ = state_.frequency;
    if (!TakeField()) dispatcher_.platform().beep();
    NoteJump();
}

std::optional<double> MainWindow::FieldFrequency() {
    double value = 0;
    if (!TryReadNumber(frequencyField.text(), value) || !std::isfinite(value)) {
        frequencyField.setProblem(std::string("Type a frequency in ") +
                                  UnitNames.at(unitBox.itemIndex()) +
                                  ": digits, with one decimal point at most");
        return std::nullopt;
    }
    frequencyField.setProblem("");
    // Multiplied in long double and rounded to double at the end: 7.1 with a factor of 1000000
    // gives 7100000.
    return static_cast<double>(static_cast<long double>(value) * UnitFactor());
}

// Sends the field's number to the tuner and tells whether there was one. While takingField_ is
// set, ShowTuning leaves the text alone; otherwise "14.20" would be rewritten under the operator's
// hands.
bool MainWindow::TakeField() {
    const std::optional<double> hz = FieldFrequency();
    if (!hz) return false;
    takingField_ = true;
    try {
        synthesizer_.tuner.Set(*hz);
    } catch (...) {
        // Cleared on failure too, or later tunings from elsewhere would no longer show in the
        // field.
        takingField_ = false;
        throw;
    }
    takingField_ = false;
    return true;
}

// Ends a run of typing and keeps it as a jump to the frequency tuned now. It has to be called
// after the run's last tuning and before the next one from another source; with no run open it
// does nothing.
void MainWindow::NoteJump() {
    if (!typedFrom_) return;
    Jumped(*typedFrom_);
    typedFrom_.reset();
}

void MainWindow::Jumped(double from) {
    history_.Jump(from, state_.frequency);
    // The settings hold the history as text, so each change of history_ has to be copied there to
    // be saved.
    state_.frequencyHistory = history_.Text();
}

// A frequency tuned from elsewhere shows in the field, in its unit; the
// operator's own typing stays as typed.
void MainWindow::ShowTuning(const Tuning& tuning) {
    if (!takingField_) ShowInField(FormatNumber(tuning.frequency / UnitFactor()));
    // What the synthesizer makes: not a frequency it refused.
    if (tuning.result == TuneResult::Sent || tuning.result == TuneResult::Offline)
        frequencyReadout.setFrequency(tuning.frequency);
    ShowBand();
}

// The readout in the field's unit; its places down to the hertz, and the
// 100 MHz place always, so that no digit moves as the frequency grows.
void MainWindow::ShowReadoutUnit() {
    // The third unit, index 2, puts the point at place 6 and shows six decimals; index 0 shows
    // whole hertz.
    const int unitPlace = 3 * unitBox.itemIndex();
    frequencyReadout.setFormat({.unitPlace = unitPlace, .decimals = unitPlace, .highestPlace = 8});
}

void MainWindow::OnReadoutStep(const ui::DigitStep& step) {
    // Steps from the frequency the readout shows, not from the field's text, which may be half
    // typed. It goes straight to the tuner, so ShowTuning rewrites the field, and it keeps no
    // jump.
    synthesizer_.tuner.Set(
        ui::SteppedFrequency(frequencyReadout.frequency(), step, state_.snapToStep != 0));
}

// The band of the frequency tuned is checked; none outside every band.
void MainWindow::ShowBand() {
    // The bands are compared by address, so BandOf must point into the same table that
    // AmateurBands() gives. Its null, outside the bands, matches none and clears the marks.
    const Band* tuned = BandOf(state_.frequency);
    const auto bands = AmateurBands();
    for (std::size_t i = 0; i < bands.size(); ++i)
        bandItems_[i]->setChecked(tuned == &bands[i]);
}

void MainWindow::OnBandClicked(const Band& band) {
    // An open run of typing is closed first. Typing from 7100000 to 14200000 and then choosing a
    // band that recalls 21200000 keeps all three; the repeated 14200000 is dropped by the history.
    NoteJump();
    // Copied before the recall, which changes state_.frequency.
    const double from = state_.frequency;
    synthesizer_.memories.RecallBand(band);
    Jumped(from);
}

void MainWindow::ShowInField(const std::string& text) {
    showingInField_ = true;
    frequencyField.setText(text);
    showingInField_ = false;
    frequencyField.setProblem("");
}

void MainWindow::OnRestoreFrequencyClicked() {
    // What comes back is the last frequency tuned. When typing tunes at once that is the last
    // readable number typed, not the one from before the typing. The run is dropped without a
    // jump.
    ShowInField(FormatNumber(state_.frequency / UnitFactor()));
    typedFrom_.reset();
}

void MainWindow::OnBackClicked() {
    // A typed frequency enters the history before Back looks at it, so that Back returns to where
    // the typing began.
    NoteJump();
    const std::optional<double> back = history_.Back(state_.frequency);
    if (!back) {
        dispatcher_.platform().beep();
        return;
    }
    // Back only shortens the list and is not itself a jump. Calling Jumped here would add the
    // frequency just left, and a second Back would return to it, swinging between the two.
    state_.frequencyHistory = history_.Text();
    synthesizer_.tuner.Set(*back);
}

void MainWindow::StepBy(double deltaHz, bool floorAtZero, const std::function<void()>& shown) {
    // A number typed but not yet tuned is the starting point; with an unreadable field the step
    // goes from the frequency tuned.
    const double from = FieldFrequency().value_or(state_.frequency);
    double result = ui::SteppedBy(from, deltaHz, state_.snapToStep != 0);
    // For the buttons 500 Hz less 1000 Hz ends at 0. The wheel passes floorAtZero as false and
    // goes on to -500. A result that is no number also becomes 0 here.
    if (floorAtZero && deltaHz < 0 && (result < 0 || std::isnan(result))) result = 0;
    // A step tunes finely: it starts no run of typing.
    const bool typing = typedFrom_.has_value();
    frequencyField.setText(
        FormatNumber(static_cast<double>(result / static_cast<long double>(UnitFactor()))), shown);
    // The text's change event tunes only when TunesAsTyped allows it. This call makes a step count
    // with that option off and while transmitting as well.
    TakeField();
    // A run of typing that was open before the step stays open, so its start is still kept when
    // the field is left.
    if (!typing) typedFrom_.reset();
}

void MainWindow::Step(double stepHz, bool down) {
    // A step button also sets the wheel's step: after +k the wheel turns by 1 kHz, and the
    // increment menu's mark moves there.
    state_.wheelStep = stepHz;
    ShowIncrement();
    StepBy(down ? -stepHz : stepHz, true);
}

void MainWindow::OnStepUpMHzClicked() { Step(LargeStepHz, false); }
void MainWindow::OnStepUpKHzClicked() { Step(1000, false); }
void MainWindow::OnStepUpHzClicked() { Step(1, false); }
void MainWindow::OnStepDownMHzClicked() { Step(LargeStepHz, true); }
void MainWindow::OnStepDownKHzClicked() { Step(1000, true); }
void MainWindow::OnStepDownHzClicked() { Step(1, true); }
void MainWindow::OnLargeStepUpClicked() { Step(LargeStepHz, false); }
void MainWindow::OnLargeStepDownClicked() { Step(LargeStepHz, true); }

void MainWindow::Wheel(double deltaHz, bool& handled) {
    handled = true;
    // The new value shows before its change event sends it.
    // The wheel has no lower limit; what no setting reaches is said.
    StepBy(deltaHz, false, [this] { window.repaint(); });
}

void MainWindow::OnFrequencyWheelUp(bool& handled) { Wheel(state_.wheelStep, handled); }
void MainWindow::OnFrequencyWheelDown(bool& handled) { Wheel(-state_.wheelStep, handled); }

void MainWindow::OnUnitChanged() {
    state_.unit = unitBox.itemIndex();
    ShowReadoutUnit();
    // The text is made anew from the frequency tuned, so the synthesizer stays where it is: 7.1 in
    // MHz becomes 7100 in kHz. An edit that was not tuned yet is lost.
    frequencyField.setText(FormatNumber(state_.frequency / UnitFactor()));
    OnFrequencyEdited();
}

void MainWindow::ChooseIncrement(ui::MenuItem& chosen, double incrementHz) {
    state_.wheelStep = incrementHz;
    // The chosen item is passed on because two may offer the same step. With a user increment of
    // 1000, a search by value would mark the 1 kHz item instead of the one clicked.
    ShowIncrement(&chosen);
}

double MainWindow::MenuIncrement(std::size_t item) const {
    // Positions 0 to 8 are the fixed steps; position 9 reads the user increment as it is now, so a
    // change in the settings counts at the next call.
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

void MainWindow::OnFrequencyKeyPress(char& key) {
    // The filter's answer replaces the key before the test for Enter, so the filter has to let
    // '\r' through for Enter to tune.
    key = KeyFilter(key, Decimal);
    if (key == '\r') OnFrequencyEntered();
}

void MainWindow::OnFrequencyMouseMove() { frequencyField.setFocus(); }

// --- online detection and keying ---------------------------------------------

void MainWindow::OnOnlinePollTimer() { synthesizer_.tuner.Poll(); }

void MainWindow::ShowRigControl(const RigControlState& rig) {
    rigControlLabel.setCaption(RigControlCaption(rig));
    rigControlLabel.setHint(RigControlHint(rig));
    // A failure stands out as a warning, while rig control that is switched off takes the label
    // away altogether.
    rigControlLabel.setTextRole(rig.Failed() ? ui::TextRole::Warning : ui::TextRole::Plain);
    rigControlLabel.setVisible(rig.outcome != RigControlOutcome::Off);
}

// Nothing is shown here: a change of the key reaches the lamp through keyer.changed and
// ShowTransmit.
void MainWindow::OnKeyPollTimer() { synthesizer_.keyer.PollKey(); }

// As the synthesizer is found: a write that a program that died left on it
// is told of once a run, with the offer to write its backup back. Not while
// a job of this program resets the device and finds it again.
void MainWindow::OfferWriteBacks() {
    if (synthesizer_.journal.WriteUnderWay()) return;
    std::vector<JournalRecord> left;
    try {
        left = InterruptedWrites(synthesizer_.journal, state_);
    } catch (const AppError&) {
        return;  // the next poll meets the search's failure
    }
    ui::Platform& platform = dispatcher_.platform();
    for (const JournalRecord& record : left) {
        // Synthesizer and backup together make the key, so a second interrupted write on the same
        // device, with another backup, is still told of.
        const std::string key = record.target.identity + "\n" + record.backupPath;
        // Noted before the question is asked. "Not now" therefore holds for the rest of the run,
        // and a poll that comes while the box is open does not ask again.
        if (!offered_.insert(key).second) continue;
        // Without a backup there is nothing to write back, so the operator is told and not asked.
        if (record.backupPath.empty()) {
            platform.showError(dispatcher_.programName(), record.InterruptedText());
            continue;
        }
        if (!platform.confirm(dispatcher_.programName(),
                              record.InterruptedText() + "\n\nWrite the backup back now?",
                              "Write back", "Not now"))
            continue;
        const WriteBackResult written = WriteBack(synthesizer_, record);
        statusBar.setText(written.text);
        if (!written.done) platform.showError(dispatcher_.programName(), written.text);
    }
}

// Whoever keyed it: a rig client, kelvane-cli, this window.
void MainWindow::ShowTransmit() {
    const Keyer& keyer = synthesizer_.keyer;
    const bool transmitting = keyer.Transmitting();
    transmitLabel.setCaption(transmitting ? TransmittingText : ReceivingText);
    transmitLabel.setHint(transmitting ? TransmittingHint : ReceivingHint);
    transmitLabel.setTextRole(transmitting ? ui::TextRole::Error : ui::TextRole::Plain);
    // The button and the menu item follow the keyer, not the click. A request the keyer turned
    // down thus leaves both showing the true state.
    pttButton.setDown(transmitting);
    pttItem.setChecked(transmitting);

    const KeyPosition key = keyer.Key();
    const char* position = key == KeyPosition::Down ? "Mark"
                           : key == KeyPosition::Up ? "Space"
                                                    : "Key not read yet";
    keyLamp.setBrush(key == KeyPosition::Down ? ui::Red : ui::Gray);
    keyLamp.setCaption(std::string("FSK key: ") + position);
    keyLabel.setCaption(position);
    // The lamp and its text are there only during FSK keying; otherwise the key is not being read
    // and they would show an old position.
    keyLamp.setVisible(keyer.Keying());
    keyLabel.setVisible(keyer.Keying());
}

// The button has already changed its own state when the click arrives, so that state is the
// request. The menu item asks for the opposite of what the keyer reports.
void MainWindow::OnPttClicked() { SwitchTransmit(pttButton.down()); }

void MainWindow::OnPttItemClicked() { SwitchTransmit(!synthesizer_.keyer.Transmitting()); }

void MainWindow::SwitchTransmit(bool transmit) {
    const RxTxResult result = synthesizer_.keyer.SwitchRxTx(transmit);
    if (result == RxTxResult::Offline) statusBar.setText("PTT: the synthesizer is not attached");
    if (result == RxTxResult::Busy) statusBar.setText("PTT: not while keying or a maintenance window is open");
    // Needed after a refusal above all: offline or busy, the keyer may report no change, and the
    // button would stay pressed though nothing is transmitted.
    ShowTransmit();
}

void MainWindow::ShowOnline(bool online) {
    onlineIndicator.setBrush(online ? ui::Lime : ui::Red);
    onlineIndicator.setCaption(online ? "Online indicator: online" : "Online indicator: offline");
    onlineLabel.setCaption(online ? "Synthesizer online" : "Synthesizer offline");
}

void MainWindow::OnOnlineDetectClicked() {
    const bool detect = onlineDetectCheckBox.checked();
    onlinePollTimer.setEnabled(detect);
    onlineIndicator.setVisible(detect);
    onlineLabel.setVisible(detect);
    if (detect) return;
    // With detection off no poll tells whether the synthesizer is there, so it is taken to be
    // online; otherwise the last poll's offline answer would stand.
    synthesizer_.tuner.AssumeOnline();
    synthesizer_.statusLine.DetectionOff();
}

void MainWindow::UncheckFskSilently() {
    // Unchecking the box raises its click event. Without the guard OnFskClicked would take its
    // stopping branch for keying that never began.
    fskGuard_ = true;
    fskCheckBox.setChecked(false);
    fskGuard_ = false;
}

void MainWindow::OnFskClicked() {
    if (fskGuard_) return;
    Keyer& keyer = synthesizer_.keyer;
    if (!fskCheckBox.checked()) {
        // The key timer stops before the keyer does, so that no key poll follows StopKeying.
        keyPollTimer.setEnabled(false);
        onlinePollTimer.setEnabled(true);
        keyer.StopKeying();
        SetKeyingControlsEnabled(true);
        return;
    }
    bool found = false;
    try {
        found = keyer.StartKeying();
    } catch (...) {
        // Nothing but the box has changed by now, so unchecking it is enough to undo the click;
        // the timers and controls are switched only once keying has started. The error goes on to
        // be shown.
        UncheckFskSilently();
        throw;
    }
    if (!found) {
        UncheckFskSilently();
        return;
    }
    // While keying, the key poll takes the place of the online poll; the two timers are exchanged
    // here and changed back when the box is unchecked.
    onlinePollTimer.setEnabled(false);
    keyPollTimer.setEnabled(true);
    SetKeyingControlsEnabled(false);
}

// Locks what could retune the synthesizer during keying. The FSK box must already have its new
// state when this is called, as UpdateWindowItems reads it. The PTT controls stay enabled, and the
// keyer answers them with Busy.
void MainWindow::SetKeyingControlsEnabled(bool enabled) {
    for (ui::Button* button : StepButtons()) button->setEnabled(enabled);
    for (ui::MenuItem* item : KeyItems()) item->setEnabled(enabled);
    backItem.setEnabled(enabled);
    bandMenu.setEnabled(enabled);
    synthesizerInformationItem.setEnabled(enabled);
    frequencyField.setEnabled(enabled);
    frequencyReadout.setEnabled(enabled);
    unitBox.setEnabled(enabled);
    UpdateWindowItems();
}

void MainWindow::UpdateWindowItems() {
    // An item is disabled only when its window forbids keying and the FSK box is checked. Windows
    // marked StopsKeying stay available, because choosing one ends the keying.
    for (const OpenedWindow& opened : openedWindows_)
        opened.item->setEnabled(opened.entry.whileKeying != WhileKeying::Disabled ||
                                !fskCheckBox.checked());
}

// --- menus -------------------------------------------------------------------

void MainWindow::OnExitClicked() { window.close(); }

void MainWindow::OnManualClicked() {
    ui::ShowManual(dispatcher_.platform(), dispatcher_.programName());
}

void MainWindow::OnFocusFrequencyClicked() { frequencyField.setFocus(); }

void MainWindow::OnTuneAsYouTypeClicked() {
    // Any value but 0 counts as on, so a loaded 5 goes to 0 at the first click and to 1 at the
    // next.
    state_.tuneAsYouType = state_.tuneAsYouType != 0 ? 0 : 1;
    tuneAsYouTypeItem.setChecked(state_.tuneAsYouType != 0);
}

void MainWindow::OnSnapToStepClicked() {
    state_.snapToStep = state_.snapToStep != 0 ? 0 : 1;
    snapToStepItem.setChecked(state_.snapToStep != 0);
}

void MainWindow::OnSynthesizerInformationClicked() {
    const SynthesizerInformation information =
        ReadSynthesizerInformation(state_, synthesizer_.tuner);
    dispatcher_.platform().showInformation(dispatcher_.programName(), information.Text());
}

void MainWindow::OnWindowItemClicked(const OpenedWindow& opened) {
    // Unchecking the box runs OnFskClicked, so keying has ended before the window opens.
    if (opened.entry.whileKeying == WhileKeying::StopsKeying) fskCheckBox.setChecked(false);
    if (opened.entry.opening == Opening::Modal)
        OpenModal(*opened.window);
    else
        opened.window->show();
}

void MainWindow::OpenModal(ui::Window& modal) {
    // Remembered before the box is unchecked, which stops the online polls while the modal window
    // works with the device. ModalWindowClosed puts this value back.
    savedOnlineDetect = onlineDetectCheckBox.checked();
    onlineDetectCheckBox.setChecked(false);
    modal.show();
    // The main window is disabled once the other one shows. That keeps a second modal window from
    // being opened, which would overwrite the remembered detection setting.
    window.setEnabled(false);
    modalHold_.emplace(synthesizer_.tuner);
}

void MainWindow::ModalWindowClosed() {
    // The hold on the tuner goes before detection comes back, so that a poll started by the box
    // finds the tuner free. It undoes OpenModal and must run once for each time that ran.
    modalHold_.reset();
    onlineDetectCheckBox.setChecked(savedOnlineDetect);
    window.setEnabled(true);
}


