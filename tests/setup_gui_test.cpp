// The setup dialog's Qt view bound to its logic, on Qt's offscreen platform
// and the emulated USB bus: the main window opens it, its widgets say what
// they are, and the operator's actions on them reach the logic.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <functional>

#include "devicelink/Requests.h"
#include "support/KelvaneGuiFixture.h"
#include "support/Requests.h"
#include "ui/qt/TextColors.h"
#include "usbsim/UsbSim.h"

namespace {

// Gives each test both sides of one dialog: the logic through setup and main, and the Qt widgets
// through Find(), looked up by object name. A test acts on one side and checks the other, or the
// shared state. The widgets exist only once the dialog has been opened, so Open() has to come
// before Window(), Find() or StatusText().
class SetupWindowGui : public KelvaneGuiFixture {
protected:
    // The base fixture is set up first because both pointers are taken from its windows object.
    void SetUp() override {
        KelvaneGuiFixture::SetUp();
        main = &windows->Main();
        setup = &windows->Of<SetupDialog>();
    }

    QWidget* MainWidget() const { return views->mainView().window(); }
    // The view is null until the dialog's first opening, and this dereferences it without a check.
    // Once made, the view outlives a close: tests go on using widget pointers they took before it.
    QWidget* Window() const { return views->viewOf<SetupDialog>()->window(); }

    // Looks in the setup window only. Widgets and actions of the main window are fetched with
    // findChild on MainWidget() instead.
    template <class Widget>
    Widget* Find(const char* name) const {
        return FindIn<Widget>(Window(), name);
    }

    // As the operator opens it: Setup, General in the main window's menu.
    void Open() const {
        auto* general = MainWidget()->findChild<QAction*>("generalSetupItem");
        // A failed ASSERT returns from Open() alone, not from the test that called it, and it
        // compiles only in a function returning void.
        ASSERT_NE(general, nullptr);
        general->trigger();
        Window()->activateWindow();
        QCoreApplication::processEvents();  // takes the activation, without waiting
    }

    // The status is read from the label inside the status bar, not from QStatusBar's own message.
    // findChild takes the first QLabel it meets, so a second label in the bar could make this read
    // the wrong text.
    QString StatusText() const {
        return Find<QStatusBar>("statusBar")->findChild<QLabel*>()->text();
    }

