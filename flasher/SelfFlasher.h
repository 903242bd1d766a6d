#pragma once
// The self-flasher: a view of the firmware update. It introduces the
// synthesizer as it opens, lists what the update reads and is about to
// program and shows its progress as it goes; its buttons run the update and
// show how each operation ended, and are off while one runs.
#include <functional>
#include <vector>

#include "devicelink/SharedState.h"
#include "synthesizer/FirmwareUpdate.h"
#include "ui/Controls.h"

class SelfFlasher {
public:
    SelfFlasher(ui::Dispatcher& dispatcher, SharedState& state, FirmwareUpdate& update);
    ~SelfFlasher();
    SelfFlasher(const SelfFlasher&) = delete;
    SelfFlasher& operator=(const SelfFlasher&) = delete;

    // Handlers. The device's absence, a file that cannot be used and a
    // backup that cannot be made are the error box.
    void OnShow();
    void OnCheckVersionClicked();
    void OnDumpClicked();
    void OnFlashClicked();
    void OnVerifyClicked();
    void OnSaveDumpClicked();

    ui::Window window;
    ui::Label identificationLabel;  // the synthesizer and its firmware, as last identified
    ui::ListBox listing;
    ui::Button dumpButton;
    ui::Button checkVersionButton;
    ui::Button flashButton;
    ui::Button verifyButton;
    ui::Button saveDumpButton;  // saves the dump, enabled while the update keeps one
    ui::StatusBar statusBar;

private:
    // Holds every button off for as long as it lives.
    class ButtonsHeld;
    // Runs an operation of the update with the buttons held and its
    // progress shown.
    template <class Operation>
    auto Run(const Operation& operation);
    void ShowButtonStates();
    bool ApproveProgramming(const ProgrammingPlan& plan);
    void BindEvents();
    void ListenToUpdate();
    void ShowProgress(const Progress& progress);
    void ShowListing(const std::vector<std::string>& lines);
    ImageFileSource FileDialog();
    void ThrowIfAbsent(bool found, bool quoted) const;

    ui::Dispatcher& dispatcher_;
    SharedState& state_;
    FirmwareUpdate& update_;
    std::vector<std::function<void()>> stopListening_;
    FirmwareIdentity identity_;  // as the window last opened
    bool running_ = false;       // an operation of the update runs
};
