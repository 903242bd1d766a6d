// The controller's Qt views bound to its logic, on Qt's offscreen platform
// and the emulated USB bus: the widgets show the controls, the operator's
// actions on the widgets reach the logic, and the logic's changes show.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleEditableTextInterface>
#include <QClipboard>
#include <QDesktopServices>
#include <QMimeData>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <functional>

#include "common/KeyFilter.h"
#include "support/KelvaneGuiFixture.h"
#include "common/StopSignals.h"
#include "ui/qt/Binders.h"
#include "ui/qt/TidyEnd.h"
#include "ui/qt/QtPlatform.h"
#include "ui/qt/Widgets.h"
#include "usbsim/UsbSim.h"

namespace {

namespace fs = std::filesystem;

// Texts are taken raw, with the & of the mnemonics. A separator has an empty text, which is why
// the expected lists hold "" between groups.
QStringList Texts(const QList<QAction*>& actions) {
    QStringList texts;
    for (const QAction* action : actions) texts << action->text();
    return texts;
}

// Sends one wheel event directly, so its effects are complete on return. Qt events start out
// accepted, hence the flag is cleared first. A delta of 120 is one notch; a positive one turns
// away from the operator.
void Wheel(QWidget* widget, int delta, bool& accepted) {
    const QPointF at(5, 5);
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    event.setAccepted(false);
    QApplication::sendEvent(widget, &event);
    accepted = event.isAccepted();
}

// --- the main window ---------------------------------------------------------

class MainWindowGui : public KelvaneGuiFixture {
protected:
    void SetUp() override {
        // The base has to run first: windows is dereferenced right after it.
        KelvaneGuiFixture::SetUp();
        form = &windows->Main();
        about = &windows->Of<AboutBox>();
    }

    // Window() and AboutWidget() ask views at each call, so neither may be used after
    // views.reset(). AboutWidget() also needs the About box to have been opened once, since its
    // view does not exist before that.
    QWidget* Window() const { return views->mainView().window(); }
    QWidget* AboutWidget() const { return views->viewOf<AboutBox>()->window(); }

    template <class Widget>
    Widget* Find(const char* name) const {
        return FindIn<Widget>(Window(), name);
    }

    QLineEdit* Field() const { return Find<QLineEdit>("frequencyField"); }
    // One tick of a window timer, as the event loop would deliver it.
    void Tick(const char* timer) const { QMetaObject::invokeMethod(Find<QTimer>(timer), "timeout"); }

    // Leaving a field with unreadable text beeps.
    void FocusFieldHoldingUnreadableText() {
        // The window must be active for QApplication::focusWidget() to name the field, so
        // activation comes before the focus. The text is emptied last, through the model; tests
        // read the beep count after this helper, so only what they do next is counted.
        Window()->activateWindow();
        QCoreApplication::processEvents();  // takes the activation, without waiting
        Field()->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), Field());
        form->frequencyField.setText("");
    }
    QString StatusText() const {
        // The text stands in a label inside the bar, not in the bar's own message, so
        // currentMessage() would not give it.
        return Find<QStatusBar>("statusBar")->findChild<QLabel*>()->text();
    }

    MainWindow* form = nullptr;
    AboutBox* about = nullptr;
};

