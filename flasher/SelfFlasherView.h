#pragma once
#include <memory>

#include "flasher/SelfFlasher.h"

class QWidget;

namespace ui::qt {
class FormWidget;
}

// The self-flasher's widgets, laid out and bound to SelfFlasher's controls.
// The flasher must outlive the view.
class SelfFlasherView {
public:
    explicit SelfFlasherView(SelfFlasher& flasher);
    ~SelfFlasherView();
    QWidget* window() const;

private:
    std::unique_ptr<ui::qt::FormWidget> window_;
};
