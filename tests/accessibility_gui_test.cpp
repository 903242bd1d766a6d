// Every window of both programs, walked widget by widget on Qt's offscreen
// platform and the emulated USB bus: whatever the operator can reach or read
// is named for a screen reader, and every control is reached with Tab.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <set>

#include "support/EveryWindow.h"
#include "support/FakePlatform.h"
#include "support/KelvaneGuiFixture.h"
#include "testconsole/TestConsoleView.h"
#include "ui/qt/Widgets.h"
#include "usbsim/UsbSim.h"

namespace {

// A part of a composite control (a list's viewport, a table's header, a
// combo box's drop-down, a status bar's text) is spoken through the control.
bool InsideAControl(const QWidget* widget, const QWidget* window) {
    for (const QWidget* up = widget->parentWidget(); up && up != window; up = up->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(up) || qobject_cast<const QComboBox*>(up) ||
            qobject_cast<const QStatusBar*>(up) || qobject_cast<const QMenuBar*>(up))
            return true;
    return false;
}

bool TakesTab(const QWidget* widget) { return (widget->focusPolicy() & Qt::TabFocus) != 0; }

// Shows something to read without taking the focus. A label with no text
// shows nothing yet; a label captioning a field beside it (its buddy) is
// read as that field's name.
bool ShowsInformation(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return !label->text().isEmpty() && label->buddy() == nullptr;
    return qobject_cast<const ui::qt::CircleShape*>(widget) ||
           qobject_cast<const QStatusBar*>(widget) || qobject_cast<const QMenuBar*>(widget) ||
           qobject_cast<const QProgressBar*>(widget);
}

// The window's own widgets that the operator can use now, hidden and
// disabled ones (the setup dialog's eraseButton, say) left out.
QList<QWidget*> Controls(QWidget* window) {
    QList<QWidget*> controls;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget->window() != window || !widget->isVisible() || !widget->isEnabled() ||
            InsideAControl(widget, window))
            continue;
        controls << widget;
    }
    return controls;
}

// A control may take a few Tabs of its own (a label's links, one by one);
// more, and the keyboard is caught in it.
constexpr int TabsKeptAtMost = 4;

struct TabWalk {
    std::set<QWidget*> reached;
    QWidget* trap = nullptr;  // the control Tab does not leave
};

// The widgets Tab reaches from the window's first control, around once.
TabWalk WalkWithTab(QWidget* window, int controls) {
    window->activateWindow();
    QCoreApplication::processEvents();  // takes the activation, without waiting
    EXPECT_TRUE(window->isActiveWindow()) << window->objectName().toStdString();
    QWidget* first = window->nextInFocusChain();
    while (first != window && !(TakesTab(first) && first->isVisible() && first->isEnabled()))
        first = first->nextInFocusChain();
    TabWalk walk;
    if (first == window) return walk;
    first->setFocus(Qt::TabFocusReason);
    QWidget* previous = nullptr;
    int kept = 0;
    for (int press = 0; press < TabsKeptAtMost * (controls + 1); ++press) {
        QWidget* focus = QApplication::focusWidget();
        if (!focus) break;
        QWidget* control = focus;
        while (control->parentWidget() != window && InsideAControl(control, window))
            control = control->parentWidget();
        if (control == previous) {
            if (++kept > TabsKeptAtMost) {
                walk.trap = control;
                break;
            }
        } else {
            if (control == first && previous) break;  // around once
            kept = 0;
        }
        walk.reached.insert(control);
        previous = control;
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    return walk;
}

// The unnamed and the unreachable widgets of a window, by object name.
void ExpectWalkable(QWidget* window) {
    ASSERT_TRUE(window->isVisible());
    const QList<QWidget*> controls = Controls(window);
    const TabWalk walk = WalkWithTab(window, static_cast<int>(controls.size()));
    QStringList unnamed, unreachable;
    for (QWidget* widget : controls) {
        const bool focusable = TakesTab(widget);
        if ((focusable || ShowsInformation(widget)) && Spoken(widget).trimmed().isEmpty())
            unnamed << NameOf(widget);
        if (focusable && !walk.reached.count(widget)) unreachable << NameOf(widget);
    }
    EXPECT_TRUE(unnamed.isEmpty()) << "unnamed: " << unnamed.join(", ").toStdString();
    EXPECT_TRUE(unreachable.isEmpty()) << "not reached with Tab: " << unreachable.join(", ").toStdString();
    EXPECT_EQ(walk.trap, nullptr) << "Tab does not leave " << NameOf(walk.trap).toStdString();
    EXPECT_GE(walk.reached.size(), 1u) << "no control takes the focus";
}

// --- Kelvane ---------------------------------------------------------------

class KelvaneWalk : public KelvaneGuiFixture {};

TEST_F(KelvaneWalk, EveryWindowIsNamedAndWalkableWithTab) {
    usbsim::plugSynthesizer();
    for (const KelvaneWindow& w : kelvaneWindows) {
        SCOPED_TRACE(w.window);
        QWidget* window = OpenWindow(w, *views);
        ExpectWalkable(window);
        if (w.item) window->close();
    }
}

// --- Moravel ---------------------------------------------------------------

class MoravelWalk : public ::testing::Test {
protected:
    void SetUp() override {
        usbsim::reset();
        usbsim::plugSynthesizer();
        console.OnCreate();
        view = std::make_unique<TestConsoleView>(console);
        console.window.show();
    }
    void TearDown() override {
        view->window()->close();
        view.reset();
        ExpectTidyWire();
    }

    FakePlatform platform;
    ui::Dispatcher dispatcher{platform, "Moravel"};
    TestConsole console{dispatcher};
    std::unique_ptr<TestConsoleView> view;
};

TEST_F(MoravelWalk, TheWindowIsNamedAndWalkableWithTab) { ExpectWalkable(view->window()); }

// --- keys of the controls --------------------------------------------------

class KeyboardGui : public KelvaneGuiFixture {
protected:
    QWidget* MainWidget() const { return views->mainView().window(); }
    void Activate(QWidget* focus) const {
        focus->window()->activateWindow();
        QCoreApplication::processEvents();  // takes the activation, without waiting
        focus->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), focus);
    }
};