TEST_F(MainWindowGui, WidgetsShowTheControlsAndSayWhatTheyAre) {
    struct Case {
        const char* name;
        const char* text;  // null: the widget has no text of its own
        const char* spoken;
        const char* description = "";
    };
    // A row without a fourth value demands an empty description, not just any. The indicator has
    // no text to show its state by colour alone to a screen reader, so its spoken name carries the
    // state.
    const Case cases[] = {
        {"frequencyLabel", "Frequency", "Frequency"},
        {"frequencyField", "0", "Frequency", "Wheel step: 1 Hz"},
        {"unitBox", nullptr, "Unit"},
        {"stepUpMHzButton", "+M", "+M", "up 1 MHz"},
        {"stepUpKHzButton", "+k", "+k", "up 1 kHz"},
        {"stepUpHzButton", "+", "+", "up 1 Hz"},
        {"stepDownMHzButton", "-M", "-M", "down 1 MHz"},
        {"stepDownKHzButton", "-k", "-k", "down 1 kHz"},
        {"stepDownHzButton", "-", "-", "down 1 Hz"},
        {"onlineIndicator", nullptr, "Online indicator: offline"},
        {"onlineLabel", "Synthesizer offline", "Synthesizer offline"},
        {"fskCheckBox", "Enable FSK via CW-Key", "Enable FSK via CW-Key"},
        {"onlineDetectCheckBox", "Online detect", "Online detect"},
        {"statusBar", nullptr, "Status"},
        {"mainMenu", nullptr, "Main menu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* widget = Find<QWidget>(c.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_TRUE(widget->isVisible());
        if (c.text) {
            // Reading the text as a property serves labels, buttons, check boxes and the line edit
            // alike, without a cast for each class.
            EXPECT_EQ(widget->property("text").toString(), c.text);
        }
        EXPECT_EQ(Spoken(widget), c.spoken);
        EXPECT_EQ(Spoken(widget, QAccessible::Description), c.description);
    }
    // The unit box is called "Unit" whatever is chosen; the choice itself is its accessible value.
    EXPECT_EQ(Spoken(Find<QComboBox>("unitBox"), QAccessible::Value), "MHz");
    auto* unit = Find<QComboBox>("unitBox");
    EXPECT_EQ(unit->count(), 3);
    EXPECT_EQ(unit->currentText(), "MHz");
    EXPECT_FALSE(Find<QCheckBox>("fskCheckBox")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>("onlineDetectCheckBox")->isChecked());
    EXPECT_EQ(Find<ui::qt::CircleShape>("onlineIndicator")->brush(), QColor(Qt::red));
    EXPECT_TRUE(Field()->font().bold());
    EXPECT_EQ(Field()->font().pixelSize(), 16);
}

// The wheel hint shows over the window, but not over the entry controls,
// which carry it without showing it; the field shows the wheel step.
TEST_F(MainWindowGui, TheWheelHintShowsEverywhereButOverTheEntry) {
    const QString wheelHint = "Right-Click to modify the mouse wheel increment";
    struct Case {
        const char* name;
        QString shown;  // empty: no tool tip
    };
    // Those that show none first: a tool tip shown lingers a moment.
    const Case cases[] = {{"frequencyLabel", ""},
                          {"unitBox", ""},
                          {"frequencyField", "Wheel step: 1 Hz"},
                          {"stepUpMHzButton", "+1 MHz"},
                          {"onlineDetectCheckBox", wheelHint},
                          {"onlineLabel", wheelHint}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A tip left from the row before would make the check on a widget without one fail.
        QToolTip::hideText();
        QWidget* widget = Find<QWidget>(c.name);
        const QPoint at(2, 2);
        // The help event is sent at once instead of resting the pointer until Qt's delay is over.
        // Qt hands a help event that a widget ignores to its parent, so the rows without a tip
        // also show that the window's hint does not come up through them.
        QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
        QApplication::sendEvent(widget, &help);
        EXPECT_EQ(QToolTip::isVisible(), !c.shown.isEmpty());
        EXPECT_EQ(QToolTip::text(), c.shown);
    }
    QToolTip::hideText();
}

// Whatever sets the wheel step, the menu marks it and the field's tool tip
// and description say it; a step no item offers shows no mark.
TEST_F(MainWindowGui, TheWheelStepShowsInTheMenuAndTheFieldsToolTip) {
    struct Case {
        const char* what;
        std::function<void()> act;
        const char* marked;  // the one checked action; null: none
        const char* step;
    };
    // The rows build on each other, each starting from the step the last one set. Choosing the
    // user increment copies its value into the wheel step: after state.userIncrement becomes 2500
    // the step is still 12.5 kHz and the item stays marked, until something sets the step anew.
    const Case cases[] = {
        {"at start", [] {}, "step1HzItem", "Wheel step: 1 Hz"},
        {"+M", [this] { QTest::mouseClick(Find<QPushButton>("stepUpMHzButton"), Qt::LeftButton); },
         "step1MHzItem", "Wheel step: 1 MHz"},
        {"menu", [this] { Find<QAction>("step10KHzItem")->trigger(); }, "step10KHzItem",
         "Wheel step: 10 kHz"},
        {"-k",
         [this] { QTest::mouseClick(Find<QPushButton>("stepDownKHzButton"), Qt::LeftButton); },
         "step1KHzItem", "Wheel step: 1 kHz"},
        {"user inc.", [this] { Find<QAction>("userIncrementItem")->trigger(); },
         "userIncrementItem", "Wheel step: 12.5 kHz"},
        {"user inc. changed", [this] { state.userIncrement = 2500; }, "userIncrementItem",
         "Wheel step: 12.5 kHz"},
        {"-", [this] { QTest::mouseClick(Find<QPushButton>("stepDownHzButton"), Qt::LeftButton); },
         "step1HzItem", "Wheel step: 1 Hz"},
    };
    form->frequencyField.setText("7.1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        // Each action is compared, marked or not, so a mark left behind on the previous step's
        // item fails as well as a missing one.
        for (const QAction* action : Find<QMenu>("incrementMenu")->actions())
            EXPECT_EQ(action->isChecked(), action->objectName() == c.marked)
                << action->objectName().toStdString();
        EXPECT_EQ(Field()->toolTip(), c.step);
        EXPECT_EQ(Spoken(Field(), QAccessible::Description), c.step);
    }
}

TEST_F(MainWindowGui, WindowHasTheFormsSize) {
    EXPECT_TRUE(Window()->isVisible());
    EXPECT_EQ(Window()->size(), QSize(424, 262));
    EXPECT_EQ(Window()->windowTitle(), "Kelvane 2");
    // geometry() is relative to a widget's parent, so the parent's position is added before
    // comparing with the window's rectangle.
    for (const char* name :
         {"stepUpHzButton", "frequencyField", "stepDownHzButton", "onlineDetectCheckBox"})
        EXPECT_TRUE(Window()->rect().contains(Find<QWidget>(name)->geometry().translated(
            Find<QWidget>(name)->parentWidget()->pos())))
            << name << " lies inside the window";
}

TEST_F(MainWindowGui, MenusMirrorTheModel) {
    auto* bar = Find<QMenuBar>("mainMenu");
    EXPECT_EQ(Texts(bar->actions()), QStringList({"&File", "&Tune", "&Setup", "&Help"}));
    struct Case {
        const char* menu;
        QStringList items;
    };
    // An empty string stands for a separator. The band list is reached through the "Ba&nd" item of
    // the Tune menu, which is an action with a menu of its own like the titles in the bar.
    const Case cases[] = {
        {"fileMenu", {"&Quit"}},
        {"tuneMenu",
         {"&Back to the last frequency", "&Transmit (PTT)", "", "Ba&nd", "&Memories…"}},
        {"bandMenu",
         {"160 m", "80 m", "60 m", "40 m", "30 m", "20 m", "17 m", "15 m", "12 m", "10 m", "6 m"}},
        {"setupMenu",
         {"&General…", "&EEPROM…", "&Flash…", "", "Tune as I &type",
          "S&nap steps to their multiples"}},
        {"helpMenu", {"&Manual", "Synthesizer &information…", "&About Kelvane…"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.menu);
        const QAction* title = Find<QAction>(c.menu);
        // This stops the test if the action has no menu, since the next line goes through that
        // pointer.
        ASSERT_NE(title->menu(), nullptr);
        EXPECT_EQ(Texts(title->menu()->actions()), c.items);
    }
    EXPECT_EQ(Find<QAction>("exitItem")->shortcut(), QKeySequence("Ctrl+Q"));
    EXPECT_EQ(Find<QAction>("manualItem")->shortcut(), QKeySequence("F1"));
    EXPECT_EQ(Find<QAction>("backItem")->shortcut(), QKeySequence::Undo);
    EXPECT_EQ(Find<QAction>("pttItem")->shortcut(), QKeySequence("Ctrl+T"));
    for (const char* option : {"tuneAsYouTypeItem", "snapToStepItem", "pttItem"})
        EXPECT_TRUE(Find<QAction>(option)->isCheckable()) << option << " shows its box unchecked too";
    for (const char* name : {"generalSetupItem", "eepromEditorItem", "flasherItem", "aboutItem"})
        EXPECT_TRUE(Find<QAction>(name)->isEnabled()) << name;
    // The increments are not among the bar's menus: they are looked up as a popup menu of their
    // own.
    EXPECT_EQ(Texts(Find<QMenu>("incrementMenu")->actions()),
              QStringList({"± 1 Hz", "± 10 Hz", "± 100 Hz", "± 1 kHz", "± 10 kHz", "± 100 kHz",
                           "± 1 MHz", "± 10 MHz", "± 100 MHz", "± user inc."}));
}

// The menu bar and its menus, as a screen reader walks them.
TEST_F(MainWindowGui, MenusAreSpokenWithTheirItemsAndKeys) {
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(Find<QMenuBar>("mainMenu"));
    ASSERT_NE(bar, nullptr);
    QStringList titles;
    // The same titles as in the bar, but spoken without the & of their mnemonics.
    for (int i = 0; i < bar->childCount(); ++i) titles << bar->child(i)->text(QAccessible::Name);
    EXPECT_EQ(titles, QStringList({"File", "Tune", "Setup", "Help"}));

    struct Case {
        const char* menu;
        QStringList items;
        QStringList keys;
    };
    // An item with a shortcut reports that; one without reports Alt and its mnemonic letter as
    // written: "Synthesizer &information…" gives Alt+i, "&About Kelvane…" gives Alt+A.
    const Case cases[] = {
        {"fileMenu", {"Quit"}, {"Ctrl+Q"}},
        {"helpMenu", {"Manual", "Synthesizer information…", "About Kelvane…"},
         {"F1", "Alt+i", "Alt+A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.menu);
        QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(Find<QAction>(c.menu)->menu());
        ASSERT_NE(menu, nullptr);
        QStringList items;
        QStringList keys;
        for (int i = 0; i < menu->childCount(); ++i) {
            items << menu->child(i)->text(QAccessible::Name);
            keys << menu->child(i)->text(QAccessible::Accelerator);
        }
        EXPECT_EQ(items, c.items);
        EXPECT_EQ(keys, c.keys);
    }
}

// Keys as on any desktop, pressed in the window as the operator would.
TEST_F(MainWindowGui, DesktopKeysQuitShowTheManualAndReachTheField) {
    Window()->activateWindow();
    QCoreApplication::processEvents();
    // Keys go to the QWindow and not to a widget, so Qt routes them as it does real ones:
    // shortcuts are tried first, then the widget with the focus.
    QWindow* window = Window()->windowHandle();

    QTest::keyClick(window, Qt::Key_F1);
    EXPECT_EQ(platform.manualOpenings, 1);
    EXPECT_TRUE(platform.errors.empty());
    // With a failure set, the fake platform still counts the attempt, so the count goes to 2 while
    // the reason lands in errors.
    platform.manualFailure = "The manual is not installed.";
    QTest::keyClick(window, Qt::Key_F1);
    EXPECT_EQ(platform.manualOpenings, 2);
    EXPECT_EQ(platform.errors, std::vector<std::string>{"The manual is not installed."});

    for (const QKeySequence& key : {QKeySequence("Ctrl+L"), QKeySequence("F6")}) {
        SCOPED_TRACE(key.toString().toStdString());
        // The focus is moved off the field in each round; otherwise the second key would pass only
        // because the first had put it there.
        Find<QComboBox>("unitBox")->setFocus();
        ASSERT_NE(QApplication::focusWidget(), Field());
        QTest::keySequence(window, key);
        EXPECT_EQ(QApplication::focusWidget(), Field());
    }

    QTest::keyClick(window, Qt::Key_E, Qt::AltModifier);
    EXPECT_TRUE(Window()->isVisible()) << "Alt+E no longer quits";
    QTest::keyClick(window, Qt::Key_Escape);  // out of the menu bar, if Alt+E went there
    // No settings file yet: nothing so far has closed the window. That makes the file's presence
    // after Ctrl+Q a result of that key.
    EXPECT_FALSE(fs::exists(settingsPath));

    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(Window()->isVisible());
    EXPECT_FALSE(form->window.visible());
    EXPECT_TRUE(fs::exists(settingsPath)) << "Ctrl+Q saved the settings as closing does";
}

// Page Up and Page Down step as +M and -M do, and are off with the step
// buttons while FSK keying runs.
TEST_F(MainWindowGui, PageUpAndPageDownStepByTheLargeStep) {
    const auto synthesizer = usbsim::plugSynthesizer();  // keying needs one
    Window()->activateWindow();
    QCoreApplication::processEvents();
    form->frequencyField.setText("7.1");
    Field()->setFocus();
    struct Case {
        Qt::Key key;
        const char* shown;
        double sentHz;
    };
    // Each key starts from the result of the one before: 7.1 + 1 = 8.1, back to 7.1, then 6.1. The
    // field is in MHz while state.frequency is in hertz, so 8.1 must arrive as 8100000.
    const Case cases[] = {{Qt::Key_PageUp, "8.1", 8100000}, {Qt::Key_PageDown, "7.1", 7100000},
                          {Qt::Key_PageDown, "6.1", 6100000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        QTest::keyClick(Window()->windowHandle(), c.key);
        EXPECT_EQ(Field()->text(), c.shown);
        EXPECT_EQ(state.frequency, c.sentHz);
    }
    EXPECT_EQ(state.wheelStep, LargeStepHz) << "as the +M button leaves it";

    // The toggle goes through the accessibility interface, which needs no position on the box.
    // While keying runs the action behind Page Up is disabled, and a disabled action's shortcut
    // does nothing, so the field must keep 6.1.
    Actions(Find<QCheckBox>("fskCheckBox"))->doAction(QAccessibleActionInterface::toggleAction());
    ASSERT_TRUE(form->fskCheckBox.checked());
    QTest::keyClick(Window()->windowHandle(), Qt::Key_PageUp);
    EXPECT_EQ(Field()->text(), "6.1") << "no step while keying";
    EXPECT_FALSE(Find<QAction>("largeStepUpItem")->isEnabled());
    Actions(Find<QCheckBox>("fskCheckBox"))->doAction(QAccessibleActionInterface::toggleAction());
}

TEST_F(MainWindowGui, StepButtonsSayWhatTheyDoInTheirToolTips) {
    // The captions are only "+M", "-k" and the like; the tips give the sign, the amount and the
    // unit in full.
    const std::pair<const char*, const char*> cases[] = {
        {"stepUpMHzButton", "+1 MHz"},   {"stepUpKHzButton", "+1 kHz"},
        {"stepUpHzButton", "+1 Hz"},     {"stepDownMHzButton", "-1 MHz"},
        {"stepDownKHzButton", "-1 kHz"}, {"stepDownHzButton", "-1 Hz"},
    };
    for (const auto& [name, tip] : cases) EXPECT_EQ(Find<QPushButton>(name)->toolTip(), tip) << name;
}

// The field keeps the line edit's own menu, the increments added below it.
TEST_F(MainWindowGui, RightClickOnTheFieldKeepsCutCopyPasteAndAddsTheIncrements) {
    const QPoint at(5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, Field()->mapToGlobal(at));
    QApplication::sendEvent(Field(), &event);
    // The field builds a menu of its own, a child of the field, apart from the window's
    // incrementMenu. The latter must stay closed, as is checked further down.
    auto* menu = Field()->findChild<QMenu*>("frequencyFieldMenu");
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    // The line edit's items by their text without mnemonic and key, ours by name.
    QStringList names;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            names << (action->objectName().isEmpty()
                          ? action->text().section('\t', 0, 0).remove('&')
                          : action->objectName());
    // Line edit items appear here by their text alone: what follows the tab (the key) and the &
    // are cut off above, while the increments appear by object name.
    for (const char* name : {"Cut", "Copy", "Paste", "Select All", "step1HzItem", "step1MHzItem",
                             "userIncrementItem"})
        EXPECT_TRUE(names.contains(name)) << name << " in " << names.join(", ").toStdString();
    // indexOf() gives -1 for a name that is not there, which would pass as "before"; the presence
    // of both names is therefore checked first.
    EXPECT_LT(names.indexOf("Paste"), names.indexOf("step1HzItem")) << "the increments below";
    EXPECT_FALSE(Find<QMenu>("incrementMenu")->isVisible());

    // The action is searched for in this menu and not in the window, to show that the copy under
    // the field works too.
    for (QAction* action : menu->actions())
        if (action->objectName() == "step10HzItem") action->trigger();
    EXPECT_EQ(state.wheelStep, 10);
    menu->close();
}

TEST_F(MainWindowGui, RightClickBesideTheFieldOpensTheIncrementMenu) {
    auto* popup = Find<QMenu>("incrementMenu");
    const QPoint at(5, 5);
    QWidget* label = Find<QLabel>("frequencyLabel");
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, label->mapToGlobal(at));
    // The label is sent the event itself, so this covers a right click that does not land on the
    // field.
    QApplication::sendEvent(label, &event);
    EXPECT_TRUE(popup->isVisible());
    for (const QAction* action : popup->actions())
        EXPECT_EQ(action->isChecked(), action->objectName() == "step1HzItem")
            << "the step at start";

    // Qt flips a checkable action at each trigger, so choosing the marked item again would clear
    // its mark if the view did not follow the model, where the choice remains.
    for (int choice = 0; choice < 2; ++choice) {
        SCOPED_TRACE(choice == 0 ? "chosen" : "chosen again");
        Find<QAction>("step10HzItem")->trigger();
        EXPECT_TRUE(form->step10HzItem.checked());
        EXPECT_EQ(state.wheelStep, 10);
        EXPECT_TRUE(Find<QAction>("step10HzItem")->isChecked());
    }
    popup->close();

    Find<QAction>("step1KHzItem")->trigger();
    EXPECT_EQ(state.wheelStep, 1000);
    EXPECT_FALSE(Find<QAction>("step10HzItem")->isChecked());
    // An increment is made checkable only while it is the chosen one. The options in the Tune and
    // Setup menus differ: they stay checkable so that their empty box shows.
    EXPECT_FALSE(Find<QAction>("step10HzItem")->isCheckable()) << "no check mark once unchecked";
}

TEST_F(MainWindowGui, TypedKeysPassTheFilterAndReachTheLogic) {
    // The field starts with "0", so it is selected and the first key taken replaces it. Of "7a.1x"
    // the a and the x are dropped key by key, which leaves 7.1.
    Field()->selectAll();
    QTest::keyClicks(Field(), "7a.1x");
    EXPECT_EQ(Field()->text(), "7.1");
    EXPECT_EQ(form->frequencyField.text(), "7.1");
    EXPECT_EQ(state.frequency, 7100000);

    // Each edit is read at once, even an unfinished one: "7." counts as 7 MHz and is taken as
    // 7000000 Hz.
    QTest::keyClick(Field(), Qt::Key_Backspace);
    EXPECT_EQ(form->frequencyField.text(), "7.");
    EXPECT_EQ(state.frequency, 7000000);
}

// A decimal comma typed, pasted or set by an assistive tool is the point:
// 7,1 MHz sends 7.1 MHz, never 71.
TEST_F(MainWindowGui, ADecimalCommaIsThePoint) {
    // With the emulated crystal at its nominal value the output can be compared to within 1e-6
    // MHz, which is 1 Hz.
    usbsim::SynthesizerOptions exact;
    exact.crystalMHz = NominalCrystal;
    const auto synthesizer = usbsim::plugSynthesizer("001", exact);
    // The tick lets the logic find the device now, without waiting for the timer; from here on a
    // new frequency is sent as it is entered.
    Tick("onlinePollTimer");
    struct Case {
        const char* how;
        std::function<void()> enter;
    };
    const Case cases[] = {
        {"typed", [this] { QTest::keyClicks(Field(), "7,1"); }},
        {"pasted",
         [this] {
             QGuiApplication::clipboard()->setText("7,1");
             QTest::keyClick(Field(), Qt::Key_V, Qt::ControlModifier);
         }},
        {"by an assistive tool",
         [this] {
             QAccessible::queryAccessibleInterface(Field())->editableTextInterface()->replaceText(
                 0, Field()->text().size(), "7,1");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Each round starts again from 14 MHz, and the next line checks that the device followed.
        // The 7.1 MHz found later can then only come from this round's way of entering it.
        form->frequencyField.setText("14");
        ASSERT_NEAR(synthesizer->outputFrequencyMHz(), 14, 1e-6);
        const int beeps = platform.beeps;
        Field()->setFocus();
        Field()->selectAll();
        c.enter();
        EXPECT_EQ(Field()->text(), "7.1");
        EXPECT_EQ(form->frequencyField.text(), "7.1");
        EXPECT_NEAR(synthesizer->outputFrequencyMHz(), 7.1, 1e-6);
        EXPECT_EQ(StatusText(), "f(SI570) = 7100000 Hz");
        // Turning the comma into a point is not a refusal, so there must be no beep.
        EXPECT_EQ(platform.beeps, beeps);
    }
}

// A typed key the field refuses beeps; Return and Escape are no refused keys.
TEST_F(MainWindowGui, ARefusedTypedKeyBeeps) {
    form->frequencyField.setText("7.1");
    Field()->setFocus();
    // The cursor goes behind the text with nothing selected, so a key wrongly taken would show as
    // an extra character.
    Field()->end(false);
    struct Case {
        Qt::Key key;
        int beeps;
    };
    // Return and Escape also arrive with a text, a control character. A filter that judged a key
    // event by its text alone would beep for them.
    const Case cases[] = {{Qt::Key_A, 1}, {Qt::Key_Space, 1}, {Qt::Key_Minus, 1},
                          {Qt::Key_Return, 0}, {Qt::Key_Escape, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
        const int beeps = platform.beeps;
        QTest::keyClick(Field(), c.key);
        EXPECT_EQ(platform.beeps, beeps + c.beeps);
    }
    EXPECT_EQ(form->frequencyField.text(), "7.1");
    EXPECT_TRUE(Window()->isVisible()) << "Escape does not close the main window";
}

TEST_F(MainWindowGui, StepButtonClickReachesTheLogic) {
    form->frequencyField.setText("7.1");
    // One hertz is 0.000001 in MHz, so 7.1 becomes 7.100001; the field must show all six decimals
    // for the step to be seen.
    QTest::mouseClick(Find<QPushButton>("stepUpHzButton"), Qt::LeftButton);
    EXPECT_EQ(form->frequencyField.text(), "7.100001");
    EXPECT_EQ(Field()->text(), "7.100001");
    EXPECT_EQ(state.wheelStep, 1);
}

TEST_F(MainWindowGui, WheelOverTheFieldStepsAndIsTaken) {
    struct Case {
        int delta;
        const char* text;
    };
    // The rows add up on one field with the starting step of 1 Hz: up, up, then down again by one.
    const Case cases[] = {{120, "7.100001"}, {120, "7.100002"}, {-120, "7.100001"}};
    form->frequencyField.setText("7.1");
    for (const Case& c : cases) {
        bool accepted = false;
        Wheel(Field(), c.delta, accepted);
        EXPECT_TRUE(accepted);
        EXPECT_EQ(Field()->text(), c.text) << c.delta;
    }
}

TEST_F(MainWindowGui, MouseMoveGivesTheFieldTheFocus) {
    // The focus is put elsewhere first, so that the move is what brings it back. The window's own
    // focusWidget() is asked, which holds even if the window is not active.
    Find<QComboBox>("unitBox")->setFocus();
    ASSERT_NE(Window()->focusWidget(), Field());
    const QPointF at(5, 5);
    QMouseEvent move(QEvent::MouseMove, at, Field()->mapToGlobal(at), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(Field(), &move);
    EXPECT_EQ(Window()->focusWidget(), Field());
}

TEST_F(MainWindowGui, UnitChoiceReachesTheLogic) {
    form->frequencyField.setText("7.1");
    // Up moves the box from MHz, index 2, to kHz, index 1. The frequency stays the same and is
    // written anew in the unit chosen: 7.1 becomes 7100.
    QTest::keyClick(Find<QComboBox>("unitBox"), Qt::Key_Up);
    EXPECT_EQ(form->unitBox.itemIndex(), 1);
    EXPECT_EQ(Field()->text(), "7100");
}

TEST_F(MainWindowGui, OnlinePollTickTurnsTheCircleLime) {
    auto* poll = Find<QTimer>("onlinePollTimer");
    auto* keying = Find<QTimer>("keyPollTimer");
    // At rest the online poll runs once a second and the keying poll, meant for every 10 ms, is
    // stopped. The timer tests below tick them by hand instead of waiting.
    EXPECT_TRUE(poll->isActive());
    EXPECT_EQ(poll->interval(), 1000);
    EXPECT_EQ(poll->timerType(), Qt::PreciseTimer);
    EXPECT_FALSE(keying->isActive());
    EXPECT_EQ(keying->interval(), 10);

    usbsim::SynthesizerOptions exact;
    exact.crystalMHz = NominalCrystal;  // so that the output is what was asked
    const auto synthesizer = usbsim::plugSynthesizer("001", exact);
    // The text is set before any poll has found the device, so the frequency in the status line
    // shows that the tick both finds the synthesizer and sends it what the field holds.
    form->frequencyField.setText("7.1");
    Tick("onlinePollTimer");
    EXPECT_EQ(Find<ui::qt::CircleShape>("onlineIndicator")->brush(), QColor(0, 255, 0));
    EXPECT_EQ(Find<QLabel>("onlineLabel")->text(), "Synthesizer online");
    EXPECT_EQ(StatusText(), "f(SI570) = 7100000 Hz");
    EXPECT_NEAR(synthesizer->outputFrequencyMHz(), 7.1, 1e-6);
}

TEST_F(MainWindowGui, ModelChangesShowInTheWidgets) {
    form->statusBar.setText("frequency not supported");
    EXPECT_EQ(StatusText(), "frequency not supported");
    form->frequencyField.setText("14.2");
    EXPECT_EQ(Field()->text(), "14.2");
    form->unitBox.setItemIndex(0);
    EXPECT_EQ(Find<QComboBox>("unitBox")->currentIndex(), 0);
    form->stepUpMHzButton.setEnabled(false);
    EXPECT_FALSE(Find<QPushButton>("stepUpMHzButton")->isEnabled());
    // One change in the model has several effects: the box is unchecked, the poll timer stops, and
    // the indicator and its label go, as there is no state left to show.
    form->onlineDetectCheckBox.setChecked(false);
    EXPECT_FALSE(Find<QCheckBox>("onlineDetectCheckBox")->isChecked());
    EXPECT_FALSE(Find<QTimer>("onlinePollTimer")->isActive());
    // isHidden() tells whether the widget itself was hidden, whatever its parents do, where a
    // false isVisible() could also come from a hidden window.
    EXPECT_TRUE(Find<QWidget>("onlineIndicator")->isHidden());
    EXPECT_TRUE(Find<QWidget>("onlineLabel")->isHidden());
    form->frequencyField.setFocus();
    EXPECT_EQ(Window()->focusWidget(), Field());
}

TEST_F(MainWindowGui, CheckBoxClickReachesTheLogic) {
    auto* detect = Find<QCheckBox>("onlineDetectCheckBox");
    // A check box reacts only on its box and label, not on all of its rectangle, so the click is
    // aimed near the left edge at half height.
    const QPoint onTheBox(8, detect->height() / 2);
    for (bool checked : {false, true}) {
        // The first click turns detection off and the second on again, so both directions go
        // through the same chain: widget, model, logic, then timer and indicator.
        QTest::mouseClick(detect, Qt::LeftButton, Qt::NoModifier, onTheBox);
        EXPECT_EQ(form->onlineDetectCheckBox.checked(), checked);
        EXPECT_EQ(detect->isChecked(), checked);
        EXPECT_EQ(Find<QTimer>("onlinePollTimer")->isActive(), checked);
        EXPECT_EQ(Find<QWidget>("onlineIndicator")->isHidden(), !checked);
    }
}

TEST_F(MainWindowGui, KeyingWithoutDeviceLeavesTheBoxUnchecked) {
    auto* fsk = Find<QCheckBox>("fskCheckBox");
    // Qt has already checked the box when the logic hears of the click. Without a device keying
    // does not start, and the view must set the box back to what the model says.
    QTest::mouseClick(fsk, Qt::LeftButton, Qt::NoModifier, QPoint(8, fsk->height() / 2));
    EXPECT_FALSE(form->fskCheckBox.checked());
    EXPECT_FALSE(fsk->isChecked()) << "the logic refused, the widget follows it";
}

TEST_F(MainWindowGui, TitleBarCloseAsksTheModel) {
    int queries = 0;
    bool allow = false;
    // This handler is called besides the logic's own and decides through the reference it gets;
    // leaving allow false vetoes the closing.
    form->window.onCloseQuery.add([&](bool& canClose) {
        ++queries;
        canClose = allow;
    });
    // A disabled window refuses before anyone is asked, hence no query is counted for this
    // attempt.
    form->window.setEnabled(false);
    EXPECT_FALSE(Window()->close()) << "a disabled window takes no operator action";
    EXPECT_EQ(queries, 0);
    form->window.setEnabled(true);

    EXPECT_FALSE(Window()->close());
    EXPECT_TRUE(Window()->isVisible());
    EXPECT_TRUE(form->window.visible());
    // A vetoed closing must not save: the settings file is written only once the closing goes
    // through.
    EXPECT_FALSE(fs::exists(settingsPath));

    allow = true;
    EXPECT_TRUE(Window()->close());
    // Two, because the attempt on the disabled window did not count.
    EXPECT_EQ(queries, 2);
    EXPECT_FALSE(Window()->isVisible());
    EXPECT_FALSE(form->window.visible());
    EXPECT_TRUE(fs::exists(settingsPath)) << "closing saved the settings";
}

TEST_F(MainWindowGui, ExitMenuClosesTheWindowAskingOnce) {
    int queries = 0;
    // The menu item closes the model's window, which closes the widget. The widget's close event
    // must not ask a second time on that way.
    form->window.onCloseQuery.add([&](bool&) { ++queries; });
    Find<QAction>("exitItem")->trigger();
    EXPECT_EQ(queries, 1);
    EXPECT_FALSE(Window()->isVisible());
    EXPECT_TRUE(fs::exists(settingsPath));
}

TEST_F(MainWindowGui, SettingsThatCannotBeSavedLetTheWindowCloseThroughTheQuestion) {
    // A directory with the file's name makes the saving fail without needing file permissions,
    // which would not stop a privileged user.
    fs::create_directory(settingsPath);  // in the way of the file
    // The list holds the answer for the next question; false stands for Cancel. The window then
    // stays open and the reason is shown as an error.
    platform.confirmAnswers = {false};
    EXPECT_FALSE(Window()->close());
    EXPECT_TRUE(Window()->isVisible());
    EXPECT_EQ(platform.errors.size(), 1u) << "Cancel shows the error";

    // Now the question is answered with "Quit without saving": the window closes and no further
    // error is shown, so the count below stays at 1.
    platform.confirmAnswers = {true};
    Find<QAction>("exitItem")->trigger();
    EXPECT_FALSE(Window()->isVisible());
    EXPECT_FALSE(form->window.visible());
    // This stops the test if a question is missing, since the next line reads the second one by
    // index.
    ASSERT_EQ(platform.questions.size(), 2u);
    EXPECT_EQ(platform.questions[1].accept, "Quit without saving");
    EXPECT_EQ(platform.errors.size(), 1u);
    EXPECT_TRUE(fs::is_directory(settingsPath));
}

TEST_F(MainWindowGui, AboutMenuShowsTheAboutBox) {
    EXPECT_EQ(views->viewOf<AboutBox>(), nullptr) << "made at its first opening";
    Find<QAction>("aboutItem")->trigger();
    // The box's widget can only be asked for after the trigger, as the view is made by that first
    // opening.
    QWidget* box = AboutWidget();
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->size(), QSize(428, 296));
    EXPECT_EQ(box->windowTitle(), "About Kelvane");
    EXPECT_TRUE(Window()->isEnabled()) << "the About box does not block";

    const auto* title = box->findChild<QLabel*>("titleLabel");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Kelvane 2");
    EXPECT_EQ(title->font().pixelSize(), 21);
    EXPECT_EQ(title->palette().color(QPalette::WindowText), QColor(0, 0, 128));
    auto* build = box->findChild<QLabel*>("buildLabel");
    ASSERT_NE(build, nullptr);
    // The name a screen reader gets must be plain text with the address written out and its line
    // breaks and indentation kept; the next check keeps carriage returns out of it.
    EXPECT_TRUE(Spoken(build).contains("\nLook at\n    " + QString(UpdatesAddress) + "\nfor updates!"));
    EXPECT_FALSE(Spoken(build).contains(u'\r'));
    EXPECT_FALSE(box->testAttribute(Qt::WA_QuitOnClose)) << "only the main window ends the program";
}

// Records the addresses the desktop would open in the browser.
class Browser : public QObject {
    Q_OBJECT
public:
    // Takes over https addresses for the whole program, so no real browser starts.
    // QDesktopServices calls the slot by its name through the meta-object, which is why the class
    // needs Q_OBJECT and this source includes its own moc output.
    Browser() { QDesktopServices::setUrlHandler("https", this, "open"); }
    // The handler must be taken back before the object goes, or QDesktopServices would keep a
    // pointer to it.
    ~Browser() override { QDesktopServices::unsetUrlHandler("https"); }
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
};

TEST_F(MainWindowGui, AboutBoxOpensItsAddressAndClosesFromTheKeyboard) {
    Find<QAction>("aboutItem")->trigger();
    QWidget* box = AboutWidget();
    // The keys below need a window that is active, and the activation is only taken once events
    // are processed.
    box->activateWindow();
    QCoreApplication::processEvents();

    Browser browser;
    auto* build = box->findChild<QLabel*>("buildLabel");
    build->setFocus();
    QTest::keyClick(build, Qt::Key_Tab);  // onto its link
    QTest::keyClick(build, Qt::Key_Return);
    // Comparing the whole list shows that Return opened the address once and not twice.
    EXPECT_EQ(browser.opened, QList<QUrl>({QUrl(UpdatesAddress)}));

    auto* close = box->findChild<QPushButton*>("closeButton");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), "Close");
    EXPECT_TRUE(box->rect().contains(close->geometry()));
    // Escape is sent to the label and not to the Close button, so it has to work wherever the
    // focus is in the box.
    QTest::keyClick(build, Qt::Key_Escape);
    EXPECT_FALSE(box->isVisible());
    EXPECT_FALSE(about->window.visible());

    // The second opening shows the same widget again: closing has only hidden it, so box and close
    // can still be used.
    Find<QAction>("aboutItem")->trigger();
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(box->isVisible());
}

// --- what assistive tools do -------------------------------------------------

TEST_F(MainWindowGui, AScreenReaderTogglesKeying) {
    const auto synthesizer = usbsim::plugSynthesizer();
    form->frequencyField.setText("7.1");
    auto* fsk = Find<QCheckBox>("fskCheckBox");
    // An assistive tool's toggle changes the check mark without a mouse or key event; the logic
    // must still hear of it and start keying.
    Actions(fsk)->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(form->fskCheckBox.checked());
    EXPECT_TRUE(Find<QTimer>("keyPollTimer")->isActive()) << "keying runs";
    // The two polls take turns: while the keying poll runs with its open handle, the online poll
    // rests. The field is disabled too, so the frequency cannot be edited meanwhile.
    EXPECT_FALSE(Find<QTimer>("onlinePollTimer")->isActive());
    EXPECT_NE(state.deviceHandle, nullptr);
    EXPECT_EQ(usbsim::openHandleCount(), 1) << "the keying handle is open";
    EXPECT_FALSE(Field()->isEnabled());

    Actions(fsk)->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(form->fskCheckBox.checked());
    // Stopping must give back the handle that keying opened, which the emulated bus counts.
    EXPECT_EQ(usbsim::openHandleCount(), 0);
    EXPECT_TRUE(Field()->isEnabled());
}

TEST_F(MainWindowGui, AToggleTheLogicRefusesFlipsBack) {
    auto* fsk = Find<QCheckBox>("fskCheckBox");  // no device: keying cannot start
    Actions(fsk)->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(form->fskCheckBox.checked());
    EXPECT_FALSE(fsk->isChecked());
    // The space key takes another way into the widget than the toggle above, with the same
    // outcome.
    QTest::keyClick(fsk, Qt::Key_Space);
    EXPECT_FALSE(fsk->isChecked());

    auto* detect = Find<QCheckBox>("onlineDetectCheckBox");
    // Qt lets code flip even a disabled check box. The model, disabled, refuses the change, so the
    // box must return to checked and the poll keep running.
    form->onlineDetectCheckBox.setEnabled(false);
    detect->setChecked(false);  // however it was flipped, the model decides
    EXPECT_TRUE(detect->isChecked());
    EXPECT_TRUE(Find<QTimer>("onlinePollTimer")->isActive());
}

TEST_F(MainWindowGui, AScreenReaderPressesAStepButton) {
    form->frequencyField.setText("7.1");
    Actions(Find<QPushButton>("stepUpKHzButton"))
        ->doAction(QAccessibleActionInterface::pressAction());
    // Qt presses it as an animated click, whose click comes a moment later.
    QTRY_COMPARE(Field()->text(), "7.101");
    EXPECT_EQ(state.wheelStep, 1000);
}

TEST_F(MainWindowGui, AScreenReaderChoosesTheUnit) {
    form->frequencyField.setText("7.1");
    auto* unit = Find<QComboBox>("unitBox");
    Actions(unit)->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(unit->view()->isVisible()) << "the list dropped down";
    // With the list open its view gets the keys: Up moves from MHz to kHz and only Return makes it
    // the choice.
    QTest::keyClick(unit->view(), Qt::Key_Up);
    QTest::keyClick(unit->view(), Qt::Key_Return);
    EXPECT_EQ(form->unitBox.itemIndex(), 1);
    EXPECT_EQ(Field()->text(), "7100");
    EXPECT_EQ(Spoken(unit), "Unit");
    EXPECT_EQ(Spoken(unit, QAccessible::Value), "kHz");
}

TEST_F(MainWindowGui, TheWheelOverTheUnitBoxReachesTheLogic) {
    form->frequencyField.setText("7.1");
    bool accepted = false;
    // Turning down asks for the next unit, but MHz is the last one, so the index stays 2; turning
    // up then goes to kHz. The helper's accepted flag is not looked at here.
    Wheel(Find<QComboBox>("unitBox"), -120, accepted);
    EXPECT_EQ(form->unitBox.itemIndex(), 2) << "MHz is the last unit";
    Wheel(Find<QComboBox>("unitBox"), 120, accepted);
    EXPECT_EQ(form->unitBox.itemIndex(), 1);
    EXPECT_EQ(Field()->text(), "7100");
}

TEST_F(MainWindowGui, TextSetByAnAssistiveToolIsTheOperatorsEdit) {
    usbsim::SynthesizerOptions exact;
    exact.crystalMHz = NominalCrystal;
    const auto synthesizer = usbsim::plugSynthesizer("001", exact);
    Tick("onlinePollTimer");
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(Field());
    // The whole text is replaced through the accessibility interface, without any key event. It
    // must still count as an edit, so the new frequency goes out to the device.
    field->editableTextInterface()->replaceText(0, Field()->text().size(), "14.074");
    EXPECT_EQ(form->frequencyField.text(), "14.074");
    EXPECT_EQ(StatusText(), "f(SI570) = 14074000 Hz");
    EXPECT_NEAR(synthesizer->outputFrequencyMHz(), 14.074, 1e-6);

    // The other way for a tool to set a text, by the accessible value, must be sent just the same.
    field->setText(QAccessible::Value, "7.1");
    EXPECT_EQ(StatusText(), "f(SI570) = 7100000 Hz");

    // Text the key filter refuses is refused as a whole, with a beep.
    const int beeps = platform.beeps;
    // Unlike typed keys, which are dropped one by one, a text set in one go is taken or refused as
    // a whole: "7.1 MHz" is not cut down to its readable part, and there is one beep for it, not
    // one for each character.
    field->setText(QAccessible::Value, "7.1 MHz");
    EXPECT_EQ(Field()->text(), "7.1");
    EXPECT_EQ(form->frequencyField.text(), "7.1");
    EXPECT_EQ(platform.beeps, beeps + 1);
}

// --- editing the frequency field ---------------------------------------------

TEST_F(MainWindowGui, EditingShortcutsWorkInTheFrequencyField) {
    form->frequencyField.setText("7.1");
    Field()->setFocus();
    QTest::keyClick(Field(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Field()->selectedText(), "7.1");
    QTest::keyClick(Field(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "7.1");
    QTest::keyClick(Field(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(Field()->text(), "");
    EXPECT_EQ(form->frequencyField.text(), "");
    // Undoing must reach the model as well, or the logic would go on with the empty text while the
    // field shows 7.1.
    QTest::keyClick(Field(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Field()->text(), "7.1");
    EXPECT_EQ(form->frequencyField.text(), "7.1");
    // Home and Delete turn 7.1 into .1 with the cursor in front. The 1 typed next has to land
    // there and give 1.1, so the text coming back from the model after an edit must not move the
    // cursor to the end.
    QTest::keyClick(Field(), Qt::Key_Home);
    QTest::keyClick(Field(), Qt::Key_Delete);
    EXPECT_EQ(form->frequencyField.text(), ".1");
    QTest::keyClick(Field(), Qt::Key_1);
    EXPECT_EQ(form->frequencyField.text(), "1.1") << "typed at the cursor";
}

TEST_F(MainWindowGui, PastedTextPassesTheKeyFilter) {
    struct Case {
        const char* pasted;
        const char* field;  // after pasting over "7.1"
        bool beep;
    };
    // A refused paste leaves the 7.1 that was there. In the second row that looks the same as
    // filtering the letters out, so the beep is what tells the two apart. "7.1e6" would be a
    // number, but the filter has no e, and a line break is refused too.
    const Case cases[] = {{"14.074", "14.074", false},
                          {"abc7.1xyz", "7.1", true},
                          {"7.1e6", "7.1", true},
                          {"1\n2", "7.1", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pasted);
        form->frequencyField.setText("7.1");
        const int beeps = platform.beeps;
        Field()->setFocus();
        Field()->selectAll();
        QGuiApplication::clipboard()->setText(c.pasted);
        QTest::keyClick(Field(), Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(Field()->text(), c.field);
        EXPECT_EQ(form->frequencyField.text(), c.field);
        EXPECT_EQ(platform.beeps, beeps + (c.beep ? 1 : 0));
    }
}

TEST_F(MainWindowGui, DroppedTextPassesTheKeyFilter) {
    form->frequencyField.setText("7.1");
    // The refused text comes first and must leave 7.1 alone; the 5 dropped behind it then makes
    // 7.15.
    for (const char* text : {"xyz", "5"}) {
        QMimeData data;
        data.setText(text);
        const QPoint at(Field()->width() - 4, Field()->height() / 2);  // after the text
        // A drop is preceded by a drag entering the widget, so both events are sent, as a real
        // drag would.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Field(), &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Field(), &drop);
    }
    EXPECT_EQ(Field()->text(), "7.15");
    EXPECT_EQ(form->frequencyField.text(), "7.15");
}

TEST_F(MainWindowGui, TheWheelPaintsTheNewValueBeforeSendingIt) {
    const auto synthesizer = usbsim::plugSynthesizer();
    form->frequencyField.setText("7.1");
    Tick("onlinePollTimer");
    // Clears what setting the text and the poll have sent, so the transfers counted below belong
    // to the wheel step.
    usbsim::clearTransfers();
    QString shown;
    // Starts at 1 so that the check for 0 fails if the repaint hook is never called.
    std::size_t sentBefore = 1;
    // The hook runs at the moment the field is repainted and notes both what it shows and how much
    // has been sent by then. Showing comes first so the digits do not wait for the USB transfers.
    platform.whileRepainting = [&] {
        shown = Field()->text();
        sentBefore = usbsim::transfers().size();
    };
    bool accepted = false;
    Wheel(Field(), 120, accepted);
    EXPECT_EQ(shown, "7.100001");
    EXPECT_EQ(sentBefore, 0u);
    EXPECT_FALSE(usbsim::transfers().empty());
}

TEST_F(MainWindowGui, TheOnlineIndicatorSaysItsState) {
    const auto synthesizer = usbsim::plugSynthesizer();
    auto* circle = Find<ui::qt::CircleShape>("onlineIndicator");
    EXPECT_EQ(Spoken(circle), "Online indicator: offline");
    Tick("onlinePollTimer");
    EXPECT_EQ(Spoken(circle), "Online indicator: online");
    // The logic does not notice the unplugging by itself: the state changes with the next poll.
    usbsim::unplug(*synthesizer);
    Tick("onlinePollTimer");
    EXPECT_EQ(Spoken(circle), "Online indicator: offline");
}

// While the polls find nothing, the status line says what they look for,
// in full however narrow the window; the frequency sent on a find says its own.
TEST_F(MainWindowGui, TheStatusLineSaysWhatIsLookedForUntilItIsFound) {
    form->frequencyField.setText("7.1");
    // The text must stay the same from poll to poll, so more than one is run.
    for (int poll = 0; poll < 3; ++poll) Tick("onlinePollTimer");
    EXPECT_EQ(StatusText(),
              "Looking for VELKOR-I2C (USB ID 16C0:05DC). "
              "See Troubleshooting in the guide (Help \u2192 Manual).");
    // The label, then the status bar, then the window take the lines it needs.
    for (int layout = 0; layout < 3; ++layout) QCoreApplication::processEvents();
    const auto* text = Find<QStatusBar>("statusBar")->findChild<QLabel*>();
    // The label wraps its text, so the height it needs depends on its width; less than that would
    // hide the last lines. The check below adds that the label lies within the window and is not
    // pushed out at the bottom.
    EXPECT_GE(text->height(), text->heightForWidth(text->width())) << "no line is cut off";
    const QRect shown(text->mapTo(Window(), QPoint(0, 0)), text->size());
    EXPECT_TRUE(Window()->rect().contains(shown))
        << shown.y() << "+" << shown.height() << " in " << Window()->height();

    const auto synthesizer = usbsim::plugSynthesizer();
    Tick("onlinePollTimer");
    EXPECT_EQ(StatusText(), "f(SI570) = 7100000 Hz");
}

// The operator leaves the field by moving the focus within the window, not
// when the window is disabled, goes to the background or goes away.
TEST_F(MainWindowGui, FieldIsLeftByMovingTheFocus) {
    FocusFieldHoldingUnreadableText();
    const int beeps = platform.beeps;
    // Moving the focus makes the logic read the field. The empty text cannot be read, so it beeps
    // once and puts the focus back, and the unit box does not keep it.
    Find<QComboBox>("unitBox")->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(platform.beeps, beeps + 1) << "leaving reads the field";
    EXPECT_EQ(QApplication::focusWidget(), Field()) << "and hands the focus back";
}

TEST_F(MainWindowGui, DisablingTheWindowIsNotLeavingTheField) {
    FocusFieldHoldingUnreadableText();
    const int beeps = platform.beeps;
    // Qt takes the focus from a widget that gets disabled, which looks like leaving the field; the
    // logic must not read and beep then.
    form->window.setEnabled(false);
    EXPECT_EQ(platform.beeps, beeps);
}

TEST_F(MainWindowGui, DestroyingTheWindowIsNotLeavingTheField) {
    FocusFieldHoldingUnreadableText();
    const int beeps = platform.beeps;
    // Destroys the window while the field has the focus. The logic and the platform live on, so a
    // beep caused by the lost focus would be counted. Window() and Field() must not be called
    // after this.
    views.reset();
    EXPECT_EQ(platform.beeps, beeps);
}

// --- the binders of the other control kinds ---------------------------------

class Binders : public ::testing::Test {
protected:
    // These tests need no main window: each binds a model made on the spot to a bare widget. The
    // model is declared before the widget, so the widget is destroyed first and does not outlive
    // what it is bound to.
    FakePlatform platform;
    ui::Dispatcher dispatcher{platform, "Kelvane"};
};

// A field marked for a text of no use keeps its own description for when
// the mark goes, and is drawn in the palette's colours while marked.
TEST_F(Binders, AMarkedFieldKeepsItsDescriptionAndItsPaletteColours) {
    ui::Edit model(dispatcher, "measuredField");
    QLineEdit edit;
    ui::qt::bind(model, &edit);
    // The description is given after binding, so the binder has to remember it when the field is
    // marked and not when it is bound.
    edit.setAccessibleDescription("in MHz");
    QPalette dark = edit.palette();
    dark.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    dark.setColor(QPalette::Text, QColor(0xE0, 0xE0, 0xE0));
    edit.setPalette(dark);
    edit.resize(120, 30);

    model.setProblem("Enter the output measured as a number!");
    EXPECT_EQ(Spoken(&edit, QAccessible::Description), "Enter the output measured as a number!");
    model.setText("7");  // any other change leaves the reason
    EXPECT_EQ(Spoken(&edit, QAccessible::Description), "Enter the output measured as a number!");
    const QImage drawn = edit.grab().toImage();
    // Taken near the right edge, away from the short text at the left, so it is the field's base
    // colour. The base set above has a lightness of 30, well below the 64 allowed.
    const QColor inside = drawn.pixelColor(drawn.width() - 12, drawn.height() / 2);
    EXPECT_LT(inside.lightness(), 64) << "its dark base, not white: " << inside.name().toStdString();
    const QColor border = drawn.pixelColor(drawn.width() / 2, 1);
    EXPECT_GT(border.red(), 2 * std::max(border.green(), border.blue()))
        << "framed in red: " << border.name().toStdString();

    model.setProblem("");
    EXPECT_EQ(Spoken(&edit, QAccessible::Description), "in MHz");
    const QImage clean = edit.grab().toImage();
    EXPECT_LT(clean.pixelColor(clean.width() / 2, 1).red(), 200) << "the frame goes with the reason";
}

TEST_F(Binders, ListBoxShowsItsLinesInAFixedPitchFont) {
    ui::ListBox model(dispatcher, "listing");
    QListWidget list;
    ui::qt::bind(model, &list);
    int notifications = 0;
    model.changed.add([&] { ++notifications; });

    model.setLines({"0000: FF FF", "0010: 00 12"});
    EXPECT_EQ(notifications, 1);
    // The item is remembered to see later that it is still the same one. Appending must only add
    // an item: a rebuilt list would lose its selection and scroll position.
    const QListWidgetItem* first = list.item(0);
    model.add("0020: 34");
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.item(2)->text(), "0020: 34");
    EXPECT_EQ(list.item(0), first) << "appending rebuilt the lines before it";
    EXPECT_EQ(list.objectName(), "listing");
    EXPECT_TRUE(ListingsLineUpIn(list.font()));

    model.clear();
    // Two in all, from setLines() and clear(): add() does not raise changed but tells the view of
    // the new line in another way.
    EXPECT_EQ(notifications, 2);
    EXPECT_EQ(list.count(), 0);
    model.add("0000: 00");
    EXPECT_EQ(list.count(), 1);
}

TEST(FixedPitchFontTest, AProportionalFontGivesWayToOneThatLinesUp) {
    const QFont proportional = QApplication::font();
    // With a desktop font that already lines up, the test would prove nothing, so it stops here.
    ASSERT_FALSE(ListingsLineUpIn(proportional)) << "the test needs a proportional desktop font";
    const QFont chosen = ui::qt::FixedPitchFont(proportional);
    EXPECT_TRUE(ListingsLineUpIn(chosen));
    // Only the family may change: the listing keeps the size of the desktop's font.
    EXPECT_EQ(chosen.pointSizeF(), proportional.pointSizeF());
}

TEST(FixedPitchFontTest, AFontThatLinesUpIsKept) {
    // The first call gives a font that lines up on any desktop; a second call on it must return it
    // unchanged.
    const QFont lined = ui::qt::FixedPitchFont(QApplication::font());
    ASSERT_TRUE(ListingsLineUpIn(lined));
    EXPECT_EQ(ui::qt::FixedPitchFont(lined), lined);
}

TEST_F(Binders, StringGridTakesAllItsCellsAtOnce) {
    ui::StringGrid model(dispatcher, "grid", 3, 3);
    QTableWidget table;
    ui::qt::bind(model, &table);
    int notifications = 0;
    model.changed.add([&] { ++notifications; });
    // Cells are given row by row for 3 columns: the first row becomes the column headers and the
    // first entry of the other rows their row header. Model cell (2, 2), "FF", is thus table item
    // (1, 1).
    model.setCells({"", "Decimal", "Hex", "CRC", "1", "01", "Byte", "255", "FF"});
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(table.horizontalHeaderItem(1)->text(), "Hex");
    EXPECT_EQ(table.verticalHeaderItem(1)->text(), "Byte");
    EXPECT_EQ(table.item(1, 1)->text(), "FF");
    // The wrong number of cells has to be noticed before any is stored, so the old contents stay.
    EXPECT_THROW(model.setCells({"too few"}), std::out_of_range);
    EXPECT_EQ(model.cell(2, 2), "FF");
}

TEST_F(Binders, StringGridCellsHeadersAndCurrentCellBothWays) {
    ui::StringGrid model(dispatcher, "grid", 3, 3);
    // setCell() takes the column first, then the row: (1, 0) is the first column's header and (0,
    // 1) the first row's.
    model.setCell(1, 0, "+0");
    model.setCell(0, 1, "0000");
    model.setCell(1, 1, "FF");
    // The grid takes hex digits only, upper-cased.
    model.onKeyPress.add([](char& key) { key = KeyFilter(static_cast<char>(std::toupper(key)), HexDigits); });
    QTableWidget table;
    ui::qt::bind(model, &table);
    // Three model columns make two in the table, as the first is shown as row headers.
    EXPECT_EQ(table.columnCount(), 2);
    EXPECT_EQ(table.horizontalHeaderItem(0)->text(), "+0");
    EXPECT_EQ(table.verticalHeaderItem(0)->text(), "0000");
    EXPECT_EQ(table.item(0, 0)->text(), "FF");

    // Model positions count the header row and column, table positions do not, so the two differ
    // by one: (2, 2) here is (1, 1) there, and the table's (0, 0) below is (1, 1) in the model.
    model.setCurrent(2, 2);
    EXPECT_EQ(table.currentRow(), 1);
    EXPECT_EQ(table.currentColumn(), 1);
    table.setCurrentCell(0, 0);
    EXPECT_EQ(model.currentColumn(), 1);
    EXPECT_EQ(model.currentRow(), 1);

    // The first key taken replaces the cell's text, as a grid's editor does.
    QTest::keyClicks(&table, "zab\bc");
    // The z is refused, a replaces "FF" by "A", b makes "AB", the backspace "A" again, and c "AC".
    EXPECT_EQ(model.cell(1, 1), "AC");
    EXPECT_EQ(table.item(0, 0)->text(), "AC");
}

TEST_F(Binders, StatusBarShowsProgressBesideItsText) {
    ui::StatusBar model(dispatcher, "statusBar");
    QWidget window;
    auto* bar = new QStatusBar(&window);
    ui::qt::bind(model, bar);
    // A child counts as visible only in a window that is shown, so without this the progress bar
    // would never pass as visible.
    window.show();
    auto* progress = bar->findChild<QProgressBar*>();
    ASSERT_NE(progress, nullptr);
    // The bar exists from binding on but stays hidden until the first setProgress() and goes again
    // with endProgress(), leaving the text label alone.
    EXPECT_FALSE(progress->isVisible());
    model.setText("Reading EEPROM: 128 of 512 bytes");
    model.setProgress(128, 512);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->value(), 128);
    EXPECT_EQ(progress->maximum(), 512);
    EXPECT_EQ(Spoken(progress), "Progress");
    EXPECT_EQ(bar->findChild<QLabel*>()->text(), "Reading EEPROM: 128 of 512 bytes");
    model.endProgress();
    EXPECT_FALSE(progress->isVisible());
}

TEST_F(Binders, SpeedButtonTogglesThroughTheModel) {
    ui::SpeedButton model(dispatcher, "pollButton", "Poll");
    int clicks = 0;
    model.onClick.add([&] { ++clicks; });
    QToolButton button;
    ui::qt::bind(model, &button);
    EXPECT_TRUE(button.isCheckable());
    // Qt flips a checkable button itself before the click is reported. If the model's change
    // flipped it once more, the button would end up raised; it must be down on both sides after
    // one click.
    button.click();
    EXPECT_TRUE(model.down());
    EXPECT_TRUE(button.isChecked());
    EXPECT_EQ(clicks, 1);
    // Setting the state from the program is not a click: the count reaches only 2 further down,
    // after the tool's toggle.
    model.setDown(false);
    EXPECT_FALSE(button.isChecked());

    // An assistive tool toggles it without a click.
    Actions(&button)->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(button.isChecked());
    EXPECT_TRUE(model.down());
    EXPECT_EQ(clicks, 2);
}

// --- the Qt platform ---------------------------------------------------------

TEST(QtPlatformTest, FileFiltersBecomeQtNameFilters) {
    struct Case {
        const char* filter;
        QStringList qt;
    };
    // Descriptions and patterns alternate between the bars, and the semicolons within a pattern
    // become the spaces Qt expects. An empty filter gives an empty list, not one empty entry.
    const Case cases[] = {
        {"Intel Hex|*.hex", {"Intel Hex (*.hex)"}},
        {"Hex files|*.hex;*.ihx|All files|*.*", {"Hex files (*.hex *.ihx)", "All files (*.*)"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::qt::NameFilters(c.filter), c.qt) << c.filter;
}

TEST(QtPlatformTest, DirectoriesComeFromQt) {
    ui::qt::QtPlatform platform;
    EXPECT_EQ(platform.programDirectory(), QCoreApplication::applicationDirPath().toStdString());
    EXPECT_TRUE(QString::fromStdString(platform.userConfigDirectory())
                    .endsWith("/" + QCoreApplication::applicationName()))
        << platform.userConfigDirectory();
}

TEST(QtPlatformTest, TheQuestionBoxHasBothAnswersAndEscapeRejects) {
    QMessageBox box;
    // The button for accepting is returned so that the caller can tell it from the other one once
    // the box has been answered.
    QAbstractButton* accept =
        ui::qt::MakeQuestionBox(box, "Kelvane", "Cannot write.", "Quit without saving", "Cancel");
    EXPECT_EQ(box.windowTitle(), "Kelvane");
    EXPECT_EQ(box.text(), "Cannot write.");
    EXPECT_EQ(box.icon(), QMessageBox::Warning);
    QStringList texts;
    for (const QAbstractButton* button : box.buttons()) texts << button->text();
    // The order of the buttons depends on the desktop's style, so the texts are sorted before
    // comparing.
    texts.sort();
    EXPECT_EQ(texts, QStringList({"Cancel", "Quit without saving"}));
    ASSERT_NE(accept, nullptr);
    EXPECT_EQ(accept->text(), "Quit without saving");
    ASSERT_NE(box.escapeButton(), nullptr);
    EXPECT_EQ(box.escapeButton()->text(), "Cancel");
    ASSERT_NE(box.defaultButton(), nullptr);
    EXPECT_EQ(box.defaultButton()->text(), "Cancel") << "Enter loses nothing either";
}

TEST_F(MainWindowGui, TheTransmitIndicatorIsShownAndSpoken) {
    auto* label = Find<QLabel>("transmitLabel");
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisibleTo(Window()));
    EXPECT_EQ(label->text(), "RX");
    // Keying the line needs a device that has been found, hence the plugging and the tick before
    // the shortcut.
    usbsim::plugSynthesizer();
    Tick("onlinePollTimer");
    Window()->activateWindow();
    QCoreApplication::processEvents();
    QTest::keySequence(Window()->windowHandle(), QKeySequence("Ctrl+T"));
    EXPECT_EQ(label->text(), "TX") << "keyed from the keyboard, no question asked";
    EXPECT_EQ(Spoken(label, QAccessible::Description), "Transmitting: the RX/TX line is keyed")
        << "what a screen reader says";
    EXPECT_TRUE(Find<QAbstractButton>("pttButton")->isChecked());
    // The button releases what the shortcut keyed: both work on one state, so the button must have
    // followed before it can be clicked off.
    Find<QAbstractButton>("pttButton")->click();
    EXPECT_EQ(label->text(), "RX");
}

// Each case runs in a child process and is judged by how it ended and what it wrote to stderr.
// While StopsHeld lives the signal is only held, so the line after the block is still written; the
// event loop then ends the program. Reaching _exit(1) would mean it did not. The child must die by
// the same signal, so whoever started it sees why it ended.
TEST(TidyEndGui, AStopSignalEndsTheProgramTidilyOnceItsEventLoopRuns) {
    // Forked as it stands: the toolkit's state is the program's.
    GTEST_FLAG_SET(death_test_style, "fast");
    // Held while a write ran: said how the write went.
    EXPECT_EXIT(
        {
            const ui::qt::TidyEnd ending(
                "Kelvane", [] { return std::string("The EEPROM write to 0001 went through."); },
                [] { std::cerr << "back to receive" << std::endl; });
            {
                const StopsHeld held("");
                ::raise(SIGTERM);
            }
            std::cerr << "the write ended first" << std::endl;
            QCoreApplication::processEvents();
            ::_exit(1);
        },
        ::testing::KilledBySignal(SIGTERM),
        "the write ended first\nKelvane: The EEPROM write to 0001 went through. Ending, as "
        "Terminated asked.\nback to receive\n");
    // Outside a write: ended at the loop's next turn, tidily.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        // "still there" shows that the signal alone does not end the program; the next
        // processEvents() does. The empty report must add no line of its own, which the pattern,
        // anchored at both ends, makes sure of.
        EXPECT_EXIT(
            {
                const ui::qt::TidyEnd ending(
                    "Kelvane", [] { return std::string(); },
                    [] { std::cerr << "back to receive" << std::endl; });
                ::raise(signal);
                std::cerr << "still there" << std::endl;
                QCoreApplication::processEvents();
                ::_exit(1);
            },
            ::testing::KilledBySignal(signal), "^still there\nback to receive\n$");
    }
}

TEST(TidyEndGui, AnExitTheToolkitTakesRunsTheEndFirst) {
    GTEST_FLAG_SET(death_test_style, "fast");
    // std::exit does not destroy local objects, so the line cannot come from the destructor of
    // ending; it has to come from a handler run at exit. Such handlers run in reverse order of
    // their registration, so the one registered first here runs last and leaves with status 1.
    EXPECT_EXIT(
        {
            // Run after the end's own handler, it spares the test's toolkit the teardown.
            std::atexit(+[] { std::_Exit(1); });
            const ui::qt::TidyEnd ending("Kelvane", [] { return std::string(); },
                                         [] { std::cerr << "back to receive" << std::endl; });
            std::exit(1);  // as the X connection's loss makes it
        },
        ::testing::ExitedWithCode(1), "^back to receive\n$");
}

}  // namespace

#include "kelvane_gui_test.moc"