    // Both point at objects reached through windows and are not deleted here. SetUp() fills them
    // anew for each test.
    MainWindow* main = nullptr;
    SetupDialog* setup = nullptr;
};

TEST_F(SetupWindowGui, GeneralInTheSetupMenuOpensTheWindow) {
    auto* general = MainWidget()->findChild<QAction*>("generalSetupItem");
    ASSERT_NE(general, nullptr);
    const auto* setupMenu = MainWidget()->findChild<QAction*>("setupMenu");
    ASSERT_NE(setupMenu, nullptr);
    EXPECT_EQ(setupMenu->text(), "&Setup");
    ASSERT_NE(setupMenu->menu(), nullptr);
    EXPECT_TRUE(setupMenu->menu()->actions().contains(general));
    EXPECT_EQ(general->text(), "&General…");
    EXPECT_TRUE(general->isEnabled());

    // This has to stand before Open(): it shows that the program's start alone does not build the
    // view.
    EXPECT_EQ(views->viewOf<SetupDialog>(), nullptr) << "made at its first opening";
    Open();
    EXPECT_TRUE(Window()->isVisible());
    EXPECT_TRUE(setup->window.visible());
    EXPECT_EQ(Window()->windowTitle(), "Setup");
    // The logic holds the size the dialog should have. Comparing it with the real widget catches a
    // view that lets Qt's layout choose another.
    EXPECT_EQ(Window()->size(), QSize(setup->window.clientWidth(), setup->window.clientHeight()));
    EXPECT_TRUE(Window()->isWindow());
    EXPECT_EQ(Window()->windowModality(), Qt::NonModal);
    EXPECT_TRUE(MainWidget()->isEnabled()) << "the setup window does not block";
    EXPECT_FALSE(Window()->testAttribute(Qt::WA_QuitOnClose)) << "only the main window ends the program";
}

// Nothing is cut off by the window's edge or hidden under another control,
// and each text fits its control, even with the warnings and the hidden
// erase button shown and the widest shift in hertz.
TEST_F(SetupWindowGui, ControlsLieApartInsideTheWindow) {
    // Chosen for the width of the hertz text: the shift box's entry 4 is 1000 ppm, and 148000000
    // Hz * 1000 / 1000000 = 148000 Hz.
    state.frequency = 148000000;
    Open();
    setup->shiftBox.select(4);
    // The captions are set on the logic directly, so the widest layout can be measured without
    // running a calibration that fails.
    setup->wrongStartupLabel.setCaption("Wrong factory startup frequency selected!");
    setup->startupNearLabel.setCaption("Startup frequency must be near 56.32 MHz");
    setup->eraseButton.setVisible(true);
    ASSERT_EQ(Find<QLabel>("shiftHzLabel")->text(), "= +-148000 Hz");
    const QRect window = Window()->rect();
    QList<QWidget*> shown;
    for (QWidget* widget : Window()->findChildren<QWidget*>()) {
        // Widgets without a name are left out, as is whatever is hidden. The status bar is skipped
        // because it serves as the lower limit the others are measured against.
        if (widget->objectName().isEmpty() || !widget->isVisible() || qobject_cast<QStatusBar*>(widget))
            continue;
        shown << widget;
    }
    // With an empty list the loop below would check nothing and the test would pass.
    ASSERT_FALSE(shown.isEmpty());
    for (QWidget* widget : shown) {
        SCOPED_TRACE(widget->objectName().toStdString());
        // Mapped into the window's coordinates, so that widgets with different parents can be
        // compared with each other and with the window's rectangle.
        const QRect at(widget->mapTo(Window(), QPoint(0, 0)), widget->size());
        EXPECT_TRUE(window.contains(at));
        // QRect::bottom() is the last row inside the rectangle, top + height - 1. A control ending
        // at row 99 may therefore touch a status bar starting at row 100 and still pass.
        EXPECT_LT(at.bottom(), Find<QStatusBar>("statusBar")->geometry().top());
        // Each pair is tested from both ends, so an overlap is reported under both names. A named
        // container would fail here, since it intersects its own children: named widgets must lie
        // beside each other, not inside one another.
        for (QWidget* other : shown) {
            if (other == widget) continue;
            const QRect otherAt(other->mapTo(Window(), QPoint(0, 0)), other->size());
            EXPECT_FALSE(at.intersects(otherAt)) << "overlaps " << other->objectName().toStdString();
        }
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            // The size hint is the width the text needs in the current font; a label narrower than
            // that would cut it off.
            EXPECT_LE(label->sizeHint().width(), label->width());
        }
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            EXPECT_LE(button->sizeHint().width(), button->width());
        }
    }
}

