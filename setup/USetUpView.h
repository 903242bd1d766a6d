#pragma once
#include <memory>

#include "setup/USetUp.h"

class QWidget;

namespace ui::qt {
class FormWidget;
}

// The setup dialog's widgets, laid out and bound to TFormSetUp's controls.
// The dialog must outlive the view.
class TFormSetUpView {
public:
    explicit TFormSetUpView(TFormSetUp& setup);
    ~TFormSetUpView();
    QWidget* window() const;

private:
    std::unique_ptr<ui::qt::FormWidget> window_;
};
