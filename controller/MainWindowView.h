#pragma once
#include <memory>

#include "controller/MainWindow.h"

class QWidget;

namespace ui::qt {
class FormWidget;
}

// The main window's widgets, laid out and bound to MainWindow's controls.
// The form must outlive the view.
class MainWindowView {
public:
    explicit MainWindowView(MainWindow& form);
    ~MainWindowView();
    QWidget* window() const;

private:
    std::unique_ptr<ui::qt::FormWidget> window_;
};
