#pragma once
#include <memory>

#include "controller/UAbout.h"

class QWidget;

namespace ui::qt {
class FormWidget;
}

// The About box's widgets, bound to TFAbout's controls. The About box must
// outlive the view.
class TFAboutView {
public:
    explicit TFAboutView(TFAbout& about);
    ~TFAboutView();
    QWidget* window() const;

private:
    std::unique_ptr<ui::qt::FormWidget> window_;
};
