#pragma once
// The self-flasher: a view of the firmware update. It lists what the update
// reads and is about to program and shows its progress as it goes; its
// buttons run the update and show how each operation ended.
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
    void OnCheckVersionClicked();
    void OnDumpClicked();
    void OnFlashClicked();
    void OnVerifyClicked();
    void OnSaveDumpClicked();

    ui::Window window;
    ui::ListBox listing;
    ui::Button dumpButton;
    ui::Button checkVersionButton;
    ui::Button flashButton;
    ui::Button verifyButton;
    ui::Button saveDumpButton;  // saves the dump, enabled while the update keeps one
    ui::StatusBar statusBar;

private:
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
};