TEST_F(SetupWindowGui, WidgetsSayWhatTheyAre) {
    const char* const ShiftHint = "Note: delay of 2 seconds due to AVR reset if set by value!";
    // One row per widget. The description defaults to an empty string and is compared as well, so
    // a row that gives none demands that the widget has none.
    struct Case {
        const char* name;
        const char* spoken;  // null: read by its text
        const char* description = "";
    };
    // The rows hold for a freshly opened dialog with no synthesizer attached. The address starts
    // as 55 in hexadecimal, hence 5 * 16 + 5 = 85 decimal. Texts are compared exactly, blanks
    // included: the calibrate button's name ends in one, and the shift label's does while its
    // box's does not.
    const Case cases[] = {
        {"i2cAddressLabel", "i2c-address"},
        {"i2cAddressField", "i2c-address", "hexadecimal"},
        {"i2cAddressDecimalLabel", "hex  =  85 decimal"},
        {"multiplierLabel", "frequency multiplier"},
        {"multiplierField", "frequency multiplier"},
        {"offsetLabel", "frequency offset"},
        {"offsetField", "frequency offset", "in MHz"},
        {"offsetUnitLabel", "MHz"},
        {"formulaLabel", "(  fout = f * multiplier + offset  )"},
        {"userIncrementLabel", "mouse-wheel user increment"},
        {"userIncrementField", "mouse-wheel user increment", "in Hz"},
        {"userIncrementUnitLabel", "Hz"},
        {"factoryStartupLabel", "Factory Startup Frequency"},
        {"factoryStartupField", "Factory Startup Frequency", "in MHz"},
        {"factoryStartupUnitLabel", "MHz"},
        {"fskShiftLabel", "FSK shift"},
        {"fskShiftField", "FSK shift", "in Hz"},
        {"rigControlPortField", "rig-control port (0 = off)",
         "the TCP port of the rig-control server; 0 switches it off"},
        {"fskShiftUnitLabel", "Hz"},
        {"synthesizerLabel", "Synthesizer"},
        {"synthesizerBox", "Synthesizer",
         "which synthesizer the programs drive, taken at OK"},
        {"startupMemoryCheckBox", "SI570 remembers last frequency after power-up"},
        // Offline here: a screen reader hears why it is off.
        {"calibrateButton", "calibrate to factory startup frequency ",
         "The synthesizer is offline: connect it to calibrate."},
        {"wrongStartupLabel", nullptr},
        {"startupNearLabel", nullptr},
        {"shiftLabel", "shift calibration by "},
        {"shiftBox", "shift calibration by"},
        {"shiftHzLabel", nullptr},
        // Their hint is all that tells of the wait a shift may bring.
        {"shiftDownButton", "shift calibration down", ShiftHint},
        {"shiftUpButton", "shift calibration up", ShiftHint},
        {"crystalLabel", nullptr},
        {"measuredLabel", "the output measured"},
        {"measuredField", "the output measured", "in MHz"},
        {"measuredAtLabel", "MHz at"},
        {"measuredAtField", "measured at", "in MHz, the frequency the synthesizer was set to"},
        {"measuredAtUnitLabel", "MHz"},
        {"correctButton", "correct", "correct the calibration from the measurement"},
        {"okButton", "OK"},
        {"cancelButton", "Cancel"},
        {"statusBar", "Status"},
    };
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* widget = Find<QWidget>(c.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_TRUE(widget->isVisible());
        // Where the row gives no name, the widget's own text is expected. It is read through Qt's
        // property system, so the loop needs no cast to the widget's class.
        EXPECT_EQ(Spoken(widget), c.spoken ? QString(c.spoken) : widget->property("text").toString());
        EXPECT_EQ(Spoken(widget, QAccessible::Description), c.description);
    }
    // The box opens on its second entry, 1 ppm; the first is 0.1 ppm. The tests that step through
    // the list count from here.
    EXPECT_EQ(Spoken(Find<QComboBox>("shiftBox"), QAccessible::Value), "+- 1 ppm");
    EXPECT_EQ(Find<QLabel>("crystalLabel")->text(), "Crystal: 114.285 MHz (0 ppm from nominal).");
    auto* erase = Find<QPushButton>("eraseButton");
    ASSERT_NE(erase, nullptr);
    EXPECT_EQ(erase->text(), "Erase EEPROM and reset AVR");
    // isHidden() is true only for a widget hidden itself, so this does not depend on whether the
    // window around it is showing.
    EXPECT_TRUE(erase->isHidden()) << "the erase has no button of its own";
}

