#pragma once
// The main window of the controller: frequency entry and stepping, online
// detection, FSK keying, and the menus that open the other windows.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "devicelink/SharedState.h"
#include "synthesizer/Session.h"
#include "controller/FrequencyHistory.h"
#include "synthesizer/Synthesizer.h"
#include "ui/Controls.h"
#include "ui/FrequencyReadout.h"

// Hz per unit of the unit box, and the units' names.
constexpr std::array<double, 3> UnitFactors = {1, 1000, 1000000};
constexpr std::array<const char*, 3> UnitNames = {"Hz", "kHz", "MHz"};
constexpr const char* ControllerTitle = "Kelvane 2";

// The step of the +M and -M buttons and of Page Up and Page Down.
constexpr double LargeStepHz = 1000000;

// How often the settings are looked at, to be saved once they changed.
constexpr int SettingsSaveMs = 500;

// What the transmit indicator says, and what it tells a screen reader.
constexpr const char* ReceivingText = "RX";
constexpr const char* TransmittingText = "TX";
constexpr const char* ReceivingHint = "Receiving";
constexpr const char* TransmittingHint = "Transmitting: the RX/TX line is keyed";

// Where the menu item that opens a window stands.
enum class MenuPlace {
    Tune,   // in the Tune menu, after its own items
    Setup,  // in the Setup menu
    Help,   // in the Help menu, after the manual
};

// How the main window opens a window.
enum class Opening {
    Beside,  // the main window stays usable
    Modal,   // the main window waits for it to close, with online detection
             // off and the tuner held meanwhile
};

// What becomes of its menu item while FSK keying runs.
enum class WhileKeying {
    Opens,        // it opens, and keying goes on
    Disabled,     // the item is off
    StopsKeying,  // keying stops first
};

// A window the main window opens from its menu.
struct WindowEntry {
    const char* itemName;  // the menu item's object name: "generalSetupItem"
    const char* caption;   // "&General…"
    MenuPlace place;
    Opening opening;
    WhileKeying whileKeying;
};

// Where the rig-control server stands.
enum class RigControlOutcome {
    Off,           // no port is set
    Listening,
    PortInUse,     // another program holds the port
    CannotListen,  // any other reason the system gives
};

struct RigControlState {
    RigControlOutcome outcome = RigControlOutcome::Off;
    std::string host;  // where it listens, or tried to
    int port = 0;
    std::string reason;  // why it cannot, in the system's words, for a person

    bool Failed() const {
        return outcome == RigControlOutcome::PortInUse || outcome == RigControlOutcome::CannotListen;
    }
};

class MainWindow {
public:
    // A view of the synthesizer's tuner and keyer: it shows every tuning and
    // poll, whoever made it. The session's settings are loaded.
    MainWindow(ui::Dispatcher& dispatcher, Session& session, Synthesizer& synthesizer);
    ~MainWindow();

    // Adds the menu item that opens `window`, as `entry` says; closing the
    // window hands control back. The window must outlive this one.
    void AddWindow(const WindowEntry& entry, ui::Window& window);
    // The items that open windows, in the order added.
    std::vector<ui::MenuItem*> WindowItems(MenuPlace place);
    // The item of that object name; throws std::out_of_range for none.
    ui::MenuItem& WindowItem(const std::string& itemName);

    // Shows the rig-control server's state in its own field, which the
    // status line's frequency messages leave alone.
    void ShowRigControl(const RigControlState& rig);
    // Names the chosen synthesizer in the title, "Kelvane 2 – A1B2", or the
    // first found when several are attached; the plain title for the first
    // found alone.
    void ShowChosenSynthesizer();

    // Lifecycle. A close whose settings cannot be saved asks whether to quit
    // without them; Cancel shows the error and keeps the window open.
    void OnCreate();
    void OnClose();
    // The program ends without the window closing (a stop signal, a lost
    // display): keying stops, the transmitter goes back to receive, and the
    // settings are saved where they can be.
    void OnEndWithoutClose();
    // When the window first shows, says each value of the settings file
    // that was ignored.
    void OnShow();

