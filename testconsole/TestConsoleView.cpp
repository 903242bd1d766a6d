#include "testconsole/TestConsoleView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/qt/Binders.h"
#include "ui/qt/TextColors.h"
#include "ui/qt/Widgets.h"

using ui::qt::bind;

namespace {

constexpr int ListFontPixels = 16;
// The design's positions were made for a narrow 11-pixel font; common
// desktop fonts are wider and need narrowing to fit the same places.
constexpr int FontPixels = 11;
constexpr int NarrowStretch = 82;
constexpr int StatusHeight = 19;
// The report's height in the drawing; the controls start below it.
constexpr int ReportHeight = 329;
// Between the controls and the window's right and bottom edges.
constexpr int Margin = 5;

// As in Kelvane: Ctrl+Q quits, F1 opens the manual.
QMenuBar* BuildMenu(TestConsole& console, QWidget* window) {
    auto* bar = new QMenuBar(window);
    bar->setObjectName("mainMenu");
    bar->setAccessibleName("Main menu");
    ui::qt::addBoundMenu(bar, console.fileMenu, {&console.exitItem})
        ->actions()
        .constFirst()
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    ui::qt::addBoundMenu(bar, console.helpMenu, {&console.manualItem})
        ->actions()
        .constFirst()
        ->setShortcut(QKeySequence(Qt::Key_F1));
    return bar;
}

// The controls sit below the report, at their places in the window's
// drawing.
void PlaceBelowReport(QWidget* widget, QRect design) {
    ui::qt::Place(widget, design.translated(0, -ReportHeight));
}

template <class Widget>
Widget* Placed(QWidget* parent, QRect at) {
    auto* widget = new Widget(parent);
    PlaceBelowReport(widget, at);
    return widget;
}

// A label reaches to the right margin, so that a longer caption (the
// result line's) is never cut; it is as high as its font needs.
QLabel* AddLabel(ui::Label& model, QWidget* parent, int left, int top) {
    auto* label = new QLabel(parent);
    bind(model, label);
    PlaceBelowReport(label, {left, top, parent->width() - Margin - left, 0});
    label->resize(label->width(), label->sizeHint().height());
    return label;
}

// An edit, named for a screen reader after the label beside it.
QLineEdit* AddEdit(ui::Edit& model, QWidget* parent, QRect at, const char* spoken) {
    auto* edit = Placed<QLineEdit>(parent, at);
    bind(model, edit);
    edit->setAccessibleName(spoken);
    return edit;
}

void AddButton(ui::Button& model, QWidget* parent, QRect at) {
    bind(model, Placed<QPushButton>(parent, at));
}

void AddToggle(ui::SpeedButton& model, QWidget* parent, QRect at) {
    bind(model, Placed<QToolButton>(parent, at));
}

void BuildTransferControls(TestConsole& c, QWidget* w) {
    AddButton(c.transferToHostButton, w, {8, 333, 217, 25});
    AddEdit(c.requestField, w, {8, 373, 57, 21}, "request");
    AddEdit(c.valueField, w, {72, 373, 49, 21}, "value");
    AddEdit(c.indexField, w, {128, 373, 57, 21}, "index");
    AddLabel(c.requestHexLabel, w, 192, 378);
    AddLabel(c.requestHeadingLabel, w, 8, 396);
    AddButton(c.transferToDeviceButton, w, {8, 421, 217, 25});
    for (int i = 0; i < static_cast<int>(c.dataFields.size()); ++i) {
        const std::string spoken = "data byte " + std::to_string(i);
        AddEdit(c.dataFields[i], w, {8 + 32 * i, 452, 33, 21}, spoken.c_str());
    }
    AddLabel(c.dataHexLabel, w, 272, 458);
    AddLabel(c.dataLabel, w, 8, 477);
    AddLabel(c.lengthLabel, w, 195, 477)->setBuddy(AddEdit(c.lengthField, w, {232, 474, 33, 21}, "Length"));
    AddLabel(c.resultLabel, w, 452, 477);
}

void BuildRegisterTools(TestConsole& c, QWidget* w) {
    // A caption tied to its field labels it for assistive tools.
    QLabel* address = AddLabel(c.i2cAddressLabel, w, 232, 335);
    address->setBuddy(AddEdit(c.i2cAddressField, w, {359, 333, 34, 21}, "SI570 I²C address"));
    AddLabel(c.i2cAddressHexLabel, w, 400, 335);
    // Buttons side by side keep a gap, so that each reads as its own.
    AddButton(c.readRegistersButton, w, {232, 357, 90, 25});
    AddButton(c.readCalcRegistersButton, w, {328, 357, 121, 25});
    AddEdit(c.frequencyField, w, {232, 389, 89, 21}, "MHz");
    AddLabel(c.frequencyUnitLabel, w, 325, 392);
    AddButton(c.calibrateButton, w, {352, 387, 97, 25});
    AddButton(c.setByRegistersButton, w, {232, 421, 102, 25});
    AddButton(c.setByValueButton, w, {340, 421, 109, 25});
    AddToggle(c.startupModeButton, w, {336, 453, 113, 22});
}

// A key indicator with its caption centred below it, which names it for
// assistive tools too.
void AddIndicator(ui::Shape& shape, ui::Label& caption, QWidget* w, QRect circle) {
    constexpr int CaptionWidth = 44;
    auto* indicator = Placed<ui::qt::CircleShape>(w, circle);
    bind(shape, indicator);
    auto* label = new QLabel(w);
    bind(caption, label);
    label->setAlignment(Qt::AlignHCenter);
    label->setBuddy(indicator);
    PlaceBelowReport(label, {circle.center().x() + 1 - CaptionWidth / 2, circle.bottom() + 2,
                             CaptionWidth, 0});
    label->resize(label->width(), label->sizeHint().height());
}

void BuildDeviceAndKeyControls(TestConsole& c, QWidget* w) {
    AddButton(c.busReportButton, w, {456, 333, 177, 25});
    AddButton(c.clearReportButton, w, {639, 333, 90, 25});
    QLabel* deviceName = AddLabel(c.deviceNameLabel, w, 528, 375);
    deviceName->setBuddy(AddEdit(c.deviceNameField, w, {608, 373, 121, 21}, "Device name"));
    // When several synthesizers are attached, the one to drive; empty: the first.
    auto* serialBox = Placed<QComboBox>(w, {608, 397, 121, 23});
    bind(c.serialNumberBox, serialBox);
    serialBox->setAccessibleName("Serial number");
    AddLabel(c.serialNumberLabel, w, 528, 400)->setBuddy(serialBox);
    auto* rxtx = Placed<QCheckBox>(w, {456, 424, 97, 19});
    bind(c.rxTxCheckBox, rxtx);
    AddToggle(c.keyPollButton, w, {568, 421, 161, 22});
    AddLabel(c.keyStatusLabel, w, 600, 461);
    // Smaller than drawn, to leave room for their captions.
    AddIndicator(c.keyBit1Indicator, c.keyBit1Label, w, {650, 452, 28, 28});
    AddIndicator(c.keyBit5Indicator, c.keyBit5Label, w, {692, 452, 28, 28});
}

// The report, in the fixed-pitch font and the highlight colour's hue; a
// selected line reads as well as the others.
QListWidget* AddReport(ui::ListBox& model, QWidget* window) {
    auto* list = new QListWidget(window);
    bind(model, list);
    ui::qt::UseFixedFont(list, ListFontPixels);
    ui::qt::UseTextHue(list, list->palette().color(QPalette::Highlight));
    list->setAccessibleName("Report");
    return list;
}

}  // namespace

