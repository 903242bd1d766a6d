// The frequency readout on Qt's offscreen platform, bound to its model as a
// window binds it, with a listener that tunes as the window logic does:
// digits stepped by the wheel, the keys and a screen reader; the digits as
// drawn, at several sizes, under a light and a dark palette.
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <memory>
#include <vector>

#include "support/DarkPalette.h"
#include "support/FakePlatform.h"
#include "support/QtTestEnvironment.h"
#include "ui/FrequencyReadout.h"
#include "ui/qt/Binders.h"
#include "ui/qt/FrequencyReadoutWidget.h"
#include "ui/qt/TextColors.h"
#include "ui/qt/Widgets.h"

namespace {

using ui::qt::FrequencyReadoutWidget;

constexpr ui::ReadoutFormat InMHzFrom100MHz{.unitPlace = 6, .decimals = 6, .highestPlace = 8};

// Whether the wheel event was taken.
bool Wheel(QWidget* widget, QPoint at, int delta) {
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    event.setAccepted(false);
    QApplication::sendEvent(widget, &event);
    return event.isAccepted();
}

// What is drawn in a part of a picture, apart from its background.
struct Ink {
    QRect box;             // empty: nothing drawn
    QColor strongest;      // the drawn colour farthest from the background
    double contrast = 1;   // and its contrast to it
};

Ink InkIn(const QImage& image, const QRect& part, const QColor& background) {
    Ink ink;
    for (int y = part.top(); y <= part.bottom(); ++y)
        for (int x = part.left(); x <= part.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const double contrast = ui::qt::Contrast(pixel, background);
            if (contrast < 1.2) continue;
            ink.box |= QRect(x, y, 1, 1);
            if (contrast > ink.contrast) {
                ink.contrast = contrast;
                ink.strongest = pixel;
            }
        }
    return ink;
}

class ReadoutGui : public ::testing::Test {
protected:
    FakePlatform platform;
    ui::Dispatcher dispatcher{platform, "test"};
    ui::FrequencyReadout model{dispatcher, "frequencyReadout", InMHzFrom100MHz};
    bool snapToGrid = false;
    std::vector<ui::DigitStep> steps;
    // The typed field before the readout, as in the main window.
    std::unique_ptr<QWidget> window;
    QLineEdit* typedField = nullptr;
    FrequencyReadoutWidget* readout = nullptr;

    void SetUp() override {
        model.setFrequency(14074000);
        // As the window logic does: a step tunes, and the readout shows
        // what was tuned.
        model.onStep.add([this](ui::DigitStep step) {
            steps.push_back(step);
            model.setFrequency(ui::SteppedFrequency(model.frequency(), step, snapToGrid));
        });
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        typedField = new QLineEdit(window.get());
        column->addWidget(typedField);
        readout = new FrequencyReadoutWidget(window.get());
        readout->setAccessibleName("Frequency");
        column->addWidget(readout);
        ui::qt::bind(model, readout);
        window->resize(520, 150);
        window->show();
    }

    QPoint On(int place) const {
        const QRect cell = readout->placeRect(place);
        EXPECT_FALSE(cell.isEmpty()) << "place " << place << " not shown";
        return cell.center();
    }

