#pragma once
#include <memory>

#include "testconsole/Unit1.h"

class QWidget;

namespace ui::qt {
class FormWidget;
}

// The console window's widgets at their design positions, bound to
// TestConsole's controls. The console must outlive the view.
class TForm1View {
public:
    explicit TForm1View(TestConsole& console);
    ~TForm1View();
    QWidget* window() const;

private:
    std::unique_ptr<ui::qt::FormWidget> window_;
};
