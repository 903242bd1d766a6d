#pragma once
#include <memory>

#include "controller/AboutBox.h"

class QWidget;

namespace ui::qt {
class FormWidget;
}

// The About box's widgets, bound to AboutBox's controls. The About box must
// outlive the view.
class AboutBoxView {
public:
    explicit AboutBoxView(AboutBox& about);
    ~AboutBoxView();
    QWidget* window() const;

private:
    std::unique_ptr<ui::qt::FormWidget> window_;
};
