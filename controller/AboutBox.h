#pragma once
#include "ui/Controls.h"

// Where updates are published, the version with its date (the last
// commit's) and the platform built for: build settings.
extern const char* const UpdatesAddress;
extern const char* const ProgramVersion;
extern const char* const ReleaseDate;
extern const char* const BuildPlatform;

// The About box, shown without blocking the main window.
class AboutBox {
public:
    explicit AboutBox(ui::Dispatcher& dispatcher);
    void OnCreate();
    void OnCloseClicked();

    ui::Window window;
    ui::Label titleLabel;
    ui::Label buildLabel;
    ui::Label toolkitLabel;
    // Closes the box; Escape presses it.
    ui::Button closeButton;
};