    // The readout as drawn, and its background.
    QImage Drawn() const { return readout->grab().toImage(); }
    QColor Background() const { return readout->palette().color(readout->backgroundRole()); }
};

TEST_F(ReadoutGui, TheWheelOverADigitStepsItsPlace) {
    struct Case {
        int place;
        const char* up;    // spoken after one notch up from 14.074 MHz
        const char* down;  // and after two down from there
    };
    const Case cases[] = {
        {0, "14.074001 MHz", "14.073999 MHz"},
        {3, "14.075 MHz", "14.073 MHz"},
        {5, "14.174 MHz", "13.974 MHz"},
        {6, "15.074 MHz", "13.074 MHz"},
        {7, "24.074 MHz", "4.074 MHz"},
        {8, "114.074 MHz", "0 MHz"},  // from a blank place, and never below 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        model.setFrequency(14074000);
        EXPECT_TRUE(Wheel(readout, On(c.place), 120));
        EXPECT_EQ(steps.back(), (ui::DigitStep{c.place, 1}));
        EXPECT_EQ(Spoken(readout, QAccessible::Value), c.up);
        EXPECT_EQ(readout->chosenPlace(), c.place);
        EXPECT_TRUE(Wheel(readout, On(c.place), -240));
        EXPECT_EQ(steps.back(), (ui::DigitStep{c.place, -2}));
        EXPECT_EQ(Spoken(readout, QAccessible::Value), c.down);
    }
}

// A trackpad turns by small deltas: they add up to whole steps.
TEST_F(ReadoutGui, SmallWheelDeltasAddUpToSteps) {
    const int deltas[] = {30, 30, 30, 30, 50, -20, -30, 90, 60};
    const int stepsAfter[] = {0, 0, 0, 1, 1, 1, 1, 1, 2};
    for (std::size_t i = 0; i < std::size(deltas); ++i) {
        EXPECT_TRUE(Wheel(readout, On(3), deltas[i])) << "nothing scrolls behind the readout";
        EXPECT_EQ(steps.size(), static_cast<std::size_t>(stepsAfter[i])) << "after delta " << i;
    }
    EXPECT_DOUBLE_EQ(model.frequency(), 14076000);
}

// Between digits, or beside them, the wheel steps the chosen digit.
TEST_F(ReadoutGui, TheWheelOffTheDigitsStepsTheChosenOne) {
    model.choosePlace(5);
    const QPoint onGroupMark((readout->placeRect(3).right() + readout->placeRect(2).left()) / 2,
                             On(3).y());
    ASSERT_FALSE(readout->placeAt(onGroupMark));
    EXPECT_TRUE(Wheel(readout, onGroupMark, 120));
    EXPECT_TRUE(Wheel(readout, QPoint(readout->width() - 1, 1), -120));
    EXPECT_EQ(steps, (std::vector<ui::DigitStep>{{5, 1}, {5, -1}}));
}

TEST_F(ReadoutGui, ThePointerChoosesTheDigitUnderIt) {
    for (const int place : {6, 0, 8, 4}) {
        QTest::mouseMove(readout, On(place));
        EXPECT_EQ(model.chosenPlace(), place);
        EXPECT_EQ(readout->chosenPlace(), place);
    }
    EXPECT_EQ(Spoken(readout, QAccessible::Description), "step 10 kHz");
    EXPECT_TRUE(steps.empty()) << "pointing chooses, never tunes";
}

TEST_F(ReadoutGui, TabReachesItAndTheArrowsChooseAndStep) {
    window->activateWindow();
    QCoreApplication::processEvents();
    typedField->setFocus(Qt::TabFocusReason);
    QTest::keyClick(typedField, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), readout);
    // A frame around the readout shows where the arrows go.
    const QPoint edge(0, readout->height() / 2);
    EXPECT_GE(ui::qt::Contrast(Drawn().pixelColor(edge), Background()), 3.0);
    struct Press {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* step;   // spoken after it
        const char* value;
    };
    const Press presses[] = {
        {Qt::Key_Left, Qt::NoModifier, "step 10 kHz", "14.074 MHz"},
        {Qt::Key_Up, Qt::NoModifier, "step 10 kHz", "14.084 MHz"},
        {Qt::Key_Right, Qt::NoModifier, "step 1 kHz", "14.084 MHz"},
        {Qt::Key_Right, Qt::NoModifier, "step 100 Hz", "14.084 MHz"},
        {Qt::Key_Down, Qt::NoModifier, "step 100 Hz", "14.0839 MHz"},
        {Qt::Key_Down, Qt::KeypadModifier, "step 100 Hz", "14.0838 MHz"},
        {Qt::Key_Up, Qt::ShiftModifier, "step 100 Hz", "14.0838 MHz"},  // a shortcut's, not a step
    };
    for (const Press& press : presses) {
        SCOPED_TRACE(press.step);
        QTest::keyClick(readout, press.key, press.modifiers);
        EXPECT_EQ(Spoken(readout, QAccessible::Description), press.step);
        EXPECT_EQ(Spoken(readout, QAccessible::Value), press.value);
    }
    EXPECT_EQ(steps, (std::vector<ui::DigitStep>{{4, 1}, {2, -1}, {2, -1}}));
    QTest::keyClick(readout, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), typedField) << "Tab leaves the readout";
    EXPECT_EQ(Drawn().pixelColor(edge), Background());
}

TEST_F(ReadoutGui, AScreenReaderHearsTheValueAndStepsTheChosenDigit) {
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(readout);
    ASSERT_NE(spoken, nullptr);
    EXPECT_EQ(spoken->role(), QAccessible::SpinBox);
    EXPECT_EQ(spoken->text(QAccessible::Name), "Frequency");
    EXPECT_EQ(spoken->text(QAccessible::Value), "14.074 MHz");
    EXPECT_EQ(spoken->text(QAccessible::Description), "step 1 kHz");
    QAccessibleActionInterface* actions = Actions(readout);
    ASSERT_NE(actions, nullptr);
    EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::increaseAction()));
    EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::decreaseAction()));
    actions->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(spoken->text(QAccessible::Value), "14.075 MHz");
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(spoken->text(QAccessible::Value), "14.073 MHz");
    // Snapping, the first step ends on the chosen digit's grid.
    snapToGrid = true;
    model.setFrequency(14074532);
    EXPECT_EQ(spoken->text(QAccessible::Value), "14.074532 MHz");
    actions->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(spoken->text(QAccessible::Value), "14.075 MHz");
    EXPECT_EQ(steps, (std::vector<ui::DigitStep>{{3, 1}, {3, -1}, {3, -1}, {3, 1}}));
}

