/*
 * Builds the Qt widgets of the memories window and binds each to its control in MemoryList, which
 * holds the state and handles the events. The constructor stacks three parts in one column: the
 * table, a fixed-height area of hand-placed controls, and the status bar. Widgets are created with
 * a Qt parent, so the form held by window_ deletes them along with itself.
 */
#include "memories/MemoryListView.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ui/qt/Binders.h"
#include "ui/qt/Widgets.h"

using ui::qt::bind;

namespace {

// The list takes what the window gains; under it the name to save under,
// then the buttons for the list's current memory, Close at the bottom right.
constexpr int Margin = 16;
constexpr int Gap = 8;
constexpr int NameLabelWidth = 56;
// 16 + 56 + 8 = 80, so the field starts one gap after its label.
constexpr int FieldX = Margin + NameLabelWidth + Gap;
constexpr int RowHeight = 24;
constexpr int ButtonHeight = 28;
constexpr int ButtonWidth = 100;

QPushButton* Button(ui::Button& model, QWidget* parent, int x, int y) {
    auto* button = new QPushButton(parent);
    ui::qt::Place(button, {x, y, ButtonWidth, ButtonHeight});
    bind(model, button);
    return button;
}

QTableWidget* BuildTable(MemoryList& memories, QWidget* window) {
    auto* table = new QTableWidget(window);
    bind(memories.memoryTable, table);
    table->setAccessibleName("Memories");
    table->setAccessibleDescription("Enter or a double click recalls the memory");
    return table;
}

// Created top to bottom, left to right, so that Tab follows the eye.
QWidget* BuildActions(MemoryList& memories, QWidget* window) {
    auto* area = new QWidget(window);
    const int width = memories.window.clientWidth();
    // Only the width matters here, as the children are placed from its right edge: a client width
    // of 480 puts `right` at 464 and makes the name field 384 wide.
    area->resize(width, 0);
    const int right = width - Margin;
    int y = Gap;
    auto* label = new QLabel(area);
    ui::qt::Place(label, {Margin, y, NameLabelWidth, RowHeight});
    bind(memories.nameLabel, label);
    auto* name = new QLineEdit(area);
    ui::qt::Place(name, {FieldX, y, right - FieldX, RowHeight});
    bind(memories.nameField, name);
    label->setBuddy(name);
    name->setAccessibleName("Name");
    y += RowHeight + Gap;

    auto* profile = new QCheckBox(area);
    // Ends one gap short of the Save button, which shares this row.
    ui::qt::Place(profile, {Margin, y, right - ButtonWidth - Gap - Margin, ButtonHeight});
    bind(memories.multiplierAndOffsetCheckBox, profile);
    Button(memories.saveButton, area, right - ButtonWidth, y);
    y += ButtonHeight + Gap;

    auto* line = new QFrame(area);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    ui::qt::Place(line, {Margin, y, right - Margin, 2});
    // Counted from the top of the 2-pixel line, so 6 pixels stay clear below it.
    y += Gap;

    Button(memories.recallButton, area, Margin, y);
    Button(memories.deleteButton, area, Margin + ButtonWidth + Gap, y);
    Button(memories.closeButton, area, right - ButtonWidth, y);
    ui::qt::KeepChildrenInside(area, Gap);
    area->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return area;
}

}  // namespace

MemoryListView::MemoryListView(MemoryList& memories)
    : window_(std::make_unique<ui::qt::FormWidget>()) {
    ui::qt::FormWidget* window = window_.get();
    // The program ends with its main window, even while this one is open.
    window->setAttribute(Qt::WA_QuitOnClose, false);
    QVBoxLayout* column = ui::qt::ColumnLayout(window);
    // Stretch 1 gives the table the spare height; the actions' Fixed policy keeps them from
    // growing.
    column->addWidget(BuildTable(memories, window), 1);
    QWidget* actions = BuildActions(memories, window);
    ui::qt::KeepInSight(actions);
    column->addWidget(actions);
    ui::qt::addBoundStatusBar(column, memories.statusBar);
    bind(memories.window, window);
}

// Defaulted here because unique_ptr needs the complete FormWidget to delete it, and the header
// only declares that class.
MemoryListView::~MemoryListView() = default;

// The view keeps ownership; the pointer is valid only while the view lives.
QWidget* MemoryListView::window() const { return window_.get(); }