TEST_F(SetupWindowGui, TabFollowsTheControlsTopToBottom) {
    const auto synthesizer = usbsim::plugSynthesizer();
    main->onlinePollTimer.fire();  // calibrate takes the focus only while online
    Open();
    // The first field is listed again at the end, so the walk also proves that Tab wraps round: 19
    // names, 18 key presses.
    const QStringList order = {"i2cAddressField",
                               "multiplierField",
                               "offsetField",
                               "userIncrementField",
                               "factoryStartupField",
                               "fskShiftField",
                               "rigControlPortField",
                               "synthesizerBox",
                               "startupMemoryCheckBox",
                               "calibrateButton",
                               "measuredField",
                               "measuredAtField",
                               "correctButton",
                               "shiftBox",
                               "shiftDownButton",
                               "shiftUpButton",
                               "okButton",
                               "cancelButton",
                               "i2cAddressField"};
    Find<QLineEdit>("i2cAddressField")->setFocus(Qt::TabFocusReason);
    QStringList visited = {QApplication::focusWidget()->objectName()};
    for (int i = 1; i < order.size(); ++i) {
        // The key goes to whichever widget has the focus now, so each step starts from where the
        // last one really ended. The lists are compared only after the walk, and a failure then
        // shows the whole path taken.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(visited, order);
    EXPECT_EQ(platform.beeps, 0) << "every field was left holding a good value";
}

// The offset's unit follows its field, as the other fields' units do.
TEST_F(SetupWindowGui, TheOffsetShowsItsUnit) {
    Open();
    const QRect field = Find<QLineEdit>("offsetField")->geometry();
    const QRect unit = Find<QLabel>("offsetUnitLabel")->geometry();
    // QRect::right() is the last column inside the field, so a unit directly against the field
    // would still pass.
    EXPECT_GT(unit.left(), field.right());
    EXPECT_EQ(unit.top(), field.top());
    EXPECT_EQ(unit.left(), Find<QLabel>("factoryStartupUnitLabel")->geometry().left())
        << "under the others' units";
}

// OK checks the fields and takes them; Cancel, Escape and the title bar
// put back what the dialog opened with, and send nothing.
TEST_F(SetupWindowGui, OkTakesTheFieldsAndCancelPutsThemBack) {
    const auto synthesizer = usbsim::plugSynthesizer();
    main->onlinePollTimer.fire();
    // Calls the logic's edit handler as if 7.1 MHz had been typed in the main window. With the
    // multiplier at 1 and then at 2, this is the frequency the results below come from.
    main->frequencyField.edited("7.1");
    struct Case {
        const char* how;
        std::function<void()> cancel;
    };
    // Three ways to leave without OK, each put through the same steps. The lambdas look their
    // widgets up when called, after the dialog is open.
    const Case cases[] = {
        {"Cancel clicked",
         [this] { QTest::mouseClick(Find<QPushButton>("cancelButton"), Qt::LeftButton); }},
        {"Escape", [this] { QTest::keyClick(Find<QLineEdit>("multiplierField"), Qt::Key_Escape); }},
        {"the title bar", [this] { Window()->close(); }},
    };
    // A pass has three openings: one refused at OK and then cancelled, one accepted with
    // multiplier 2, and one accepted with 1. The cases share the state, so each must end as it
    // began.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        Open();
        auto* ok = Find<QPushButton>("okButton");
        for (QPushButton* button : {ok, Find<QPushButton>("cancelButton")})
            EXPECT_TRUE(
                Window()->rect().contains(QRect(button->mapTo(Window(), QPoint()), button->size())));
        auto* multiplier = Find<QLineEdit>("multiplierField");
        multiplier->setFocus();
        multiplier->selectAll();
        // Select and Backspace leave the field empty, which counts as no number. The reason then
        // shows in two places, the status bar and the field's tool tip.
        QTest::keyClick(multiplier, Qt::Key_Backspace);
        ASSERT_EQ(StatusText(), "Enter the frequency multiplier as a number!");
        EXPECT_EQ(multiplier->toolTip(), "Enter the frequency multiplier as a number!")
            << "the field is marked with the reason";

        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_TRUE(Window()->isVisible()) << "refused while the field holds no number";

        QTest::keyClicks(multiplier, "2");
        EXPECT_EQ(multiplier->toolTip(), "") << "the mark goes with the reason";
        // Cleared just before the cancel, so the count of register writes below covers the cancel
        // and nothing earlier.
        usbsim::clearTransfers();
        c.cancel();
        EXPECT_FALSE(Window()->isVisible());
        // The window has a visible flag in the logic as well as the Qt widget's own. Closing from
        // the title bar starts on the Qt side, so this shows that the logic hears of it.
        EXPECT_FALSE(setup->window.visible());
        EXPECT_EQ(multiplier->text(), "1") << "put back";
        EXPECT_EQ(state.multiplier, 1);
        EXPECT_EQ(Requests(Request::SET_REGISTERS).size(), 0u) << "nothing sent";

        Open();
        multiplier->selectAll();
        QTest::keyClicks(multiplier, "2");
        QTest::mouseClick(ok, Qt::LeftButton);
        ASSERT_FALSE(Window()->isVisible());
        // 7.1 MHz * 2 + 0 MHz offset = 14.2 MHz, held in hertz.
        EXPECT_EQ(state.outputFrequency, 14200000) << "OK applied the multiplier";
        EXPECT_EQ(main->statusBar.text(), "f(SI570) = 14200000 Hz");

        // Puts the multiplier back to 1 through OK. Without this the next case would open with 2,
        // and its check that the field returns to 1 would fail.
        Open();
        multiplier->selectAll();
        QTest::keyClicks(multiplier, "1");
        ok->click();
        ASSERT_FALSE(Window()->isVisible());
    }
}

