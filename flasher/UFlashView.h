#pragma once
#include <memory>

#include "flasher/UFlash.h"

class QWidget;

namespace ui::qt {
class FormWidget;
}

// The self-flasher's widgets, laid out and bound to SelfFlasher's controls.
// The flasher must outlive the view.
class TFormFlashView {
public:
    explicit TFormFlashView(SelfFlasher& flasher);
    ~TFormFlashView();
    QWidget* window() const;

private:
    std::unique_ptr<ui::qt::FormWidget> window_;
};
