#pragma once
#include <memory>

#include "controller/UKelvane.h"

class QWidget;

namespace ui::qt {
class FormWidget;
}

// The main window's widgets, laid out and bound to TFormMain's controls.
// The form must outlive the view.
class TFormMainView {
public:
    explicit TFormMainView(TFormMain& form);
    ~TFormMainView();
    QWidget* window() const;

private:
    std::unique_ptr<ui::qt::FormWidget> window_;
};
