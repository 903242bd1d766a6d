// Moravel's window: the real view bound to its logic, on Qt's offscreen
// platform and the emulated USB bus.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "devicelink/Requests.h"
#include "support/FakePlatform.h"
#include "support/QtTestEnvironment.h"
#include "support/TidyWire.h"
#include "testconsole/TestConsoleView.h"
#include "ui/qt/Widgets.h"
#include "usbsim/UsbSim.h"

namespace {

// Drives the real Qt window with synthesized clicks and keys and checks what comes of it:
// geometry, texts, colours, and the transfers logged by the emulated USB bus. SetUp builds the
// chain from platform to dispatcher to console to view, and a test then reaches the widgets by
// object name through Find. Results come back in the widgets themselves, in platform.errors for
// messages to the user, and in usbsim's log for traffic. The emulator's state is global to the
// process, so it is reset before a test and checked for open handles and host faults after it.
class ConsoleGui : public ::testing::Test {
protected:
    void SetUp() override {
        usbsim::reset();
        console.OnCreate();
        // The view is bound to a console that OnCreate has already set up; show() is then called
        // on the console's own window object, and the widget follows it.
        view = std::make_unique<TestConsoleView>(console);
        console.window.show();
    }
    void TearDown() override {
        // Window() goes through the view, so closing must come before the view is destroyed. The
        // console is still alive when the wire is checked, so a handle it holds after the close
        // counts as leaked.
        Window()->close();
        view.reset();
        ExpectTidyWire();
    }

