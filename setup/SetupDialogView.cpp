#include "setup/SetupDialogView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/qt/Binders.h"
#include "ui/qt/Widgets.h"

using ui::qt::bind;

namespace {

// Two columns share the dialog: captions on the left, the fields and the
// drop-down list on the right, units after them; the buttons end with the
// fields, but OK and Cancel, which stand at the bottom right.
constexpr int Margin = 16;
constexpr int Gap = 8;
constexpr int CaptionWidth = 200;
constexpr int FieldX = Margin + CaptionWidth + Gap;
constexpr int FieldWidth = 120;
constexpr int UnitX = FieldX + FieldWidth + Gap;
constexpr int RowHeight = 24;
constexpr int RowPitch = 32;
constexpr int NoteHeight = 20;
constexpr int ButtonHeight = 28;
constexpr int WarningWidth = 340;
constexpr int DialogButtonWidth = 90;
// The measurement row: a caption, two fields with their units, its button.
constexpr int MeasuredCaptionWidth = 130;
constexpr int MeasuredFieldWidth = 90;
constexpr int MeasuredAtWidth = 48;
constexpr int MeasuredUnitWidth = 30;

QString Q(const std::string& text) { return QString::fromStdString(text); }

QLabel* Label(ui::Label& model, QWidget* parent, int x, int y, int width, int height) {
    auto* label = new QLabel(parent);
    ui::qt::Place(label, {x, y, width, height});
    bind(model, label);
    return label;
}

// A caption, its field and its unit label, if any. The caption names the
// field for a screen reader; the description gives the unit, which the
// caption lacks.
void Field(QWidget* client, int y, ui::Label& caption, ui::Edit& model, ui::Label* unit,
           const char* description) {
    QLabel* label = Label(caption, client, Margin, y, CaptionWidth, RowHeight);
    auto* edit = new QLineEdit(client);
    ui::qt::Place(edit, {FieldX, y, FieldWidth, RowHeight});
    bind(model, edit);
    label->setBuddy(edit);
    edit->setAccessibleName(Q(caption.caption()));
    if (description) edit->setAccessibleDescription(description);
    if (unit) Label(*unit, client, UnitX, y, client->width() - Margin - UnitX, RowHeight);
}

// Created top to bottom, left to right, so that Tab follows the eye.
void BuildFields(SetupDialog& setup, QWidget* client) {
    int y = Margin;
    Field(client, y, setup.i2cAddressLabel, setup.i2cAddressField, &setup.i2cAddressDecimalLabel,
          "hexadecimal");
    y += RowPitch;
    Field(client, y, setup.multiplierLabel, setup.multiplierField, nullptr, nullptr);
    y += RowPitch;
    Field(client, y, setup.offsetLabel, setup.offsetField, &setup.offsetUnitLabel, "in MHz");
    Label(setup.formulaLabel, client, FieldX, y + RowHeight + 2, client->width() - Margin - FieldX,
          NoteHeight);
    y += RowPitch + NoteHeight + 2;
    Field(client, y, setup.userIncrementLabel, setup.userIncrementField,
          &setup.userIncrementUnitLabel, "in Hz");
    y += RowPitch;
    Field(client, y, setup.factoryStartupLabel, setup.factoryStartupField,
          &setup.factoryStartupUnitLabel, "in MHz");
    y += RowPitch;
    Field(client, y, setup.fskShiftLabel, setup.fskShiftField, &setup.fskShiftUnitLabel, "in Hz");
    y += RowPitch;
    Field(client, y, setup.rigControlPortLabel, setup.rigControlPortField, nullptr,
          "the TCP port of the rig-control server; 0 switches it off");
    y += RowPitch;
    // As wide as the row, for a serial number and its bus/device.
    QLabel* label = Label(setup.synthesizerLabel, client, Margin, y, CaptionWidth, RowHeight);
    auto* synthesizer = new QComboBox(client);
    ui::qt::Place(synthesizer, {FieldX, y, client->width() - Margin - FieldX, RowHeight});
    bind(setup.synthesizerBox, synthesizer);
    label->setBuddy(synthesizer);
    synthesizer->setAccessibleName(Q(setup.synthesizerLabel.caption()));
    synthesizer->setAccessibleDescription("which synthesizer the programs drive, taken at OK");
    y += RowPitch;
    Label(setup.crystalLabel, client, Margin, y, client->width() - 2 * Margin, RowHeight);
    y += RowPitch;
    auto* remember = new QCheckBox(client);
    ui::qt::Place(remember, {Margin, y, client->width() - 2 * Margin, RowHeight});
    bind(setup.startupMemoryCheckBox, remember);
}

QPushButton* Button(ui::Button& model, QWidget* parent, int x, int y, int width) {
    auto* button = new QPushButton(parent);
    ui::qt::Place(button, {x, y, width, ButtonHeight});
    bind(model, button);
    return button;
}

QLineEdit* Edit(ui::Edit& model, QWidget* parent, int x, int y, int width, const char* name,
               const char* description) {
    auto* edit = new QLineEdit(parent);
    ui::qt::Place(edit, {x, y, width, RowHeight});
    bind(model, edit);
    edit->setAccessibleName(name);
    edit->setAccessibleDescription(description);
    return edit;
}

// "the output measured [ ] MHz at [ ] MHz  [correct]", read as a sentence.
void BuildMeasurement(SetupDialog& setup, QWidget* client, int y) {
    int x = Margin;
    QLabel* caption = Label(setup.measuredLabel, client, x, y, MeasuredCaptionWidth, RowHeight);
    x += MeasuredCaptionWidth + Gap;
    caption->setBuddy(Edit(setup.measuredField, client, x, y, MeasuredFieldWidth,
                           "the output measured", "in MHz"));
    x += MeasuredFieldWidth + Gap;
    QLabel* at = Label(setup.measuredAtLabel, client, x, y, MeasuredAtWidth, RowHeight);
    x += MeasuredAtWidth + Gap;
    at->setBuddy(Edit(setup.measuredAtField, client, x, y, MeasuredFieldWidth,
                      "measured at", "in MHz, the frequency the synthesizer was set to"));
    x += MeasuredFieldWidth + Gap;
    Label(setup.measuredAtUnitLabel, client, x, y, MeasuredUnitWidth, RowHeight);
    x += MeasuredUnitWidth + Gap;
    QPushButton* correct =
        Button(setup.correctButton, client, x, y - 2, client->width() - Margin - x);
    correct->setAccessibleDescription("correct the calibration from the measurement");
}

void BuildCalibration(SetupDialog& setup, QWidget* client, int top) {
    const int right = client->width() - Margin;
    int y = top;
    Button(setup.calibrateButton, client, Margin, y, FieldX + FieldWidth - Margin);
    // Hidden by the logic; it would sit beside the calibration it belongs to.
    Button(setup.eraseButton, client, UnitX, y, right - UnitX);
    y += ButtonHeight + Gap;
    // Empty until a calibration warns, each line then in red.
    Label(setup.wrongStartupLabel, client, Margin, y, WarningWidth, NoteHeight);
    Label(setup.startupNearLabel, client, Margin, y + NoteHeight, WarningWidth, NoteHeight);
    y += 2 * NoteHeight + Gap + 4;
    BuildMeasurement(setup, client, y);
    y += RowPitch;

    Label(setup.shiftLabel, client, Margin, y, CaptionWidth, ButtonHeight);
    auto* ppm = new QComboBox(client);
    ui::qt::Place(ppm, {FieldX, y, FieldWidth, ButtonHeight});
    bind(setup.shiftBox, ppm);
    ppm->setAccessibleName(Q(setup.shiftLabel.caption()).trimmed());
    Label(setup.shiftHzLabel, client, UnitX, y, right - UnitX, ButtonHeight);
    y += ButtonHeight + Gap;

    // The pair ends where the fields do, as the calibration button does.
    const int pairWidth = (FieldX + FieldWidth - Margin - Gap) / 2;
    Button(setup.shiftDownButton, client, Margin, y, pairWidth);
    Button(setup.shiftUpButton, client, Margin + pairWidth + Gap, y, pairWidth);
    // Last in the Tab order, at the dialog's bottom right.
    Button(setup.okButton, client, right - 2 * DialogButtonWidth - Gap, y, DialogButtonWidth);
    Button(setup.cancelButton, client, right - DialogButtonWidth, y, DialogButtonWidth);
}

// A thin line between the fields and the calibration.
void Separator(QWidget* client, int y) {
    auto* line = new QFrame(client);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    ui::qt::Place(line, {Margin, y - 1, client->width() - 2 * Margin, 2});
}

// An area of placed widgets, in the drawing's pixels while they are placed
// (as wide as the dialog's drawing); the layout sizes it once shown.
QWidget* PlacedArea(QWidget* window, int width) {
    auto* area = new QWidget(window);
    area->resize(width, 0);
    return area;
}

}  // namespace

