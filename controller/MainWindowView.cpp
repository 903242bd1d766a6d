#include "controller/MainWindowView.h"

#include <QAction>
#include <QCheckBox>
#include <QKeyEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/qt/Binders.h"
#include "ui/qt/FrequencyReadoutWidget.h"
#include "ui/qt/Widgets.h"

using ui::qt::bind;

namespace {

// The frequency field, with the step buttons in a row above and below it.
constexpr int FieldX = 104;
constexpr int FieldY = 34;
constexpr int FieldWidth = 140;
constexpr int FieldHeight = 28;
constexpr int ButtonWidth = 44;
constexpr int ButtonHeight = 24;
constexpr int Gap = 4;
constexpr int EntryFontPixels = 16;
// The PTT button at the right of the unit box, the transmit indicator under it.
constexpr int PttX = 352;
constexpr int PttWidth = 64;

void SetKeys(QWidget* window, const ui::MenuItem& item, const QList<QKeySequence>& keys) {
    window->findChild<QAction*>(QString::fromStdString(item.name()))->setShortcuts(keys);
}

// The keys of any desktop: Ctrl+Q quits, F1 the manual, Ctrl+L or F6 goes
// to the field that takes what is typed.
QMenuBar* BuildMainMenu(MainWindow& form, QWidget* window) {
    auto* bar = new QMenuBar(window);
    bar->setObjectName("mainMenu");
    bar->setAccessibleName("Main menu");
    ui::qt::addBoundMenu(bar, form.fileMenu, {&form.exitItem});
    QMenu* tune = ui::qt::addBoundMenu(bar, form.tuneMenu, form.TuneItems());
    tune->addSeparator();
    ui::qt::addBoundSubmenu(tune, form.bandMenu, form.BandItems());
    for (ui::MenuItem* item : form.WindowItems(MenuPlace::Tune))
        tune->addAction(ui::qt::boundAction(*item, tune));
    QMenu* setup = ui::qt::addBoundMenu(bar, form.setupMenu, form.WindowItems(MenuPlace::Setup));
    setup->addSeparator();
    for (ui::MenuItem* option : form.OptionItems())
        setup->addAction(ui::qt::boundAction(*option, setup));
    std::vector<ui::MenuItem*> help = {&form.manualItem, &form.synthesizerInformationItem};
    for (ui::MenuItem* item : form.WindowItems(MenuPlace::Help)) help.push_back(item);
    ui::qt::addBoundMenu(bar, form.helpMenu, help);
    for (ui::MenuItem* item : form.KeyItems()) window->addAction(ui::qt::boundAction(*item, window));
    SetKeys(window, form.exitItem, {QKeySequence(Qt::CTRL | Qt::Key_Q)});
    SetKeys(window, form.manualItem, {QKeySequence(Qt::Key_F1)});
    SetKeys(window, form.backItem, {QKeySequence::Undo});
    SetKeys(window, form.pttItem, {QKeySequence(Qt::CTRL | Qt::Key_T)});
    SetKeys(window, form.focusFrequencyItem,
            {QKeySequence(Qt::CTRL | Qt::Key_L), QKeySequence(Qt::Key_F6)});
    SetKeys(window, form.largeStepUpItem, {QKeySequence(Qt::Key_PageUp)});
    SetKeys(window, form.largeStepDownItem, {QKeySequence(Qt::Key_PageDown)});
    return bar;
}

// The wheel increments, opened by a right click anywhere on the window.
QMenu* BuildPopupMenu(MainWindow& form, QWidget* window) {
    auto* popup = new QMenu(window);
    popup->setObjectName("incrementMenu");
    for (ui::MenuItem* item : form.IncrementMenu())
        popup->addAction(ui::qt::boundAction(*item, popup));
    window->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(window, &QWidget::customContextMenuRequested, popup,
                     [window, popup](const QPoint& at) { popup->popup(window->mapToGlobal(at)); });
    return popup;
}

// Ctrl+Z goes back to the last frequency, in the field too: with tuning as
// typed, the text it would undo is a frequency already sent. Escape puts
// back the frequency tuned.
class FieldKeys : public QObject {
public:
    FieldKeys(MainWindow& form, QLineEdit* field) : QObject(field) {
        field->installEventFilter(this);
        QAction* restore = ui::qt::boundAction(form.restoreFrequencyItem, field);
        restore->setShortcut(QKeySequence(Qt::Key_Escape));
        restore->setShortcutContext(Qt::WidgetShortcut);
        field->addAction(restore);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        return event->type() == QEvent::ShortcutOverride &&
               static_cast<QKeyEvent*>(event)->matches(QKeySequence::Undo);
    }
};

// The field's right click keeps the line edit's own menu (Cut, Copy,
// Paste...) and adds the wheel increments below it.
void BuildFieldMenu(QLineEdit* field, QMenu* increments) {
    field->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(field, &QWidget::customContextMenuRequested, field,
                     [field, increments](const QPoint& at) {
                         QMenu* menu = field->createStandardContextMenu();
                         menu->setObjectName("frequencyFieldMenu");
                         menu->setAttribute(Qt::WA_DeleteOnClose);
                         menu->addSeparator();
                         menu->addActions(increments->actions());
                         menu->popup(field->mapToGlobal(at));
                     });
}

QLineEdit* BuildFrequencyEntry(MainWindow& form, QWidget* client) {
    auto* label = new QLabel(client);
    ui::qt::Place(label, {4, FieldY, FieldX - 8, FieldHeight});
    bind(form.frequencyLabel, label);

    auto* edit = new ui::qt::WheelLineEdit(client);
    ui::qt::Place(edit, {FieldX, FieldY, FieldWidth, FieldHeight});
    bind(form.frequencyField, edit);
    label->setBuddy(edit);
    edit->setAccessibleName(QString::fromStdString(form.frequencyLabel.caption()));
    new FieldKeys(form, edit);

    auto* unit = new QComboBox(client);
    ui::qt::Place(unit, {FieldX + FieldWidth + 8, FieldY, 92, FieldHeight});
    bind(form.unitBox, unit);
    unit->setAccessibleName("Unit");

    auto* ptt = new QPushButton(client);
    ui::qt::Place(ptt, {PttX, FieldY, PttWidth, FieldHeight});
    bind(form.pttButton, static_cast<QAbstractButton*>(ptt));
    ptt->setAccessibleDescription("Keys the transmitter while down");

    for (QWidget* widget : {static_cast<QWidget*>(label), static_cast<QWidget*>(edit),
                            static_cast<QWidget*>(unit)})
        ui::qt::UseBoldFont(widget, EntryFontPixels);
    // Their right click is the window's: the increment menu.
    label->setContextMenuPolicy(Qt::NoContextMenu);
    unit->setContextMenuPolicy(Qt::NoContextMenu);

    // Their captions say little to a screen reader.
    const char* const stepDescriptions[] = {"up 1 MHz", "up 1 kHz", "up 1 Hz",
                                            "down 1 MHz", "down 1 kHz", "down 1 Hz"};
    const auto buttons = form.StepButtons();
    for (int i = 0; i < static_cast<int>(buttons.size()); ++i) {
        auto* button = new QPushButton(client);
        const int y = i < 3 ? FieldY - Gap - ButtonHeight : FieldY + FieldHeight + Gap;
        ui::qt::Place(button,
                      {FieldX + (i % 3) * (ButtonWidth + Gap), y, ButtonWidth, ButtonHeight});
        bind(*buttons[i], button);
        button->setAccessibleDescription(stepDescriptions[i]);
    }
    return edit;
}

void BuildIndicators(MainWindow& form, QWidget* client) {
    auto* circle = new ui::qt::CircleShape(client);
    ui::qt::Place(circle, {12, 104, 20, 20});
    bind(form.onlineIndicator, circle);

    auto* online = new QLabel(client);
    ui::qt::Place(online, {40, 104, 136, 20});
    bind(form.onlineLabel, online);

    auto* fsk = new QCheckBox(client);
    ui::qt::Place(fsk, {180, 98, 170, 22});
    bind(form.fskCheckBox, fsk);

    auto* detect = new QCheckBox(client);
    ui::qt::Place(detect, {180, 122, 170, 22});
    bind(form.onlineDetectCheckBox, detect);

    auto* lamp = new ui::qt::CircleShape(client);
    ui::qt::Place(lamp, {12, 126, 20, 20});
    bind(form.keyLamp, lamp);

    auto* key = new QLabel(client);
    ui::qt::Place(key, {40, 126, 136, 20});
    bind(form.keyLabel, key);

    auto* transmit = new QLabel(client);
    ui::qt::Place(transmit, {PttX, FieldY + FieldHeight + Gap, PttWidth, ButtonHeight});
    bind(form.transmitLabel, transmit);
    transmit->setAlignment(Qt::AlignCenter);
    ui::qt::UseBoldFont(transmit, EntryFontPixels);
}

}  // namespace