TestConsoleView::TestConsoleView(TestConsole& console)
    : window_(std::make_unique<ui::qt::FormWidget>()) {
    ui::qt::FormWidget* window = window_.get();
    QFont font = window->font();
    font.setPixelSize(ui::qt::Scaled(FontPixels));
    font.setStretch(NarrowStretch);
    window->setFont(font);
    // The report takes whatever the window gains or loses; the controls
    // keep their distance to the bottom and left edges.
    QVBoxLayout* column = ui::qt::ColumnLayout(window);
    column->setMenuBar(BuildMenu(console, window));
    column->addWidget(AddReport(console.report, window), 1);
    auto* controls = new QWidget(window);
    // As wide as the drawing while the controls are placed; the layout
    // sizes it once shown.
    controls->resize(console.window.clientWidth(), 0);
    BuildTransferControls(console, controls);
    BuildRegisterTools(console, controls);
    BuildDeviceAndKeyControls(console, controls);
    ui::qt::KeepChildrenInside(controls, Margin);
    controls->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column->addWidget(controls);
    QStatusBar* status = ui::qt::addBoundStatusBar(column, console.statusBar);
    status->setFixedHeight(ui::qt::Scaled(StatusHeight));
    bind(console.keyPollTimer, new QTimer(window));
    bind(console.window, window);
}

TestConsoleView::~TestConsoleView() = default;

QWidget* TestConsoleView::window() const { return window_.get(); }