TEST_F(SetupWindowGui, AScreenReaderFindsOkAndCancel) {
    Open();
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(Window());
    ASSERT_NE(window, nullptr);
    for (const char* name : {"OK", "Cancel"}) {
        SCOPED_TRACE(name);
        QWidget* found = nullptr;
        // Walks the accessibility tree depth first, as a screen reader might, and stops once a
        // button with the wanted name is found. It is a std::function because the lambda has to
        // call itself by name.
        const std::function<void(QAccessibleInterface*)> search = [&](QAccessibleInterface* node) {
            for (int i = 0; i < node->childCount() && !found; ++i) {
                QAccessibleInterface* child = node->child(i);
                if (child->role() == QAccessible::Button && child->text(QAccessible::Name) == name)
                    found = qobject_cast<QWidget*>(child->object());
                else
                    search(child);
            }
        };
        search(window);
        ASSERT_NE(found, nullptr);
        // The button found by its spoken name must be the very widget the other tests click. The
        // name is made a std::string so that the characters are compared, not the pointers.
        EXPECT_EQ(found, Find<QPushButton>(name == std::string("OK") ? "okButton" : "cancelButton"));
        EXPECT_TRUE(Actions(found)->actionNames().contains(QAccessibleActionInterface::pressAction()));
    }
}

TEST_F(SetupWindowGui, CalibrateIsOffWhileOfflineWithTheReasonInItsToolTip) {
    Open();
    auto* calibrate = Find<QPushButton>("calibrateButton");
    EXPECT_FALSE(calibrate->isEnabled());
    EXPECT_EQ(calibrate->toolTip(), "The synthesizer is offline: connect it to calibrate.");
    const auto synthesizer = usbsim::plugSynthesizer();
    // Emits the Qt timer's timeout by name instead of waiting for it, which also tests the link
    // from that timer to the logic. The dialog is already open, so the button has to change while
    // it is showing.
    QMetaObject::invokeMethod(MainWidget()->findChild<QTimer*>("onlinePollTimer"), "timeout");
    EXPECT_TRUE(calibrate->isEnabled());
    EXPECT_EQ(calibrate->toolTip(), "");
}

// The emulated SI570 runs 1.75 ppm high; its output, typed in, corrects it.
TEST_F(SetupWindowGui, AMeasurementTypedInCorrectsTheCalibration) {
    const auto synthesizer = usbsim::plugSynthesizer("001", {.crystalMHz = 114.2852});
    main->onlinePollTimer.fire();
    main->frequencyField.edited("7.1");
    Open();
    auto* measured = Find<QLineEdit>("measuredField");
    QTest::keyClicks(Find<QLineEdit>("measuredAtField"), "7.1");
    measured->setFocus();
    // Seven decimals matter. A crystal 1.75 ppm high gives about 7.1000124 MHz; rounded to 7.10001
    // it would read as 1.4 ppm and miss the 0.1 ppm allowed below.
    QTest::keyClicks(measured, QString::number(synthesizer->outputFrequencyMHz(), 'f', 7));
    QTest::mouseClick(Find<QPushButton>("correctButton"), Qt::LeftButton);
    // The output's distance from 7.1 MHz in ppm, read from the emulated device itself, not from
    // what the program reports.
    EXPECT_NEAR((synthesizer->outputFrequencyMHz() / 7.1 - 1) * 1e6, 0, 0.1);
    EXPECT_TRUE(StatusText().startsWith("Output shifted by -1.7 ppm")) << StatusText().toStdString();
    // The signs differ between the two texts: the output comes down by 1.7 ppm because the crystal
    // is now taken to be 1.7 ppm above its nominal 114.285 MHz.
    EXPECT_EQ(Find<QLabel>("crystalLabel")->text(), "Crystal: 114.2852 MHz (+1.7 ppm from nominal).");
    EXPECT_TRUE(platform.errors.empty());
}