MainWindowView::MainWindowView(MainWindow& form) : window_(std::make_unique<ui::qt::FormWidget>()) {
    ui::qt::FormWidget* window = window_.get();
    QVBoxLayout* column = ui::qt::ColumnLayout(window);
    column->setMenuBar(BuildMainMenu(form, window));
    auto* client = new QWidget(window);
    client->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column->addWidget(client);
    QStatusBar* status = ui::qt::addBoundStatusBar(column, form.statusBar);
    // Beside the status line, which every frequency sent overwrites.
    ui::qt::addBoundPermanentLabel(status, form.rigControlLabel);

    QLineEdit* field = BuildFrequencyEntry(form, client);
    BuildIndicators(form, client);
    // Above the controls, it takes what the window grows by; made after
    // them, so that the field, not the readout, has the focus at start.
    auto* readout = new ui::qt::FrequencyReadoutWidget(window);
    bind(form.frequencyReadout, readout);
    readout->setAccessibleName("Tuned frequency");
    readout->setContentsMargins(ui::qt::Scaled(8), ui::qt::Scaled(4), ui::qt::Scaled(8), 0);
    column->insertWidget(0, readout, 1);
    ui::qt::KeepChildrenInside(client, 4);
    BuildFieldMenu(field, BuildPopupMenu(form, window));
    bind(form.onlinePollTimer, new QTimer(window));
    bind(form.keyPollTimer, new QTimer(window));
    bind(form.settingsSaveTimer, new QTimer(window));
    bind(form.window, window);
    // Its place is kept under a name: its title changes with the synthesizer.
    window->setPlaceName("main window");
}

MainWindowView::~MainWindowView() = default;

QWidget* MainWindowView::window() const { return window_.get(); }