    // Frequency entry and stepping. The field tunes as it is typed in when
    // the settings say so and the transmitter is not keyed; Enter always.
    void OnFrequencyEdited();
    void OnFrequencyEntered();
    void OnFrequencyLeft();
    void OnRestoreFrequencyClicked();
    void OnBackClicked();
    void OnStepUpMHzClicked();
    void OnStepUpKHzClicked();
    void OnStepUpHzClicked();
    void OnStepDownMHzClicked();
    void OnStepDownKHzClicked();
    void OnStepDownHzClicked();
    void OnFrequencyWheelUp(bool& handled);
    void OnFrequencyWheelDown(bool& handled);
    void OnUnitChanged();
    void OnFrequencyKeyPress(char& key);
    void OnReadoutStep(const ui::DigitStep& step);
    void OnFrequencyMouseMove();

    // Online detection and keying.
    void OnOnlinePollTimer();
    void OnKeyPollTimer();
    void OnSettingsSaveTimer();
    void OnFskClicked();
    void OnOnlineDetectClicked();
    void OnPttClicked();
    void OnPttItemClicked();

    // Menus and keys.
    void OnExitClicked();
    void OnManualClicked();
    void OnFocusFrequencyClicked();
    void OnLargeStepUpClicked();
    void OnLargeStepDownClicked();
    void OnTuneAsYouTypeClicked();
    void OnSnapToStepClicked();
    void OnSynthesizerInformationClicked();
    // Tunes to the band's last frequency used, or its start.
    void OnBandClicked(const Band& band);

    ui::Window window;
    // What the synthesizer is on (offline: what will be sent), large, tuned
    // by digit.
    ui::FrequencyReadout frequencyReadout;
    ui::Label frequencyLabel;
    ui::WheelEdit frequencyField;
    ui::ComboBox unitBox;
    ui::Button stepUpMHzButton;
    ui::Button stepUpKHzButton;
    ui::Button stepUpHzButton;
    ui::Button stepDownMHzButton;
    ui::Button stepDownKHzButton;
    ui::Button stepDownHzButton;
    ui::Shape onlineIndicator;
    ui::Label onlineLabel;
    ui::CheckBox fskCheckBox;
    ui::CheckBox onlineDetectCheckBox;
    // Whether the transmitter is keyed, from whatever source.
    ui::Label transmitLabel;
    // Keys the transmitter, as a rig client's T 1 does.
    ui::SpeedButton pttButton;
    // While FSK keying: the key as last read, mark (down) or space (up).
    ui::Shape keyLamp;
    ui::Label keyLabel;
    ui::StatusBar statusBar;
    // The rig-control field, at the right of the status bar; hidden when off.
    ui::Label rigControlLabel;
    ui::Timer onlinePollTimer;
    ui::Timer keyPollTimer;
    ui::Timer settingsSaveTimer;

    // Main menu.
    ui::MenuItem fileMenu;
    ui::MenuItem exitItem;
    ui::MenuItem tuneMenu;
    ui::MenuItem backItem;
    ui::MenuItem pttItem;
    // A submenu of the Tune menu: an item per amateur band.
    ui::MenuItem bandMenu;
    ui::MenuItem setupMenu;
    // Options, after the windows of the Setup menu.
    ui::MenuItem tuneAsYouTypeItem;
    ui::MenuItem snapToStepItem;
    ui::MenuItem helpMenu;
    ui::MenuItem manualItem;
    ui::MenuItem synthesizerInformationItem;

    // Reached by their keys only, in no menu.
    ui::MenuItem focusFrequencyItem;
    ui::MenuItem largeStepUpItem;
    ui::MenuItem largeStepDownItem;
    // Escape in the field.
    ui::MenuItem restoreFrequencyItem;