// The buttons and the status say a calibration runs, as painted before its
// first transfer, and are themselves again when it ends.
TEST_F(SetupWindowGui, TheCalibrationShowsItRuns) {
    const auto synthesizer = usbsim::plugSynthesizer();
    main->onlinePollTimer.fire();
    Open();
    const char* const names[] = {"calibrateButton", "shiftDownButton", "shiftUpButton",
                                 "correctButton",   "okButton",        "cancelButton"};
    // What the operator would see at one repaint, with the number of USB transfers made by then.
    struct Painted {
        QString status;
        int enabledButtons = 0;
        std::size_t transfers = 0;
    };
    std::vector<Painted> painted;
    // Runs during repaints and notes what is on show, since the busy state is over by the time the
    // click returns. It refers to local variables, so it is taken off again right after the click.
    platform.whileRepainting = [&] {
        Painted now{StatusText(), 0, usbsim::transfers().size()};
        // isEnabled() adds 1 for each button that can be pressed, so 0 means that all six are off.
        for (const char* name : names) now.enabledButtons += Find<QPushButton>(name)->isEnabled();
        painted.push_back(now);
    };
    // Starts the count at zero: a first repaint with 0 transfers then proves that the display
    // changed before the device was touched.
    usbsim::clearTransfers();
    QTest::mouseClick(Find<QPushButton>("calibrateButton"), Qt::LeftButton);
    platform.whileRepainting = nullptr;

    // Stops the test here if nothing was painted, as front() on an empty vector is undefined.
    ASSERT_FALSE(painted.empty());
    EXPECT_EQ(painted.front().status, "Calibrating…");
    EXPECT_EQ(painted.front().enabledButtons, 0);
    EXPECT_EQ(painted.front().transfers, 0u) << "painted before the first transfer";
    EXPECT_TRUE(StatusText().startsWith("Crystal: 114.2852 MHz (+1.8 ppm from nominal). The EEPROM "
                                        "was backed up to "))
        << StatusText().toStdString();
    for (const char* name : names) EXPECT_TRUE(Find<QPushButton>(name)->isEnabled()) << name;
    EXPECT_TRUE(platform.errors.empty());
}

TEST_F(SetupWindowGui, TypedFieldsReachTheLogic) {
    struct Case {
        const char* name;
        const char* keys;  // typed over the whole field; "-" or "1e" alone reads as no number
        // Reads the setting back as a double whatever its own type, so one comparison serves all
        // rows. It is called only after OK.
        std::function<double()> setting;
        double value;
    };
    const Case cases[] = {
        {"i2cAddressField", "7f", [&] { return double(state.i2cAddress); }, 0x7F},
        {"multiplierField", "2", [&] { return state.multiplier; }, 2},
        {"offsetField", "-10.7", [&] { return state.offsetMHz; }, -10.7},
        {"userIncrementField", "2500", [&] { return state.userIncrement; }, 2500},
        {"factoryStartupField", "10", [&] { return state.factoryStartupMHz; }, 10},
        {"fskShiftField", "1e3", [&] { return state.fskShift; }, 1000},
        {"rigControlPortField", "4532", [&] { return double(state.rigControlPort); }, 4532},
    };
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* field = Find<QLineEdit>(c.name);
        ASSERT_NE(field, nullptr);
        // Selecting first makes the keys replace the old value; otherwise they would be added to
        // it.
        field->selectAll();
        QTest::keyClicks(field, c.keys);
        // The field keeps the operator's own spelling: "7f" stays in lower case and "1e3" is not
        // rewritten as 1000.
        EXPECT_EQ(field->text(), c.keys);
    }
    EXPECT_EQ(Find<QLabel>("i2cAddressDecimalLabel")->text(), "hex  =  127 decimal");
    EXPECT_EQ(StatusText(), "") << "a good value clears what its first keys made the field say";
    QTest::mouseClick(Find<QPushButton>("okButton"), Qt::LeftButton);
    ASSERT_FALSE(Window()->isVisible());
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(c.setting(), c.value) << c.name;
}