// Up and Down step the frequency as the wheel does, by the chosen increment,
// and the device follows by as much.
TEST_F(KeyboardGui, UpAndDownInTheFrequencyFieldStepLikeTheWheel) {
    synth = usbsim::plugSynthesizer();
    MainWindow& form = windows->Main();
    form.onlinePollTimer.fire();  // online
    auto* field = FindIn<QLineEdit>(MainWidget(), "frequencyField");
    form.frequencyField.setText("7.1");
    Activate(field);
    // What the SI570 puts out, seen on the crystal the host assumes.
    const auto deviceMHz = [&] {
        return synth->outputFrequencyMHz() * 114.285 / synth->options().crystalMHz;
    };
    ASSERT_NEAR(deviceMHz(), 7.1, 1e-6);
    struct Case {
        double incrementHz;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
    };
    const Case cases[] = {
        {1, Qt::Key_Up, Qt::NoModifier, "7.100001"},
        {1, Qt::Key_Up, Qt::KeypadModifier, "7.100002"},
        {1000, Qt::Key_Down, Qt::NoModifier, "7.099002"},
        {1000000, Qt::Key_Up, Qt::NoModifier, "8.099002"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        state.wheelStep = c.incrementHz;
        QTest::keyClick(field, c.key, c.modifiers);
        EXPECT_EQ(field->text(), c.text);
        EXPECT_EQ(form.frequencyField.text(), c.text);
        EXPECT_NEAR(deviceMHz(), QString(c.text).toDouble(), 1e-6);
    }
    // With a modifier the keys stay the line edit's: no step.
    QTest::keyClick(field, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(form.frequencyField.text(), "8.099002");
}

// Enter and the keypad's Enter click the focused button in every window,
// as Space does; a held key clicks once.
TEST_F(KeyboardGui, EnterClicksTheFocusedButton) {
    MainWindow& form = windows->Main();
    form.frequencyField.setText("7.1");
    struct Case {
        const char* button;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
    };
    const Case cases[] = {
        {"stepUpHzButton", Qt::Key_Return, Qt::NoModifier, "7.100001"},
        {"stepUpHzButton", Qt::Key_Enter, Qt::KeypadModifier, "7.100002"},
        {"stepDownHzButton", Qt::Key_Return, Qt::NoModifier, "7.100001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        auto* button = FindIn<QPushButton>(MainWidget(), c.button);
        Activate(button);
        QTest::keyClick(button, c.key, c.modifiers);
        EXPECT_EQ(form.frequencyField.text(), c.text);
    }
    auto* button = FindIn<QPushButton>(MainWidget(), "stepUpHzButton");
    QKeyEvent held(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(button, &held);
    EXPECT_EQ(form.frequencyField.text(), "7.100001");

    // A dialog's button too; Escape is not Enter: it clicks only a cancel
    // button, the dialog's Cancel.
    SetupDialog& setup = windows->Of<SetupDialog>();
    FindIn<QAction>(MainWidget(), "generalSetupItem")->trigger();
    auto* shift = FindIn<QPushButton>(views->viewOf<SetupDialog>()->window(), "shiftUpButton");
    Activate(shift);
    QTest::keyClick(shift, Qt::Key_Return);
    EXPECT_FALSE(setup.statusBar.text().empty()) << "the shift ran";
    setup.statusBar.setText("");
    QTest::keyClick(shift, Qt::Key_Escape);
    EXPECT_EQ(setup.statusBar.text(), "") << "the shift did not run again";
    EXPECT_FALSE(views->viewOf<SetupDialog>()->window()->isVisible());

    FindIn<QAction>(MainWidget(), "aboutItem")->trigger();
    auto* close = FindIn<QPushButton>(views->viewOf<AboutBox>()->window(), "closeButton");
    Activate(close);
    QTest::keyClick(close, Qt::Key_Escape);
    EXPECT_FALSE(views->viewOf<AboutBox>()->window()->isVisible());
}

}  // namespace
