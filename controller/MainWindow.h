#pragma once
// The main window of the controller: frequency entry and stepping, online
// detection, FSK keying, and the menus that open the other windows.
#include <array>
#include <optional>
#include <string>

#include "devicelink/SharedState.h"
#include "synthesizer/Session.h"
#include "ui/Controls.h"

// Hz per unit of the unit box, and the units' names.
constexpr std::array<double, 3> UnitFactors = {1, 1000, 1000000};
constexpr std::array<const char*, 3> UnitNames = {"Hz", "kHz", "MHz"};
constexpr const char* ControllerTitle = "Kelvane 2";
// What the status line says of a frequency no divider setting reaches.
constexpr const char* NotSupportedText = "frequency not supported";

// The other windows the main window opens; absent ones leave their menu
// items disabled. The EEPROM editor and the self-flasher are opened as if
// modal: closing one of them hands control back to the main window.
struct OtherWindows {
    ui::Window* setup = nullptr;
    ui::Window* about = nullptr;
    ui::Window* eepromEditor = nullptr;
    ui::Window* flasher = nullptr;
};

// What became of a frequency given to the main window.
enum class TuneResult {
    Sent,          // the synthesizer was told
    NotSupported,  // no divider setting reaches it; nothing was sent
    Offline,       // kept, and sent when the synthesizer is next found
    Busy,          // the frequency controls are disabled (keying, a modal window)
};

// What became of a switch of the RX/TX line.
enum class RxTxResult {
    Done,     // the line is as asked
    Offline,  // the synthesizer is missing; the line is as it was
    Busy,     // transmit was asked while the frequency controls are disabled
};

// One look for the synthesizer.
struct OnlinePoll {
    bool online = false;
    // What became of the frequency that waited for the synthesizer, if one did.
    std::optional<TuneResult> sent;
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
    // The session's settings are loaded.
    MainWindow(ui::Dispatcher& dispatcher, Session& session);

    // Links the other windows, both ways, once they exist.
    void LinkWindows(const OtherWindows& windows);

    // Operations for other code.
    // Tunes to `hz`, the operator's frequency before multiplier and offset,
    // shown in the field in its unit and in the status line as if typed. A
    // refused frequency leaves the field, the state and the device as they were.
    TuneResult TuneTo(double hz);
    double CurrentFrequency() const { return state_.frequency; }
    double OutputFrequency() const { return state_.outputFrequency; }
    OnlinePoll PollOnline();
    // The device's RX/TX line (true: transmit). Receive is never refused:
    // it is the safe state.
    RxTxResult SwitchRxTx(bool transmit);
    bool Transmitting() const { return transmitting_; }
    // Shows the rig-control server's state in its own field, which the
    // status line's frequency messages leave alone.
    void ShowRigControl(const RigControlState& rig);
    // Names the chosen synthesizer in the title, "Kelvane 2 – A1B2"; the
    // plain title when the first found is used.
    void ShowChosenSynthesizer();

    // Lifecycle. A close whose settings cannot be saved asks whether to quit
    // without them; Cancel shows the error and keeps the window open.
    void OnCreate();
    void OnClose();
    // When the window first shows, says each value of the settings file
    // that was ignored.
    void OnShow();

    // Frequency entry and stepping.
    void OnFrequencyEdited();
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
    void OnFrequencyMouseMove();

    // Online detection and keying.
    void OnOnlinePollTimer();
    void OnKeyPollTimer();
    void OnFskClicked();
    void OnOnlineDetectClicked();

    // Menus.
    void OnExitClicked();
    void OnGeneralSetupClicked();
    void OnEepromEditorClicked();
    void OnFlasherClicked();
    void OnAboutClicked();

    ui::Window window;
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
    ui::StatusBar statusBar;
    // The rig-control field, at the right of the status bar; hidden when off.
    ui::Label rigControlLabel;
    ui::Timer onlinePollTimer;
    ui::Timer keyPollTimer;

    // Main menu.
    ui::MenuItem exitItem;
    ui::MenuItem setupMenu;
    ui::MenuItem generalSetupItem;
    ui::MenuItem eepromEditorItem;
    ui::MenuItem flasherItem;
    ui::MenuItem aboutItem;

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

    // Online detection state while the EEPROM editor or the self-flasher is open.
    bool savedOnlineDetect = false;

private:
    void BindEvents();
    // The field's number as the operator's frequency, then sent; none when
    // the field holds no number (the operator is told).
    std::optional<TuneResult> TakeField();
    TuneResult SendFrequency();
    TuneResult SendAndShow();
    void ShowTuneResult(TuneResult result);
    void ShowInField(const std::string& text);
    bool FrequencyControlsEnabled() const;
    void Step(double stepHz, bool down);
    void Wheel(double deltaHz, bool& handled);
    void ChooseIncrement(ui::MenuItem& item, double incrementHz);
    double MenuIncrement(std::size_t item) const;
    void ShowIncrement(const ui::MenuItem* chosen = nullptr);
    void SetKeyingControlsEnabled(bool enabled);
    void UpdateSetupItem();
    void UncheckFskSilently();
    void ShowOnline(bool online);
    void ShowMissingSynthesizer();
    void ShowStatus(std::string text);
    bool QuitWithoutSaving(const std::string& reason);
    void OpenModal(ui::Window* modal);
    void ModalWindowClosed();
    double UnitFactor() const;

    ui::Dispatcher& dispatcher_;
    Session& session_;
    SharedState& state_;
    bool shownBefore_ = false;
    OtherWindows windows_;
    bool fskGuard_ = false;
    bool showingInField_ = false;
    // TuneTo kept a frequency while offline, and the field still shows it.
    bool heldTune_ = false;
    bool transmitting_ = false;
    // The synthesizer choice the last poll missed; none when it was found.
    std::optional<std::string> missedChoice_;
    // The status line says what the polls look for.
    bool statusSaysMissing_ = false;
};
