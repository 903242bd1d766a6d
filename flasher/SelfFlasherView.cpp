#include "flasher/SelfFlasherView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/qt/Binders.h"
#include "ui/qt/TextColors.h"
#include "ui/qt/Widgets.h"

using ui::qt::bind;

namespace {

constexpr int ListHeight = 353;
constexpr int ListFontPixels = 16;
constexpr int ButtonWidth = 113;
constexpr int ButtonHeight = 25;
constexpr int Margin = 12;

QLabel* BuildIdentification(SelfFlasher& flasher, QWidget* window) {
    auto* label = new QLabel(window);
    const int margin = ui::qt::Scaled(Margin);
    label->setContentsMargins(margin, margin / 4, margin, margin / 4);
    label->setWordWrap(true);
    bind(flasher.identificationLabel, label);
    return label;
}

QListWidget* BuildListing(SelfFlasher& flasher, QWidget* window) {
    auto* list = new QListWidget(window);
    list->setFixedHeight(ui::qt::Scaled(ListHeight));
    bind(flasher.listing, list);
    ui::qt::UseFixedFont(list, ListFontPixels);
    ui::qt::UseTextHue(list, Qt::blue);
    list->setAccessibleName("Flash listing");
    return list;
}

// Left to right: dump and its save, check, flash, and verify at the right.
QHBoxLayout* BuildButtons(SelfFlasher& flasher, QWidget* window) {
    auto* row = new QHBoxLayout;
    const int margin = ui::qt::Scaled(Margin);
    row->setContentsMargins(margin, margin, margin, margin);
    row->setSpacing(margin);
    const auto button = [&](ui::Button& model) {
        auto* widget = new QPushButton(window);
        widget->setFixedSize(ui::qt::Scaled(ButtonWidth), ui::qt::Scaled(ButtonHeight));
        bind(model, widget);
        row->addWidget(widget);
        return widget;
    };
    button(flasher.dumpButton);
    button(flasher.saveDumpButton)
        ->setAccessibleDescription("Save the last dump as an Intel hex file");
    button(flasher.checkVersionButton);
    button(flasher.flashButton);
    row->addStretch(1);
    button(flasher.verifyButton);
    return row;
}

}  // namespace

SelfFlasherView::SelfFlasherView(SelfFlasher& flasher)
    : window_(std::make_unique<ui::qt::FormWidget>()) {
    ui::qt::FormWidget* window = window_.get();
    window->setAttribute(Qt::WA_QuitOnClose, false);
    ui::qt::RemoveMinimizeAndMaximizeBoxes(window);
    QVBoxLayout* column = ui::qt::ColumnLayout(window);
    column->addWidget(BuildIdentification(flasher, window));
    column->addWidget(BuildListing(flasher, window));
    column->addLayout(BuildButtons(flasher, window));
    column->addStretch(1);
    ui::qt::addBoundStatusBar(column, flasher.statusBar);
    bind(flasher.window, window);
}

SelfFlasherView::~SelfFlasherView() = default;

QWidget* SelfFlasherView::window() const { return window_.get(); }