    // Context menu of wheel increments, in menu order.
    ui::MenuItem step1HzItem;
    ui::MenuItem step10HzItem;
    ui::MenuItem step100HzItem;
    ui::MenuItem step1KHzItem;
    ui::MenuItem step10KHzItem;
    ui::MenuItem step100KHzItem;
    ui::MenuItem step1MHzItem;
    ui::MenuItem step10MHzItem;
    ui::MenuItem step100MHzItem;
    ui::MenuItem userIncrementItem;

    std::array<ui::MenuItem*, 10> IncrementMenu();
    std::array<ui::Button*, 6> StepButtons();
    std::array<ui::MenuItem*, 3> KeyItems();
    // The Tune menu and the options, in menu order.
    std::vector<ui::MenuItem*> TuneItems();
    // The band submenu's items, in AmateurBands() order: "band20mItem".
    std::vector<ui::MenuItem*> BandItems();
    // The item of that object name; throws std::out_of_range for none.
    ui::MenuItem& BandItem(const std::string& itemName);
    std::vector<ui::MenuItem*> OptionItems();

    // Online detection state while the EEPROM editor or the self-flasher is open.
    bool savedOnlineDetect = false;

private:
    void BindEvents();
    void ListenToSynthesizer();
    // The field's number as the operator's frequency, given to the tuner;
    // the operator is told when the field holds no number.
    // Whether typing tunes now, or waits for Enter.
    bool TunesAsTyped() const;
    // The field's number in Hz; none, and the field marked, when it holds none.
    std::optional<double> FieldFrequency();
    bool TakeField();
    // The operator went to a frequency by a jump (a typed one, Back): kept
    // for Back.
    void NoteJump();
    // Kept for Back: the operator went from `from` to the frequency now.
    void Jumped(double from);
    void ShowTuning(const Tuning& tuning);
    void ShowBand();
    void ShowReadoutUnit();
    void MakeBandItems();
    void ShowInField(const std::string& text);
    void Step(double stepHz, bool down);
    // From the field's number, or what is tuned when it holds none; a step
    // button's step down stops at 0.
    void StepBy(double deltaHz, bool floorAtZero, const std::function<void()>& shown = {});
    void Wheel(double deltaHz, bool& handled);
    void ChooseIncrement(ui::MenuItem& item, double incrementHz);
    double MenuIncrement(std::size_t item) const;
    void ShowIncrement(const ui::MenuItem* chosen = nullptr);
    void SetKeyingControlsEnabled(bool enabled);
    void UpdateWindowItems();
    void UncheckFskSilently();
    void ShowOnline(bool online);
    void ShowTransmit();
    void SwitchTransmit(bool transmit);
    void OfferWriteBacks();
    void LoadMemoryBook();
    // The settings file, and the memory book when it changed. Throws AppError.
    void SaveFiles();
    bool QuitWithoutSaving(const std::string& reason);
    struct OpenedWindow {
        WindowEntry entry;
        ui::Window* window;
        std::unique_ptr<ui::MenuItem> item;
    };
    void OnWindowItemClicked(const OpenedWindow& opened);
    void OpenModal(ui::Window& modal);
    void ModalWindowClosed();
    double UnitFactor() const;

    ui::Dispatcher& dispatcher_;
    Session& session_;
    SharedState& state_;
    Synthesizer& synthesizer_;
    std::vector<std::function<void()>> stopListening_;
    bool shownBefore_ = false;
    std::string seenAtLastTick_;  // the settings as the save timer last saw them
    // The interrupted writes told of in this run.
    std::set<std::string> offered_;
    std::vector<OpenedWindow> openedWindows_;
    bool fskGuard_ = false;
    bool showingInField_ = false;
    // The field is being taken: it shows what the operator typed.
    bool takingField_ = false;
    FrequencyHistory history_;
    std::vector<std::unique_ptr<ui::MenuItem>> bandItems_;
    // Why the memory book could not be read; said when the window first shows.
    std::string bookUnread_;
    // Where the operator was when this run of typing began.
    std::optional<double> typedFrom_;
    // Holds the tuner while a window opened as modal is open.
    std::optional<Tuner::Hold> modalHold_;
};
