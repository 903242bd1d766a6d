#pragma once
#include <memory>

#include "eeprom/EepromEditor.h"

class QWidget;

namespace ui::qt {
class FormWidget;
}

// The EEPROM editor's widgets, laid out and bound to EepromEditor's
// controls. The editor must outlive the view.
class EepromEditorView {
public:
    explicit EepromEditorView(EepromEditor& editor);
    ~EepromEditorView();
    QWidget* window() const;

private:
    std::unique_ptr<ui::qt::FormWidget> window_;
};
