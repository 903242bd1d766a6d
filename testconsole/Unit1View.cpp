#include "testconsole/Unit1View.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include "ui/qt/Binders.h"
#include "ui/qt/Widgets.h"

using ui::qt::bind;

namespace {

constexpr int ListFontPixels = 16;
// The design's positions were made for a narrow 11-pixel font; common
// desktop fonts are wider and need narrowing to fit the same places.
constexpr int FontPixels = 11;
constexpr int NarrowStretch = 82;
constexpr int StatusHeight = 19;

template <class Widget>
Widget* Placed(QWidget* parent, QRect at) {
    auto* widget = new Widget(parent);
    ui::qt::Place(widget, at);
    return widget;
}

// A label reaches to the window's right edge, so that a longer caption
// (the result line's) is never cut; it is as high as its font needs.
QLabel* AddLabel(ui::Label& model, QWidget* parent, int left, int top) {
    auto* label = new QLabel(parent);
    bind(model, label);
    ui::qt::Place(label, {left, top, parent->width() - left, 0});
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
    AddButton(c.Button4, w, {8, 333, 217, 25});
    AddEdit(c.Edit1, w, {8, 373, 57, 21}, "request");
    AddEdit(c.Edit2, w, {72, 373, 49, 21}, "value");
    AddEdit(c.Edit3, w, {128, 373, 57, 21}, "index");
    AddLabel(c.Label2, w, 192, 378);
    AddLabel(c.Label1, w, 8, 396);
    AddButton(c.Button2, w, {8, 421, 217, 25});
    ui::Edit* const data[] = {&c.E0, &c.E1, &c.E2, &c.E3, &c.E4, &c.E5, &c.E6, &c.E7};
    for (int i = 0; i < 8; ++i) {
        const std::string spoken = "data byte " + std::to_string(i);
        AddEdit(*data[i], w, {8 + 32 * i, 452, 33, 21}, spoken.c_str());
    }
    AddLabel(c.Label5, w, 272, 458);
    AddLabel(c.Label4, w, 8, 477);
    AddEdit(c.ELen, w, {232, 474, 33, 21}, "Length");
    AddLabel(c.Label3, w, 452, 477);
}

void BuildRegisterTools(TestConsole& c, QWidget* w) {
    // A caption tied to its field labels it for assistive tools.
    QLabel* address = AddLabel(c.Label6, w, 280, 335);
    address->setBuddy(AddEdit(c.Edit4, w, {359, 333, 34, 21}, "SI570 i2c adr"));
    AddLabel(c.Label7, w, 400, 335);
    AddButton(c.Button3, w, {232, 357, 105, 25});
    AddButton(c.Button7, w, {336, 357, 113, 25});
    AddEdit(c.Edit6, w, {232, 389, 89, 21}, "MHz");
    AddLabel(c.Label8, w, 325, 392);
    AddButton(c.Button8, w, {352, 387, 97, 25});
    AddButton(c.Button5, w, {232, 421, 105, 25});
    AddButton(c.Button6, w, {336, 421, 113, 25});
    AddToggle(c.SpeedButton2, w, {336, 453, 113, 22});
}

void BuildDeviceAndKeyControls(TestConsole& c, QWidget* w) {
    AddButton(c.Button1, w, {456, 333, 273, 25});
    QLabel* deviceName = AddLabel(c.Label10, w, 528, 375);
    deviceName->setBuddy(AddEdit(c.Edit5, w, {608, 373, 121, 21}, "Device Name"));
    // When several synthesizers are attached, the one to drive; empty: the first.
    QLabel* serial = AddLabel(c.Label11, w, 528, 400);
    serial->setBuddy(AddEdit(c.Edit7, w, {608, 398, 121, 21}, "Serial number"));
    auto* rxtx = Placed<QCheckBox>(w, {456, 424, 97, 19});
    bind(c.CheckBox1, rxtx);
    AddToggle(c.SpeedButton1, w, {568, 421, 161, 22});
    AddLabel(c.Label9, w, 600, 461);
    bind(c.Shape1, Placed<ui::qt::CircleShape>(w, {648, 452, 41, 33}));
    bind(c.Shape2, Placed<ui::qt::CircleShape>(w, {688, 452, 41, 33}));
}

}  // namespace

TForm1View::TForm1View(TestConsole& console) : window_(std::make_unique<ui::qt::FormWidget>()) {
    ui::qt::FormWidget* window = window_.get();
    // The widgets are placed in the drawing's pixels, the window then having
    // the drawing's size; binding the window grows it with the font.
    window->resize(console.Form1.clientWidth(), console.Form1.clientHeight());
    QFont font = window->font();
    font.setPixelSize(ui::qt::Scaled(FontPixels));
    font.setStretch(NarrowStretch);
    window->setFont(font);
    // Aligned to the top: as wide as the window.
    auto* list = Placed<QListWidget>(window, {0, 0, console.Form1.clientWidth(), 329});
    bind(console.ListBox1, list);
    ui::qt::UseFixedFont(list, ListFontPixels);
    list->setPalette([list] {
        QPalette palette = list->palette();
        palette.setColor(QPalette::Text, palette.color(QPalette::Highlight));
        return palette;
    }());
    list->setAccessibleName("Report");
    BuildTransferControls(console, window);
    BuildRegisterTools(console, window);
    BuildDeviceAndKeyControls(console, window);
    auto* status = Placed<QStatusBar>(window, {0, console.Form1.clientHeight() - StatusHeight,
                                               console.Form1.clientWidth(), StatusHeight});
    bind(console.StatusBar1, status);
    status->setAccessibleName("Status");
    bind(console.Timer1, new QTimer(window));
    bind(console.Form1, window);
    ui::qt::KeepChildrenInside(window, 0);
}

TForm1View::~TForm1View() = default;

QWidget* TForm1View::window() const { return window_.get(); }
