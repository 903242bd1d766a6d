/*
 * Lays out the About box's Qt widgets at fixed places and binds each to its control in AboutBox.
 * Positions come from the logic window's client size, so the margins hold if that size changes.
 * The widgets are children of the form, which deletes them with itself.
 */
#include "controller/AboutBoxView.h"

#include <QLabel>
#include <QPushButton>

#include "ui/qt/Binders.h"
#include "ui/qt/Widgets.h"

using ui::qt::bind;

namespace {

constexpr int Margin = 16;
constexpr int TitleFontPixels = 21;
constexpr int ButtonWidth = 88;
constexpr int ButtonHeight = 28;

QLabel* TextLabel(QWidget* window, int y, int width, int height) {
    auto* label = new QLabel(window);
    ui::qt::Place(label, {Margin, y, width, height});
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The web address can be copied.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

AboutBoxView::AboutBoxView(AboutBox& about) : window_(std::make_unique<ui::qt::FormWidget>()) {
    ui::qt::FormWidget* window = window_.get();
    // The program ends with its main window, even while this box is open.
    window->setAttribute(Qt::WA_QuitOnClose, false);

    // With a client width of 428 the labels get 428 - 2 * 16 = 396 pixels.
    const int width = about.window.clientWidth() - 2 * Margin;
    QLabel* title = TextLabel(window, Margin, width, 32);
    ui::qt::UseBoldFont(title, TitleFontPixels);
    bind(about.titleLabel, title);
    bind(about.buildLabel, TextLabel(window, 64, width, 104));
    bind(about.toolkitLabel, TextLabel(window, 172, width, 72));
    auto* close = new QPushButton(window);
    ui::qt::Place(close,
                  {about.window.clientWidth() - Margin - ButtonWidth,
                   about.window.clientHeight() - Margin - ButtonHeight, ButtonWidth, ButtonHeight});
    close->setDefault(true);
    bind(about.closeButton, close);
    // Bound after its children: binding a window that already shows makes it appear, and its
    // contents should be there by then.
    bind(about.window, window);
    ui::qt::KeepChildrenInside(window, Margin);
}

AboutBoxView::~AboutBoxView() = default;

QWidget* AboutBoxView::window() const { return window_.get(); }
