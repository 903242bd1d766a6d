#pragma once
#include <memory>

#include "memories/MemoryList.h"

class QWidget;

namespace ui::qt {
class FormWidget;
}

// The memories window's widgets, laid out and bound to MemoryList's
// controls. The window must outlive the view.
class MemoryListView {
public:
    explicit MemoryListView(MemoryList& memories);
    ~MemoryListView();
    QWidget* window() const;

private:
    std::unique_ptr<ui::qt::FormWidget> window_;
};
