// Tuning in the main window as the operator does it, through its widgets on
// Qt's offscreen platform: the readout tuned by digit, the typed field, and
// the keys that go with them.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include "support/KelvaneGuiFixture.h"
#include "support/SentImages.h"
#include "ui/qt/FrequencyReadoutWidget.h"
#include "ui/qt/TextColors.h"
#include "usbsim/UsbSim.h"

namespace {

class MainWindowTuningGui : public KelvaneGuiFixture {
protected:
    void SetUp() override {
        KelvaneGuiFixture::SetUp();
        synth = usbsim::plugSynthesizer();
        QMetaObject::invokeMethod(Window()->findChild<QTimer*>("onlinePollTimer"), "timeout");
        Window()->activateWindow();
        QCoreApplication::processEvents();
    }

    QWidget* Window() const { return views->mainView().window(); }
    QLineEdit* Field() const { return Window()->findChild<QLineEdit*>("frequencyField"); }
    ui::qt::FrequencyReadoutWidget* Readout() const {
        return Window()->findChild<ui::qt::FrequencyReadoutWidget*>("frequencyReadout");
    }
    void TypeInField(const QString& keys) {
        Field()->setFocus();
        Field()->selectAll();
        QTest::keyClicks(Field(), keys);
    }
    void Wheel(QWidget* widget, QPoint at, int delta) {
        QWheelEvent wheel(at, widget->mapToGlobal(at), {}, {0, delta}, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(widget, &wheel);
    }

    std::shared_ptr<usbsim::Synthesizer> synth;
};

// The wheel over a digit of the readout tunes by that digit's place, and the
// synthesizer is told exactly that.
TEST_F(MainWindowTuningGui, TheWheelOverADigitOfTheReadoutTunesByItsPlace) {
    TypeInField("14.074");
    QTest::keyClick(Field(), Qt::Key_Return);
    ASSERT_EQ(state.frequency, 14074000);
    ui::qt::FrequencyReadoutWidget* readout = Readout();
    ASSERT_NE(readout, nullptr);
    EXPECT_EQ(Spoken(readout, QAccessible::Value), "14.074 MHz");
    const struct {
        int place;
        int delta;
        double hz;
    } cases[] = {{3, 120, 14075000}, {3, -240, 14073000}, {0, 120, 14073001}, {6, 120, 15073001}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        Wheel(readout, readout->placeRect(c.place).center(), c.delta);
        EXPECT_EQ(state.frequency, c.hz);
        EXPECT_EQ(SentImages().back(), ImageFor(c.hz));
        EXPECT_EQ(Field()->text().toDouble(), c.hz / 1e6) << "the field follows";
    }
}

// From the keyboard: Tab reaches the readout, Left and Right choose the
// digit, Up and Down step it; a screen reader reads the value and its step,
// and its actions step as well.
TEST_F(MainWindowTuningGui, TheReadoutTunesFromTheKeysAndAScreenReader) {
    TypeInField("7.1");
    QTest::keyClick(Field(), Qt::Key_Return);
    ui::qt::FrequencyReadoutWidget* readout = Readout();
    readout->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), readout);
    QTest::keyClick(readout, Qt::Key_Up);
    EXPECT_EQ(state.frequency, 7101000) << "the kHz digit is chosen at first";
    QTest::keyClick(readout, Qt::Key_Left);
    QTest::keyClick(readout, Qt::Key_Left);
    QTest::keyClick(readout, Qt::Key_Down);
    EXPECT_EQ(state.frequency, 7001000);
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(readout);
    EXPECT_EQ(spoken->text(QAccessible::Name), "Tuned frequency");
    EXPECT_EQ(spoken->text(QAccessible::Description), "step 100 kHz");
    ASSERT_NE(spoken->actionInterface(), nullptr);
    spoken->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(state.frequency, 7101000);
    EXPECT_EQ(spoken->text(QAccessible::Value), "7.101 MHz");
}

// A second point is refused as any bad key; a text that is no number is
// marked on the field in a colour that reads, with its reason, and Enter
// on it beeps; nothing opens a box.
TEST_F(MainWindowTuningGui, ABadTextIsRefusedOrMarkedInPlace) {
    TypeInField("14.074");
    const int beeps = platform.beeps;
    QTest::keyClicks(Field(), ".5");
    EXPECT_EQ(Field()->text(), "14.0745") << "the second point was refused";
    EXPECT_EQ(platform.beeps, beeps + 1);
    EXPECT_EQ(state.frequency, 14074500);

    Field()->selectAll();
    QTest::keyClick(Field(), Qt::Key_Backspace);
    EXPECT_EQ(Field()->text(), "");
    const QString reason = "Type a frequency in MHz: digits, with one decimal point at most";
    EXPECT_EQ(Field()->toolTip(), reason);
    EXPECT_EQ(Spoken(Field(), QAccessible::Description), reason);
    auto* frame = Field()->findChild<QWidget*>("problemFrame");
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible()) << "framed";
    QTest::keyClick(Field(), Qt::Key_Return);
    EXPECT_EQ(platform.beeps, beeps + 2);
    EXPECT_TRUE(platform.errors.empty()) << "no box";
    EXPECT_EQ(state.frequency, 14074500);

    QTest::keyClick(Field(), Qt::Key_Escape);
    EXPECT_EQ(Field()->text(), "14.0745") << "Escape puts back what is tuned";
    EXPECT_FALSE(frame->isVisible());
    EXPECT_NE(Field()->toolTip(), reason);
}

// Ctrl+Z goes back to the frequency before, from the field too.
TEST_F(MainWindowTuningGui, CtrlZGoesBackFromTheField) {
    TypeInField("7.1");
    QTest::keyClick(Field(), Qt::Key_Return);
    TypeInField("14.074");
    QTest::keyClick(Field(), Qt::Key_Return);
    QTest::keySequence(Window()->windowHandle(), QKeySequence::Undo);
    EXPECT_EQ(state.frequency, 7100000);
    EXPECT_EQ(Field()->text(), "7.1");
}

// Typing goes to the field from the start; Tab reaches the readout too.
TEST_F(MainWindowTuningGui, TheFieldHasTheFocusAtStart) {
    EXPECT_EQ(QApplication::focusWidget(), Field());
    for (int i = 0; i < 20 && QApplication::focusWidget() != Readout(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Readout());
}

// The readout grows with the window; the controls below keep their size.
TEST_F(MainWindowTuningGui, TheReadoutGrowsWithTheWindow) {
    ui::qt::FrequencyReadoutWidget* readout = Readout();
    const QSize before = readout->size();
    const int fieldHeight = Field()->height();
    const int digitHeight = QFontMetrics(readout->digitFont()).ascent();
    Window()->resize(Window()->width() * 2, Window()->height() * 2);
    QCoreApplication::processEvents();
    EXPECT_GT(readout->width(), before.width());
    EXPECT_GT(readout->height(), before.height());
    EXPECT_GT(QFontMetrics(readout->digitFont()).ascent(), digitHeight);
    EXPECT_EQ(Field()->height(), fieldHeight);
}

}  // namespace