// Every digit has a cell of one width, the widest digit's in the font it is
// drawn in, and is drawn in its middle: no digit moves as others change.
TEST_F(ReadoutGui, DigitsTakeCellsOfOneWidth) {
    const QFontMetrics metrics(readout->digitFont());
    model.setFrequency(111111111);
    std::vector<QRect> narrow;
    for (int place = 0; place <= 8; ++place) narrow.push_back(readout->placeRect(place));
    model.setFrequency(188088088);
    const QImage drawn = Drawn();
    for (int place = 0; place <= 8; ++place) {
        SCOPED_TRACE(place);
        const QRect cell = readout->placeRect(place);
        EXPECT_EQ(cell, narrow[static_cast<std::size_t>(place)]);
        EXPECT_EQ(cell.width(), narrow.front().width());
        for (char digit = '0'; digit <= '9'; ++digit)
            EXPECT_LE(metrics.horizontalAdvance(QLatin1Char(digit)), cell.width()) << digit;
        const Ink ink = InkIn(drawn, cell, Background());
        ASSERT_FALSE(ink.box.isEmpty());
        EXPECT_LE(std::abs(ink.box.center().x() - cell.center().x()), cell.width() / 8)
            << "ink " << ink.box.left() << ".." << ink.box.right();
    }
}

// The digits grow with the readout's height, as far as its width lets them,
// and stay wholly inside it.
TEST_F(ReadoutGui, TheDigitsGrowWithTheReadout) {
    struct Size {
        int width;
        int height;
    };
    const Size sizes[] = {{520, 60}, {520, 120}, {1200, 240}, {300, 240}};
    std::vector<int> inkHeights;
    for (const Size& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        readout->setFixedSize(size.width, size.height);
        const Ink ink = InkIn(Drawn(), readout->contentsRect(), Background());
        ASSERT_FALSE(ink.box.isEmpty());
        EXPECT_TRUE(readout->contentsRect().contains(ink.box));
        inkHeights.push_back(ink.box.height());
    }
    EXPECT_GT(inkHeights[1], inkHeights[0] * 3 / 2);
    EXPECT_GT(inkHeights[2], inkHeights[1] * 3 / 2);
    EXPECT_LT(inkHeights[3], inkHeights[2]) << "too narrow for the height: the width decides";
}

// The least the readout asks for grows with the desktop's font, as every
// window's drawing does.
TEST_F(ReadoutGui, ItsLeastSizeGrowsWithTheDesktopFont) {
    const QSize normal = readout->minimumSizeHint();
    QSize grown;
    {
        const DesktopFont larger(1.5);
        readout->setFont(QApplication::font());
        grown = readout->minimumSizeHint();
    }
    EXPECT_GE(grown.height(), normal.height() * 14 / 10);
    EXPECT_GE(grown.width(), normal.width() * 14 / 10);
}

// Each digit, the chosen one too, reads with ease on the readout's
// background, as drawn under the desktop's light palette and a dark one;
// the chosen digit alone is underlined.
TEST_F(ReadoutGui, DigitsReadUnderLightAndDarkPalettes) {
    for (const QPalette& palette : {QApplication::palette(), DarkPalette()}) {
        SCOPED_TRACE(palette.color(QPalette::Window).name().toStdString());
        window->setPalette(palette);
        const QImage drawn = Drawn();
        EXPECT_EQ(drawn.pixelColor(1, 1), palette.color(QPalette::Window));
        int lowestUnchosenInk = 0;
        for (int place = 0; place <= 7; ++place) {
            SCOPED_TRACE(place);
            const Ink ink = InkIn(drawn, readout->placeRect(place), Background());
            EXPECT_GE(ink.contrast, ui::qt::TextContrast);
            if (place != model.chosenPlace())
                lowestUnchosenInk = std::max(lowestUnchosenInk, ink.box.bottom());
        }
        const Ink chosen = InkIn(drawn, readout->placeRect(model.chosenPlace()), Background());
        EXPECT_GT(chosen.box.bottom(), lowestUnchosenInk);
    }
}

}  // namespace
