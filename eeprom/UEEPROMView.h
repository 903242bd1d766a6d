#pragma once
#include <memory>

#include "eeprom/UEEPROM.h"

class QWidget;

namespace ui::qt {
class FormWidget;
}

// The EEPROM editor's widgets, laid out and bound to EepromEditor's
// controls. The editor must outlive the view.
class TFormEEPROMView {
public:
    explicit TFormEEPROMView(EepromEditor& editor);
    ~TFormEEPROMView();
    QWidget* window() const;

private:
    std::unique_ptr<ui::qt::FormWidget> window_;
};
