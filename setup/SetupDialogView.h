#pragma once
#include <memory>

#include "setup/SetupDialog.h"

class QWidget;

namespace ui::qt {
class FormWidget;
}

// The setup dialog's widgets, laid out and bound to SetupDialog's controls.
// The dialog must outlive the view.
class SetupDialogView {
public:
    explicit SetupDialogView(SetupDialog& setup);
    ~SetupDialogView();
    QWidget* window() const;

private:
    std::unique_ptr<ui::qt::FormWidget> window_;
};
