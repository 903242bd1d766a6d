#pragma once
#include "ui/Controls.h"

// Where updates are published, and the build's date and platform: build
// settings.
extern const char* const UpdatesAddress;
extern const char* const BuildDate;
extern const char* const BuildPlatform;

// The About box, shown without blocking the main window.
class AboutBox {
public:
    explicit AboutBox(ui::Dispatcher& dispatcher);
    void FormCreate();
    void Button1Click();

    ui::Window FAbout;
    ui::Label Label1;
    ui::Label Label2;
    ui::Label Label3;
    // Closes the box; Escape presses it.
    ui::Button Button1;
};
