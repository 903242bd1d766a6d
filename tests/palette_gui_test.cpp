// Every window of both programs under the desktop's light palette and a
// dark one, opened under it and switched to it while open: each text the
// operator can read is drawn in a colour that stands out from what it is
// drawn on, as the widget's own palette says, its emphases included.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTcpServer>
#include <QTest>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "controller/RemoteControl.h"
#include "support/DarkPalette.h"
#include "support/EveryWindow.h"
#include "support/KelvaneFixture.h"
#include "support/QtTestEnvironment.h"
#include "testconsole/TestConsoleView.h"
#include "ui/qt/TextColors.h"
#include "usbsim/UsbSim.h"

namespace {

struct Palettes {
    const char* name;
    QPalette opened;    // the windows open under it
    QPalette switched;  // and are shown under it next
};

// The desktop's theme changing while the windows are open: Qt hands the
// change on to the widgets from its event queue.
void SwitchPalette(const QPalette& palette) {
    QApplication::setPalette(palette);
    QCoreApplication::processEvents();
}

// The application's palette for the test's span.
class PaletteRestorer {
public:
    ~PaletteRestorer() { SwitchPalette(desktop_); }

private:
    QPalette desktop_ = QApplication::palette();
};

void ExpectReadable(const QString& what, const QColor& text, const QColor& behind) {
    EXPECT_GE(ui::qt::Contrast(text, behind), ui::qt::TextContrast)
        << what.toStdString() << ": " << text.name().toStdString() << " on "
        << behind.name().toStdString();
}

// A widget's text in its foreground role on its background role.
void ExpectRolesReadable(const QString& what, const QWidget* widget) {
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        ExpectReadable(what, widget->palette().color(group, widget->foregroundRole()),
                       widget->palette().color(group, widget->backgroundRole()));
}

// The colour of an item's own brush, else the view's.
QColor Drawn(const QBrush& own, const QWidget* view, QPalette::ColorRole role) {
    return own.style() == Qt::NoBrush ? view->palette().color(role) : own.color();
}

void ExpectItemsReadable(const QString& what, const QListWidget* list) {
    for (int row = 0; row < list->count(); ++row) {
        const QListWidgetItem* item = list->item(row);
        ExpectReadable(what + " line " + QString::number(row),
                       Drawn(item->foreground(), list, QPalette::Text),
                       Drawn(item->background(), list, QPalette::Base));
    }
}

void ExpectItemsReadable(const QString& what, const QTableWidget* table) {
    for (int row = 0; row < table->rowCount(); ++row)
        for (int column = 0; column < table->columnCount(); ++column)
            if (const QTableWidgetItem* item = table->item(row, column))
                ExpectReadable(what + QStringLiteral(" cell %1,%2").arg(row).arg(column),
                               Drawn(item->foreground(), table, QPalette::Text),
                               Drawn(item->background(), table, QPalette::Base));
}

// Every enabled text widget the window shows (disabled text need not stand
// out); returns how many labels it found, so that a test knows it looked.
int ExpectWindowReadable(QWidget* window) {
    int labels = 0;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window) || !widget->isEnabled()) continue;
        const QString what = NameOf(widget);
        if (const auto* label = qobject_cast<QLabel*>(widget)) {
            if (label->text().isEmpty()) continue;
            ++labels;
            ExpectRolesReadable(what, label);
            if (label->text().contains(QStringLiteral("<a ")))
                ExpectReadable(what + " link", label->palette().color(QPalette::Link),
                               label->palette().color(label->backgroundRole()));
        } else if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QStatusBar*>(widget) ||
                   qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget)) {
            ExpectRolesReadable(what, widget);
        } else if (const auto* list = qobject_cast<QListWidget*>(widget)) {
            ExpectItemsReadable(what, list);
        } else if (const auto* table = qobject_cast<QTableWidget*>(widget)) {
            ExpectItemsReadable(what, table);
        }
    }
    return labels;
}

// The desktop's palette is the application's before any test changes it.
std::vector<Palettes> BothOrders() {
    const QPalette light = QApplication::palette();
    return {{"light, then dark", light, DarkPalette()}, {"dark, then light", DarkPalette(), light}};
}

// --- Kelvane ---------------------------------------------------------------

class KelvanePalette : public KelvaneFixture {
protected:
    // Starts as the program does, with another program holding the rig
    // port, and opens each window in turn as the operator does, in a state
    // that shows its emphases; `check` looks at it before it closes.
    void OpenEach(const QPalette& palette, const std::function<void(std::string_view, QWidget*)>& check) {
        SwitchPalette(palette);
        usbsim::reset();
        synth = usbsim::plugSynthesizer();
        QTcpServer taken;
        ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
        state.rigControlPort = taken.serverPort();
        CreateWindows();
        views = std::make_unique<KelvaneViews>(*windows);
        remote = std::make_unique<RemoteControl>(*windows);
        windows->Main().onlinePollTimer.fire();
        for (const KelvaneWindow& w : kelvaneWindows) {
            SCOPED_TRACE(w.window);
            QWidget* window = OpenWindow(w, *views);
            ShowEmphases(w.window, window);
            check(w.window, window);
            if (w.item) window->close();
        }
        remote.reset();
        views.reset();
        windows.reset();
    }
    void TearDown() override {
        remote.reset();
        views.reset();
        KelvaneFixture::TearDown();
    }