SetupDialogView::SetupDialogView(SetupDialog& setup)
    : window_(std::make_unique<ui::qt::FormWidget>()) {
    ui::qt::FormWidget* window = window_.get();
    // The program ends with its main window, even while this one is open.
    window->setAttribute(Qt::WA_QuitOnClose, false);
    QVBoxLayout* column = ui::qt::ColumnLayout(window);
    // The fields take what the dialog gains, and scroll where the screen is
    // too small for it; the calibration and the buttons stay in sight.
    QWidget* fields = PlacedArea(window, setup.window.clientWidth());
    BuildFields(setup, fields);
    ui::qt::KeepChildrenInside(fields, Gap);
    column->addWidget(fields, 1);
    QWidget* actions = PlacedArea(window, setup.window.clientWidth());
    // A margin below the fields, which end a gap above this area.
    Separator(actions, Margin - Gap);
    BuildCalibration(setup, actions, 2 * Margin - Gap);
    ui::qt::KeepChildrenInside(actions, Gap);
    actions->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    ui::qt::KeepInSight(actions);
    column->addWidget(actions);
    ui::qt::addBoundStatusBar(column, setup.statusBar);
    bind(setup.window, window);
}

SetupDialogView::~SetupDialogView() = default;

QWidget* SetupDialogView::window() const { return window_.get(); }
