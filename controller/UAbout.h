#pragma once
#include "ui/Controls.h"

// The About box, shown without blocking the main window.
class TFAbout {
public:
    explicit TFAbout(ui::Dispatcher& dispatcher);
    void FormCreate();

    ui::Window FAbout;
    ui::Label Label1;
    ui::Label Label2;
    ui::Label Label3;
};