TEST_F(SetupWindowGui, TheAddressFieldRefusesWhatIsNotHex) {
    Open();
    auto* address = Find<QLineEdit>("i2cAddressField");
    address->setFocus();
    // Puts the cursor at the end with nothing selected, so an accepted key would show as "55g" and
    // not replace the text.
    address->end(false);
    QTest::keyClicks(address, "g");
    EXPECT_EQ(address->text(), "55") << "a typed key the filter drops never shows";
    EXPECT_EQ(setup->i2cAddressField.text(), "55");

    // Counted from here, so that only the paste is measured, whatever the typed key did.
    const int beeps = platform.beeps;
    // With the whole field selected, a paste that got through would replace the address. The
    // refusal has to leave the old text standing, not an empty field.
    address->selectAll();
    QGuiApplication::clipboard()->setText("g");
    QTest::keyClick(address, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(address->text(), "55") << "nor does pasted text";
    EXPECT_EQ(platform.beeps, beeps + 1);
    EXPECT_EQ(state.i2cAddress, 0x55);
    EXPECT_EQ(Find<QLabel>("i2cAddressDecimalLabel")->text(), "hex  =  85 decimal");
}

TEST_F(SetupWindowGui, AScreenReaderChoosesTheShift) {
    state.frequency = 7100000;
    Open();
    auto* ppm = Find<QComboBox>("shiftBox");
    EXPECT_EQ(ppm->count(), 5);
    Actions(ppm)->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(ppm->view()->isVisible()) << "the list dropped down";
    // The keys go to the dropped-down list, not to the box. Three steps down from 1 ppm, entry 1,
    // pass 10 and 100 and reach 1000 ppm, entry 4.
    for (int i = 0; i < 3; ++i) QTest::keyClick(ppm->view(), Qt::Key_Down);
    QTest::keyClick(ppm->view(), Qt::Key_Return);
    EXPECT_EQ(setup->shiftBox.itemIndex(), 4);
    EXPECT_EQ(Spoken(ppm), "shift calibration by");
    EXPECT_EQ(Spoken(ppm, QAccessible::Value), "+- 1000 ppm");
    auto* hertz = Find<QLabel>("shiftHzLabel");
    // 7100000 Hz * 1000 / 1000000 = 7100 Hz.
    EXPECT_EQ(hertz->text(), "= +-7100 Hz");
    EXPECT_EQ(Spoken(hertz), "= +-7100 Hz");

    // The keyboard on the focused box chooses too.
    ppm->setFocus();
    QTest::keyClick(ppm, Qt::Key_Home);
    EXPECT_EQ(setup->shiftBox.itemIndex(), 0);
    // The first entry is 0.1 ppm: 7100000 Hz * 0.1 / 1000000 = 0.71 Hz, shown with one decimal.
    EXPECT_EQ(hertz->text(), "= +-0.7 Hz");
}

TEST_F(SetupWindowGui, AScreenReaderChoosesTheSynthesizerAmongTheAttachedOnes) {
    usbsim::plugSynthesizer("001", {.serial = "A1B2"});
    // This one is kept in a variable because it is unplugged later on.
    const auto c3d4 = usbsim::plugSynthesizer("002", {.serial = "C3D4"});
    Open();
    auto* box = Find<QComboBox>("synthesizerBox");
    const auto shown = [box] {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
        return texts;
    };
    // An entry gives the serial number and then, in brackets, where the device sits; the first
    // number there is the one passed to plugSynthesizer.
    EXPECT_EQ(shown(), (QStringList{"first found", "A1B2 (001/001)", "C3D4 (002/001)"}));
    EXPECT_EQ(Spoken(box, QAccessible::Value), "first found");

    Actions(box)->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(box->view()->isVisible()) << "the list dropped down";
    for (int i = 0; i < 2; ++i) QTest::keyClick(box->view(), Qt::Key_Down);
    QTest::keyClick(box->view(), Qt::Key_Return);
    EXPECT_EQ(setup->synthesizerBox.itemIndex(), 2);
    EXPECT_EQ(Spoken(box, QAccessible::Value), "C3D4 (002/001)");
    EXPECT_EQ(state.device, "") << "taken at OK";

    QTest::mouseClick(Find<QPushButton>("okButton"), Qt::LeftButton);
    EXPECT_FALSE(setup->window.visible());
    // Only the serial number is stored, without the place in brackets, so the choice does not hang
    // on where the device was plugged in.
    EXPECT_EQ(state.device, "C3D4");
    EXPECT_EQ(MainWidget()->windowTitle(), "Kelvane 2 \u2013 C3D4");

    // Opened again, the list is read again; the one chosen stays though it is gone.
    usbsim::unplug(*c3d4);
    usbsim::plugSynthesizer("003", {.serial = "E5F6"});
    main->onlinePollTimer.fire();
    Open();
    // Attached devices come first, and the chosen but absent one is added at the end, so the box
    // can still show the stored choice.
    EXPECT_EQ(shown(), (QStringList{"first found", "A1B2 (001/001)", "E5F6 (003/001)",
                                    "C3D4 (not attached)"}));
    EXPECT_EQ(box->currentText(), "C3D4 (not attached)");
}

// A calibration against a wrong startup frequency warns in red, in two lines
// that fit their labels.
TEST_F(SetupWindowGui, ACalibrationWarningShowsInRed) {
    const auto synthesizer = usbsim::plugSynthesizer();
    QMetaObject::invokeMethod(MainWidget()->findChild<QTimer*>("onlinePollTimer"), "timeout");
    // The calibrate button is disabled while offline and a click on it would do nothing, so the
    // checks below would fail without pointing to the cause.
    ASSERT_TRUE(state.online);
    Open();
    auto* startup = Find<QLineEdit>("factoryStartupField");
    startup->selectAll();
    // Makes the calibration fail on purpose: 10 MHz is far from the 56.32 MHz that the warning
    // names.
    QTest::keyClicks(startup, "10");
    QTest::mouseClick(Find<QPushButton>("calibrateButton"), Qt::LeftButton);
    EXPECT_TRUE(platform.errors.empty());
    EXPECT_TRUE(Window()->isEnabled()) << "enabled again once the calibration ended";

    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {{"wrongStartupLabel", "Wrong factory startup frequency selected!"},
                          {"startupNearLabel", "Startup frequency must be near 56.32 MHz"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* warning = Find<QLabel>(c.name);
        EXPECT_EQ(warning->text(), c.text);
        EXPECT_EQ(Spoken(warning), c.text);
        // Red, darkened as far as it must be to read on the window's background.
        const QColor shown = warning->palette().color(QPalette::WindowText);
        // Black and greys have no hue and report -1, so 0 together with full saturation allows a
        // pure red of any lightness, and nothing else.
        EXPECT_EQ(shown.hslHue(), 0) << shown.name().toStdString();
        EXPECT_EQ(shown.hslSaturation(), 255) << shown.name().toStdString();
        EXPECT_GE(ui::qt::Contrast(shown, warning->palette().color(QPalette::Window)),
                  ui::qt::TextContrast);
        EXPECT_LE(warning->sizeHint().width(), warning->width());
    }
    EXPECT_TRUE(StatusText().startsWith("Warning: found crystal not in 110...120MHz! The EEPROM "
                                        "was restored; the previous calibration is kept. The EEPROM was "
                                        "backed up to "))
        << StatusText().toStdString();
    // An ordinary label beside them stays black: the red belongs to the warnings and has not
    // spread to the window's palette.
    EXPECT_EQ(Find<QLabel>("shiftLabel")->palette().color(QPalette::WindowText), QColor(0, 0, 0));
}

TEST_F(SetupWindowGui, TheLongestStatusesFitTheWindow) {
    Open();
    auto* text = Find<QStatusBar>("statusBar")->findChild<QLabel*>();
    for (const char* status :
         {"The synthesizer did not come back after its reset. Check its USB cable, then try again.",
          "Output shifted by -1000 ppm, -1234.5 ppm in all. The synthesizer was not found: its "
          "EEPROM keeps the old value. Crystal: 114.426234 MHz (+1234.5 ppm from nominal).",
          "Warning: found crystal not in 110...120MHz! The EEPROM was restored; the previous "
          "calibration is kept. The EEPROM was backed up to /home/operator/.local/share/kelvane/"
          "backups/eeprom-0001-20261216-183000.hex."}) {
        SCOPED_TRACE(status);
        // Set on the logic, so these long texts can be tried without bringing about the failures
        // they report.
        setup->statusBar.setText(status);
        QCoreApplication::processEvents();  // lays the status bar out
        EXPECT_EQ(Spoken(text), status);
        // Every line of it shows, and the window grew to give them room.
        EXPECT_LE(text->width(), Window()->width());
        // Measures how tall the text becomes when wrapped at the label's present width. The height
        // of 10000 is just ample room; only the width limits the result. If more height is needed
        // than the label has, its last lines are cut off.
        const QRect needed = text->fontMetrics().boundingRect(
            QRect(0, 0, text->contentsRect().width(), 10000), Qt::TextWordWrap, text->text());
        EXPECT_LE(needed.height(), text->contentsRect().height());
        EXPECT_GE(Window()->height(), Window()->minimumSizeHint().height());
    }
}

}  // namespace