    // The rig port in use in the main window, a wrong startup frequency
    // and a bad number in the setup dialog, a listing in the flasher.
    void ShowEmphases(std::string_view name, QWidget* window) {
        if (name == "main window") {
            EXPECT_NE(windows->Main().rigControlLabel.caption().find("in use"), std::string::npos);
        } else if (name == "setup dialog") {
            SetupDialog& setup = windows->Of<SetupDialog>();
            setup.factoryStartupField.edited("10");
            setup.startupMemoryCheckBox.click();
            setup.calibrateButton.click();
            EXPECT_FALSE(setup.wrongStartupLabel.caption().empty());
            setup.offsetField.setText("");
            setup.offsetField.typeKey('-');
            EXPECT_EQ(setup.statusBar.text(), "Enter the frequency offset as a number!");
        } else if (name == "self-flasher") {
            QTest::mouseClick(window->findChild<QPushButton*>("dumpButton"), Qt::LeftButton);
            EXPECT_GT(window->findChild<QListWidget*>("listing")->count(), 0);
        }
    }

    std::unique_ptr<KelvaneViews> views;
    std::unique_ptr<RemoteControl> remote;
    PaletteRestorer restore;
};

TEST_F(KelvanePalette, EveryTextReadsUnderALightAndADarkPalette) {
    for (const Palettes& p : BothOrders()) {
        SCOPED_TRACE(p.name);
        OpenEach(p.opened, [&](std::string_view, QWidget* window) {
            EXPECT_GT(ExpectWindowReadable(window), 0);
            SwitchPalette(p.switched);
            EXPECT_GT(ExpectWindowReadable(window), 0);
            SwitchPalette(p.opened);
        });
    }
}

// The emphases keep the hues they were drawn in on a light background: the
// heading navy, "port in use" dark red, the listing blue, errors red.
TEST_F(KelvanePalette, TheEmphasesKeepTheirHues) {
    const struct {
        std::string_view window;
        const char* widget;
        QPalette::ColorRole role;
        int hue;
    } emphases[] = {{"About box", "titleLabel", QPalette::WindowText, 240},
                    {"main window", "rigControlLabel", QPalette::WindowText, 0},
                    {"setup dialog", "wrongStartupLabel", QPalette::WindowText, 0},
                    {"setup dialog", "startupNearLabel", QPalette::WindowText, 0},
                    {"self-flasher", "listing", QPalette::Text, 240}};
    for (const QPalette& palette : {QApplication::palette(), DarkPalette()}) {
        std::vector<std::string> found;
        OpenEach(palette, [&](std::string_view name, QWidget* window) {
            for (const auto& e : emphases) {
                if (e.window != name) continue;
                const auto* widget = window->findChild<QWidget*>(e.widget);
                ASSERT_NE(widget, nullptr) << e.widget;
                found.push_back(e.widget);
                const QColor plain = window->palette().color(e.role);
                const QColor shown = widget->palette().color(e.role);
                EXPECT_NE(shown, plain) << e.widget;
                EXPECT_EQ(shown.hslHue(), e.hue) << e.widget << " " << shown.name().toStdString();
            }
            if (const auto* build = window->findChild<QLabel*>("buildLabel")) {
                EXPECT_EQ(build->palette().color(QPalette::WindowText),
                          window->palette().color(QPalette::WindowText))
                    << "plain text is the palette's own";
            }
        });
        EXPECT_EQ(found.size(), std::size(emphases));
    }
}

// --- Moravel ---------------------------------------------------------------

TEST(MoravelPalette, EveryTextReadsUnderALightAndADarkPalette) {
    const PaletteRestorer restore;
    for (const Palettes& p : BothOrders()) {
        SCOPED_TRACE(p.name);
        SwitchPalette(p.opened);
        usbsim::reset();
        usbsim::plugSynthesizer();
        FakePlatform platform;
        ui::Dispatcher dispatcher{platform, "Moravel"};
        TestConsole console(dispatcher);
        console.OnCreate();
        TestConsoleView view(console);
        console.window.show();
        QTest::mouseClick(view.window()->findChild<QPushButton*>("busReportButton"),
                          Qt::LeftButton);
        EXPECT_GT(view.window()->findChild<QListWidget*>("report")->count(), 0);
        for (const QPalette& palette : {p.opened, p.switched}) {
            SwitchPalette(palette);
            EXPECT_GT(ExpectWindowReadable(view.window()), 0);
        }
        view.window()->close();
    }
}

}  // namespace