    // Valid between SetUp and the reset of the view in TearDown.
    QWidget* Window() const { return view->window(); }
    // Where a widget stands in the window, whatever holds it.
    QRect InWindow(const QWidget* widget) const {
        // mapTo adds up the offsets of all parents in between: a widget at (8, 4) in a container
        // at (0, 329) is at (8, 333). The window must be an ancestor of the widget.
        return {widget->mapTo(Window(), QPoint(0, 0)), widget->size()};
    }
    // Searches all levels below the window for both type and object name. A miss is recorded as a
    // failure but does not end the test, and null is returned, so a caller that wants to go on
    // must check for it.
    template <class Widget>
    Widget* Find(const char* name) const {
        auto* found = Window()->findChild<Widget*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // The order matters: each of the next three is built from the one before it, and destruction
    // runs in reverse, so nothing outlives what it was given.
    FakePlatform platform;
    ui::Dispatcher dispatcher{platform, "Moravel"};
    TestConsole console{dispatcher};
    std::unique_ptr<TestConsoleView> view;
};

// Compares the window as opened with tables of positions and texts, then checks rules the tables
// cannot express, such as captions that fit and gaps between buttons, which depend on the font or
// on pairs of widgets.
TEST_F(ConsoleGui, EveryControlStandsAtItsDesignPlaceWithItsName) {
    EXPECT_EQ(Window()->windowTitle(), "Moravel");
    // The positions below hold at this size: the menu bar fills rows 0 to 17, the report 18 to
    // 328, and the status bar the last 19 rows, from 500 to 518.
    EXPECT_EQ(Window()->size(), QSize(734, 519));
    struct Case {
        const char* name;
        QRect place;
        const char* spoken;
    };
    const Case cases[] = {
        {"mainMenu", {0, 0, 734, 18}, "Main menu"},
        {"report", {0, 18, 734, 311}, "Report"},
        {"transferToHostButton", {8, 333, 217, 25}, "Data from the device"},
        {"i2cAddressField", {359, 333, 34, 21}, "SI570 I²C address"},
        {"busReportButton", {456, 333, 177, 25}, "List USB devices"},
        {"clearReportButton", {639, 333, 90, 25}, "Clear list"},
        {"readRegistersButton", {232, 357, 90, 25}, "Read registers"},
        {"readCalcRegistersButton", {328, 357, 121, 25}, "Read computed image"},
        {"requestField", {8, 373, 57, 21}, "request"},
        {"valueField", {72, 373, 49, 21}, "value"},
        {"indexField", {128, 373, 57, 21}, "index"},
        {"deviceNameField", {608, 373, 121, 21}, "Device name"},
        {"serialNumberBox", {608, 397, 121, 23}, "Serial number"},
        {"calibrateButton", {352, 387, 97, 25}, "Calibrate crystal"},
        {"frequencyField", {232, 389, 89, 21}, "MHz"},
        {"transferToDeviceButton", {8, 421, 217, 25}, "Data to the device"},
        {"setByRegistersButton", {232, 421, 102, 25}, "Set by registers"},
        {"setByValueButton", {340, 421, 109, 25}, "Set by value"},
        {"keyPollButton", {568, 421, 161, 22}, "Poll the key inputs"},
        {"rxTxCheckBox", {456, 424, 97, 19}, "RX/TX line"},
        {"dataField0", {8, 452, 33, 21}, "data byte 0"},
        {"dataField7", {232, 452, 33, 21}, "data byte 7"},
        {"keyBit1Indicator", {650, 452, 28, 28}, "Key input 0x02: not read yet"},
        {"keyBit5Indicator", {692, 452, 28, 28}, "Key input 0x20 (CW key): not read yet"},
        {"startupModeButton", {336, 453, 113, 22}, "Power-up: factory"},
        {"lengthField", {232, 474, 33, 21}, "Length"},
        {"statusBar", {0, 500, 734, 19}, "Status"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* widget = Find<QWidget>(c.name);
        // Ends the test here, since InWindow would dereference the null pointer.
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(InWindow(widget), c.place);
        EXPECT_EQ(Spoken(widget), c.spoken);
    }
    for (QAbstractButton* button : Window()->findChildren<QAbstractButton*>()) {
        // Measured with the button's own font; a button 90 pixels wide has room for 86 pixels of
        // text.
        const int text = button->fontMetrics().horizontalAdvance(button->text());
        EXPECT_LE(text, button->width() - 4) << "cut caption: " << button->text().toStdString();
    }
    // The six fields between the two in the table. They are 32 apart but 33 wide, so neighbours
    // share a border column; the formula also gives the table's ends, 8 for field 0 and 8 + 32 * 7
    // = 232 for field 7.
    for (int i = 1; i < 7; ++i) {
        const std::string name = "dataField" + std::to_string(i);
        EXPECT_EQ(InWindow(Find<QLineEdit>(name.c_str())).x(), 8 + 32 * i);
        EXPECT_EQ(Spoken(Find<QLineEdit>(name.c_str())), QString::fromStdString("data byte " + std::to_string(i)));
    }
    const struct {
        const char* name;
        QPoint at;
        const char* text;
    } labels[] = {
        {"i2cAddressLabel", {232, 335}, "SI570 I²C address"},
        {"i2cAddressHexLabel", {400, 335}, "hex"},
        {"deviceNameLabel", {528, 375}, "Device name"},
        {"requestHexLabel", {192, 378}, "hex"},
        {"serialNumberLabel", {528, 400}, "Serial number"},
        {"frequencyUnitLabel", {325, 392}, "MHz"},
        {"requestHeadingLabel", {8, 396}, "Request         Value           Index"},
        {"dataHexLabel", {272, 458}, "hex"},
        {"keyStatusLabel", {600, 461}, "Key inputs"},
        {"dataLabel", {8, 477}, "Data bytes to send"},
        {"lengthLabel", {195, 477}, "Length"},
        {"resultLabel", {452, 477}, "No transfer yet"},
        {"keyBit1Label", {642, 481}, "0x02"},
        {"keyBit5Label", {684, 481}, "CW key"},
    };
    for (const auto& l : labels) {
        SCOPED_TRACE(l.name);
        auto* label = Find<QLabel>(l.name);
        // Only the corner is fixed, because a label's width follows its text and font; the size
        // hint covers the width.
        EXPECT_EQ(InWindow(label).topLeft(), l.at);
        EXPECT_EQ(label->text(), l.text);
        EXPECT_GE(label->width(), label->sizeHint().width()) << "the whole caption shows";
        // A field's caption stands on its left; the indicators' stand below them.
        if (const QWidget* field = label->buddy(); field && !qobject_cast<const ui::qt::CircleShape*>(field)) {
            // Uses the width of the text, not of the label, which may be wider. The serial number
            // caption at 528 has less than 80 pixels before its box at 608.
            EXPECT_LT(label->x() + label->fontMetrics().horizontalAdvance(label->text()), field->x())
                << "the caption ends before its field";
        }
    }
    // Buttons side by side keep a gap between them.
    const QList<QAbstractButton*> buttons = Window()->findChildren<QAbstractButton*>();
    for (const QAbstractButton* a : buttons)
        for (const QAbstractButton* b : buttons) {
            // geometry() is relative to the parent, so only siblings can be compared.
            if (a == b || a->parent() != b->parent()) continue;
            // Growing one button by 3 pixels on each side makes any smaller gap an overlap. "Read
            // registers" ends before 322 and its right neighbour starts at 328, so the grown edge
            // at 325 stays clear.
            EXPECT_FALSE(a->geometry().adjusted(-3, -3, 3, 3).intersects(b->geometry()))
                << a->objectName().toStdString() << " touches " << b->objectName().toStdString();
        }
}

TEST_F(ConsoleGui, TheBusReportFillsTheReportThroughTheButton) {
    usbsim::plugSynthesizer();
    // The click is delivered synchronously, so the report is complete when the call returns and no
    // event loop has to turn.
    QTest::mouseClick(Find<QPushButton>("busReportButton"), Qt::LeftButton);
    auto* list = Find<QListWidget>("report");
    // Rows up to 4 are read below, and item() returns null past the end.
    ASSERT_GE(list->count(), 5);
    EXPECT_EQ(list->item(0)->text(), "--- USB devices");
    EXPECT_EQ(list->item(1)->text(), "bus/device  idVendor/idProduct");
    EXPECT_EQ(list->item(2)->text(), "001/001     0x16C0/0x05DC");
    EXPECT_EQ(list->item(4)->text(), "- Product      : VELKOR-I2C");
}

// The rows from top to bottom, so that a whole report can be compared at once, including that
// nothing extra was added.
QStringList Lines(const QListWidget* list) {
    QStringList lines;
    for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
    return lines;
}

// Sends the same request twice, whole and then cut short, to show that results are appended and
// that a short answer is reported with the bytes that did arrive.
TEST_F(ConsoleGui, ATransfersBytesAreListedAndEarlierResultsKept) {
    const auto synth = usbsim::plugSynthesizer();
    synth->setRegisters({0xE1, 0xC2, 0xB5, 0xDD, 0xE2, 0x74});
    auto* request = Find<QLineEdit>("requestField");
    auto* value = Find<QLineEdit>("valueField");
    auto* fromDevice = Find<QPushButton>("transferToHostButton");
    // Selecting first makes the typed text replace what the field holds instead of being inserted
    // into it.
    request->selectAll();
    QTest::keyClicks(request, "3F");
    value->selectAll();
    QTest::keyClicks(value, "55");
    QTest::mouseClick(fromDevice, Qt::LeftButton);
    // Set after the first click, so that one gets all 6 bytes. The fault matches the request typed
    // above and lets 2 bytes through, hence "Received 2 of 6 bytes: E1 C2" for the second.
    synth->failTransfers(usbsim::TransferFault::Short, {.request = 0x3F, .count = 1, .delivered = 2});
    QTest::mouseClick(fromDevice, Qt::LeftButton);
    auto* list = Find<QListWidget>("report");
    EXPECT_EQ(Lines(list), QStringList({"--- Data from the device: request 3F, value 55, index 00",
                                        "Received 6 of 6 bytes: E1 C2 B5 DD E2 74",
                                        "Return value: 6",
                                        "--- Data from the device: request 3F, value 55, index 00",
                                        "Received 2 of 6 bytes: E1 C2", "Return value: 2"}));
    // The label shows the latest result only, while the list keeps both.
    EXPECT_EQ(Find<QLabel>("resultLabel")->text(), "Last transfer returned 2");

    // Another tool adds its own lines below.
    QTest::mouseClick(Find<QPushButton>("readRegistersButton"), Qt::LeftButton);
    // Six lines from the two transfers plus 16 from the register report, whose heading is
    // therefore at index 6.
    ASSERT_EQ(list->count(), 22);
    EXPECT_EQ(list->item(5)->text(), "Return value: 2");
    EXPECT_EQ(list->item(6)->text(), "--- Read registers at I²C address 55");

    const QRect newest = list->visualItemRect(list->item(list->count() - 1));
    // Both rectangles are in viewport coordinates, and contains() asks for the whole row, not a
    // part of it.
    EXPECT_TRUE(list->viewport()->rect().contains(newest)) << "the newest line is in view";

    QTest::mouseClick(Find<QPushButton>("clearReportButton"), Qt::LeftButton);
    EXPECT_EQ(list->count(), 0);
    // The short transfer belongs in the report and raises no error message.
    EXPECT_TRUE(platform.errors.empty());
}

TEST_F(ConsoleGui, TheReportTakesWhatTheWindowGainsAndTheControlsKeepToTheBottomLeft) {
    // Lets pending layout work finish, so the positions taken as the starting point are final.
    QCoreApplication::processEvents();
    auto* report = Find<QListWidget>("report");
    auto* status = Find<QStatusBar>("statusBar");
    auto* menu = Find<QMenuBar>("mainMenu");
    // Maps each control's name to its place in the window, taken afresh at each call so that
    // places before and after a resize can be compared.
    const auto controls = [&] {
        std::map<QString, QRect> places;
        for (QWidget* widget : Window()->findChildren<QWidget*>()) {
            // The menu bar, the report and the status bar, and what they
            // hold, are not controls.
            const bool part = report->isAncestorOf(widget) || status->isAncestorOf(widget) ||
                              menu == widget || menu->isAncestorOf(widget);
            // Names starting with "qt_" belong to the inner parts of Qt's own widgets. Widgets
            // without a name cannot be matched between two calls and are left out.
            if (!widget->objectName().isEmpty() && !widget->objectName().startsWith("qt_") && !part)
                places[widget->objectName()] = InWindow(widget);
        }
        return places;
    };
    const QSize opened = Window()->size();
    const QRect reportAt = report->geometry();
    const QRect statusAt = status->geometry();
    const std::map<QString, QRect> before = controls();
    // The 24 controls of the design table without the menu bar, report and status bar, the 6
    // middle data fields and the 14 labels. Two widgets with the same name would share one entry
    // and make the count fall short.
    ASSERT_EQ(before.size(), 44u) << "every control below the report";

    // Growth in both directions, in height alone and in width alone; each is added to the opened
    // size, not to the previous one.
    for (const QSize gain : {QSize(300, 200), QSize(0, 120), QSize(250, 0)}) {
        SCOPED_TRACE(QStringLiteral("%1 by %2 more").arg(gain.width()).arg(gain.height()).toStdString());
        Window()->resize(opened + gain);
        QCoreApplication::processEvents();
        // Only the right and bottom edges move: with 300 by 200 more, the report grows from 734 by
        // 311 to 1034 by 511.
        EXPECT_EQ(report->geometry(), reportAt.adjusted(0, 0, gain.width(), gain.height()));
        // The top moves along with the bottom, so the bar keeps its 19 rows and gains width only.
        EXPECT_EQ(status->geometry(), statusAt.adjusted(0, gain.height(), gain.width(), gain.height()));
        for (const auto& [name, at] : controls()) {
            SCOPED_TRACE(name.toStdString());
            // With 200 more in height, data byte 0 goes from row 452 to 652 and stays at column 8.
            // at() throws for a name that was not there before the resize.
            EXPECT_EQ(at, before.at(name).translated(0, gain.height()))
                << "the same distance to the left and bottom edges";
        }
    }

    // Narrower than the controls it cannot get; lower, the report gives way.
    Window()->resize(opened.width() / 2, opened.height() - 150);
    QCoreApplication::processEvents();
    // Half of 734 was asked for, so the unchanged width shows that a minimum holds.
    EXPECT_EQ(Window()->width(), opened.width());
    // The report takes the whole loss: 311 - 150 = 161 rows.
    EXPECT_EQ(report->height(), reportAt.height() - 150);
}

// Puts the desktop's palette back when a test that changed it ends.
class PaletteRestorer {
public:
    // Runs on an early return from a failed ASSERT too; the palette belongs to the whole
    // application and would otherwise reach the tests that follow.
    ~PaletteRestorer() { QApplication::setPalette(desktop_); }

private:
    // Read when the object is built, so it must be made before the first setPalette call.
    QPalette desktop_ = QApplication::palette();
};

// WCAG's contrast ratio of two colours.
double ContrastRatio(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto linear = [](double v) {
            // Undoes the sRGB curve, since brightness adds up in linear light only: a channel of
            // 0x80, about 0.50, becomes about 0.22.
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // The brighter colour is always on top, so the order of the arguments does not matter. The
    // result runs from 1 for equal colours to 21 for black and white: 1.05 / 0.05.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Builds a view under the desktop's palette and one under a dark palette, and checks the colours
// the report picked for its text in each.
TEST_F(ConsoleGui, TheReportTextReadsWithEaseInTheHighlightsHue) {
    const QPalette desktop = QApplication::palette();
    const PaletteRestorer restore;
    QPalette dark = desktop;
    dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    // This highlight reaches only about 4.4 to 1 on the base colour above, just under the 4.5
    // asked for below, so the report's text cannot simply be the highlight itself.
    dark.setColor(QPalette::Highlight, QColor(0x30, 0x8C, 0xC6));
    for (const auto& [name, palette] : {std::pair{"the desktop's", desktop}, std::pair{"dark", dark}}) {
        SCOPED_TRACE(name);
        QApplication::setPalette(palette);
        // A fresh view on the same console, built after the palette is set; the fixture's own view
        // was made under the earlier one.
        const TestConsoleView shown(console);
        auto* report = shown.window()->findChild<QListWidget*>("report");
        ASSERT_NE(report, nullptr);
        // Confirms that the rows are painted on Base, the background the contrast is worked out
        // against.
        EXPECT_EQ(report->viewport()->backgroundRole(), QPalette::Base);
        // A line as shown, and as shown selected.
        const std::pair<QPalette::ColorRole, QPalette::ColorRole> lines[] = {
            {QPalette::Text, QPalette::Base}, {QPalette::HighlightedText, QPalette::Highlight}};
        // A window with and without the focus can use different colours, so both groups must be
        // readable.
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            for (const auto& [foreground, background] : lines) {
                SCOPED_TRACE(QStringLiteral("group %1, role %2").arg(group).arg(foreground).toStdString());
                const QColor text = report->palette().color(group, foreground);
                const QColor behind = report->palette().color(group, background);
                EXPECT_GE(ContrastRatio(text, behind), 4.5)
                    << text.name().toStdString() << " on " << behind.name().toStdString();
            }
        const QColor text = report->palette().color(QPalette::Text);
        // Hues are in degrees; a change of lightness rounded to whole channel values can shift
        // them slightly, hence the margin of 2.
        EXPECT_NEAR(text.hslHue(), palette.color(QPalette::Highlight).hslHue(), 2);
    }
}

// Starts polling, lets one poll happen, and checks both indicators and the status bar for the key
// byte 0x02: bit 0x02 is set and turns green, bit 0x20 is clear and turns red.
TEST_F(ConsoleGui, TheKeyPollPaintsTheIndicators) {
    const auto synth = usbsim::plugSynthesizer();
    synth->setKeyBits(0x02);
    auto* poll = Find<QToolButton>("keyPollButton");
    QTest::mouseClick(poll, Qt::LeftButton);
    EXPECT_TRUE(poll->isChecked());
    EXPECT_EQ(poll->text(), "Stop polling");
    // Fires the timer's signal by hand, so one poll runs at once without waiting for the interval.
    // The search has no name and takes the first timer found under the window.
    QMetaObject::invokeMethod(Window()->findChild<QTimer*>(), "timeout");
    EXPECT_EQ(Find<ui::qt::CircleShape>("keyBit1Indicator")->brush(), QColor(Qt::green));
    EXPECT_EQ(Find<ui::qt::CircleShape>("keyBit5Indicator")->brush(), QColor(Qt::red));
    EXPECT_EQ(Spoken(Find<QWidget>("keyBit5Indicator")), "Key input 0x20 (CW key): low");
    EXPECT_EQ(Find<QStatusBar>("statusBar")->findChild<QLabel*>()->text(),
              "CW key input: 0x02 (2)");
    QTest::mouseClick(poll, Qt::LeftButton);
    // Stopping must itself release the device; TearDown would check only after the window has
    // closed.
    EXPECT_EQ(usbsim::openHandleCount(), 0);
}

// Grey means that no value is known yet. The indicators must stay grey through a start that fails
// and take their colours from the first byte really read.
TEST_F(ConsoleGui, TheKeyIndicatorsAreCaptionedAndGreyUntilTheFirstRead) {
    const struct {
        const char* name;
        const char* caption;
        QColor read;  // with the key byte 0x20
    } indicators[] = {{"keyBit1Indicator", "0x02", Qt::red},
                      {"keyBit5Indicator", "CW key", Qt::green}};
    const auto expectGrey = [&](const char* when) {
        for (const auto& i : indicators) {
            const QColor brush = Find<ui::qt::CircleShape>(i.name)->brush();
            // Any grey has zero saturation, whatever its lightness, while the pure red and green
            // of a read value are fully saturated.
            EXPECT_EQ(brush.hslSaturation(), 0) << i.name << " " << when << ": " << brush.name().toStdString();
        }
    };
    for (const auto& i : indicators) {
        SCOPED_TRACE(i.name);
        auto* shape = Find<ui::qt::CircleShape>(i.name);
        const auto labels = QAccessible::queryAccessibleInterface(shape)->relations(QAccessible::Label);
        // Exactly one label may name the indicator, and labels[0] is read next.
        ASSERT_EQ(labels.size(), 1);
        EXPECT_EQ(labels[0].first->text(QAccessible::Name), i.caption);
        auto* caption = qobject_cast<QLabel*>(labels[0].first->object());
        ASSERT_NE(caption, nullptr);
        EXPECT_TRUE(caption->isVisible());
        EXPECT_EQ(caption->text(), i.caption);
        // bottom() is the last row inside: a circle at 452 with 28 rows ends at 479, and its
        // caption starts at 481.
        EXPECT_GT(InWindow(caption).top(), InWindow(shape).bottom()) << "below its circle";
        // Centres are rounded to whole pixels, so one pixel of difference is accepted.
        EXPECT_NEAR(InWindow(caption).center().x(), InWindow(shape).center().x(), 1) << "centred";
    }
    expectGrey("as opened");

    // A start that finds no synthesizer reads nothing.
    auto* poll = Find<QToolButton>("keyPollButton");
    QTest::mouseClick(poll, Qt::LeftButton);
    // Counted before the second click, so the single error belongs to the failed start.
    ASSERT_EQ(platform.errors.size(), 1u);
    QTest::mouseClick(poll, Qt::LeftButton);
    expectGrey("after a failed start");

    const auto synth = usbsim::plugSynthesizer();
    synth->setKeyBits(0x20);
    // No timer is fired here, so the colours come from the key byte that the RX/TX click brings
    // back. With 0x20, the bit for 0x02 is clear and the CW key's bit is set.
    QTest::mouseClick(Find<QCheckBox>("rxTxCheckBox"), Qt::LeftButton);
    for (const auto& i : indicators)
        EXPECT_EQ(Find<ui::qt::CircleShape>(i.name)->brush(), i.read) << i.name;
}

// Two devices are plugged in, so a read shows by the device it reached whether the text in the box
// was obeyed: first a typed number, then an unknown one, then an entry from the list.
TEST_F(ConsoleGui, TheSerialNumberIsTypedOrChosenFromTheBusReport) {
    const auto first = usbsim::plugSynthesizer("001", {.serial = "A1B2"});
    const auto chosen = usbsim::plugSynthesizer("002", {.serial = "C3D4"});
    auto* serial = Find<QComboBox>("serialNumberBox");
    EXPECT_TRUE(serial->isEditable());
    EXPECT_EQ(serial->toolTip(),
              "The synthesizer's serial number, or its bus/device as the USB device list shows "
              "it; empty: the first synthesizer found");
    auto* caption = Find<QLabel>("serialNumberLabel");
    EXPECT_EQ(caption->buddy(), serial) << "the caption names the field";
    EXPECT_LT(caption->x() + caption->fontMetrics().horizontalAdvance(caption->text()), serial->x())
        << "the caption ends before its field";
    // The devices that got a register read since the log was last cleared; repeated reads of one
    // device count once.
    const auto readsRegisters = [] {
        std::set<std::string> devices;
        for (const auto& t : usbsim::transfers())
            if (t.request == Request::READ_REGISTERS) devices.insert(t.device);
        return devices;
    };
    QTest::keyClicks(serial, "C3D4");
    QTest::mouseClick(Find<QPushButton>("readRegistersButton"), Qt::LeftButton);
    // Equality also proves that the other synthesizer was not read.
    EXPECT_EQ(readsRegisters(), std::set<std::string>{chosen->name()});
    EXPECT_TRUE(platform.errors.empty());

    serial->clearEditText();
    QTest::keyClicks(serial, "Z9");
    // Without this the reads made for C3D4 would still be in the log, and the check for none would
    // fail.
    usbsim::clearTransfers();
    QTest::mouseClick(Find<QPushButton>("readRegistersButton"), Qt::LeftButton);
    // An unknown number must not fall back to the first synthesizer.
    EXPECT_TRUE(readsRegisters().empty());
    ASSERT_EQ(platform.errors.size(), 1u);
    // rfind from position 0 tests whether the message starts with this text, leaving open what
    // follows it.
    EXPECT_EQ(platform.errors[0].rfind("No synthesizer with the serial number \"Z9\".", 0), 0u);

    // The bus report fills the drop-down; the typed text stays until an entry is chosen.
    QTest::mouseClick(Find<QPushButton>("busReportButton"), Qt::LeftButton);
    QStringList offered;
    for (int i = 0; i < serial->count(); ++i) offered << serial->itemText(i);
    // Just the serial numbers on the bus, in plug order; the numbers typed earlier have not become
    // entries.
    EXPECT_EQ(offered, QStringList({"A1B2", "C3D4"}));
    EXPECT_EQ(serial->currentText(), "Z9");
    serial->setFocus();
    // Down reaches the first entry, not the second, because the typed text left no entry current.
    QTest::keyClick(serial, Qt::Key_Down);
    EXPECT_EQ(serial->currentText(), "A1B2");
    usbsim::clearTransfers();
    QTest::mouseClick(Find<QPushButton>("readRegistersButton"), Qt::LeftButton);
    EXPECT_EQ(readsRegisters(), std::set<std::string>{first->name()});
    EXPECT_EQ(platform.errors.size(), 1u) << "no further error";
}

// As in Kelvane: File and Help, Ctrl+Q quits, F1 asks for the manual.
TEST_F(ConsoleGui, MenusAndKeysAreTheDesktopsOwn) {
    QStringList titles;
    for (const QAction* action : Find<QMenuBar>("mainMenu")->actions()) titles << action->text();
    EXPECT_EQ(titles, QStringList({"&File", "&Help"}));
    EXPECT_EQ(Find<QAction>("exitItem")->text(), "&Quit");
    EXPECT_EQ(Find<QAction>("manualItem")->text(), "&Manual");

    Window()->activateWindow();
    // Shortcuts act in the active window only, so the activation has to be processed before keys
    // are sent.
    QCoreApplication::processEvents();
    QWindow* window = Window()->windowHandle();
    // Makes the opening fail, so one press of F1 shows both that the manual was asked for and that
    // the failure reaches the user.
    platform.manualFailure = "The manual is not installed.";
    QTest::keyClick(window, Qt::Key_F1);
    EXPECT_EQ(platform.manualOpenings, 1);
    EXPECT_EQ(platform.errors, std::vector<std::string>{"The manual is not installed."});

    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(Window()->isVisible());
    // Quitting must hide the widget and also be known to the console's own window object, or the
    // two would disagree.
    EXPECT_FALSE(console.window.visible());
}

}  // namespace
