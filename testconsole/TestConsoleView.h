#pragma once
#include <memory>

#include "testconsole/TestConsole.h"

class QWidget;

namespace ui::qt {
class FormWidget;
}

// The console window's widgets at their design positions, bound to
// TestConsole's controls. The console must outlive the view.
class TestConsoleView {
public:
    explicit TestConsoleView(TestConsole& console);
    ~TestConsoleView();
    QWidget* window() const;

private:
    std::unique_ptr<ui::qt::FormWidget> window_;
};
