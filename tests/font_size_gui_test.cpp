// Every window of both programs at the desktop's default font and at one
// half larger, on Qt's offscreen platform: nothing that shows text is
// clipped, the windows grow with the font, and none can be shrunk below
// what shows all its controls.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>
#include <QFontInfo>
#include <map>

#include "support/EveryWindow.h"
#include "support/FakePlatform.h"
#include "support/KelvaneGuiFixture.h"
#include "testconsole/TestConsoleView.h"
#include "usbsim/UsbSim.h"

namespace {

QString SizeText(QSize size) {
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// The room the style keeps around a caption or a text, taken from the style
// itself: a push button's size hint is its caption plus that room (but
// never less than the style's smallest button), a line edit's is seventeen
// x's plus its margins and frame.
int ButtonRoom(const QPushButton* button) {
    QPushButton probe(QString(24, QLatin1Char('M')));
    probe.setFont(button->font());
    return probe.sizeHint().width() - probe.fontMetrics().horizontalAdvance(probe.text());
}

int EditRoom(const QLineEdit* edit) {
    QLineEdit probe;
    probe.setFont(edit->font());
    probe.setFrame(edit->hasFrame());
    return probe.sizeHint().width() - 17 * probe.fontMetrics().horizontalAdvance(QLatin1Char('x'));
}

// The size a widget needs to show all its text, or an empty size when it
// shows none that could be cut.
QSize Needed(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        if (label->text().isEmpty()) return {};
        if (label->wordWrap()) return {1, label->heightForWidth(label->width())};
        return label->sizeHint();
    }
    if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
        const int caption =
            button->fontMetrics().size(Qt::TextShowMnemonic, button->text()).width();
        return {caption + ButtonRoom(button), button->sizeHint().height()};
    }
    if (qobject_cast<const QCheckBox*>(widget) || qobject_cast<const QToolButton*>(widget) ||
        qobject_cast<const QComboBox*>(widget))
        return widget->sizeHint();
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget))
        return {edit->fontMetrics().horizontalAdvance(edit->text()) + EditRoom(edit),
                edit->minimumSizeHint().height()};
    return {};
}

// A grid's cells and row labels, each against the room its column and row
// give it.
void FindClippedCells(const QTableWidget* grid, QStringList& clipped) {
    QStyleOptionViewItem option;
    option.initFrom(grid);
    option.font = grid->font();
    option.fontMetrics = grid->fontMetrics();
    const QHeaderView* labels = grid->verticalHeader();
    if (labels->sizeHint().width() > labels->width())
        clipped << QStringLiteral("%1 row labels: need %2, have %3")
                       .arg(NameOf(grid))
                       .arg(labels->sizeHint().width())
                       .arg(labels->width());
    for (int row = 0; row < grid->rowCount(); ++row)
        for (int column = 0; column < grid->columnCount(); ++column) {
            const QModelIndex index = grid->model()->index(row, column);
            const QSize need = grid->itemDelegateForIndex(index)->sizeHint(option, index);
            const QSize have(grid->columnWidth(column), grid->rowHeight(row));
            if (need.width() > have.width() || need.height() > have.height())
                clipped << QStringLiteral("%1 cell %2,%3 \"%4\": need %5, have %6")
                               .arg(NameOf(grid))
                               .arg(row)
                               .arg(column)
                               .arg(index.data().toString(), SizeText(need), SizeText(have));
        }
}

// The window's visible widgets that lack room for their text or reach
// past their parent's edge.
QStringList Clipped(QWidget* window) {
    QStringList clipped;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget->window() != window || !widget->isVisible()) continue;
        if (!widget->parentWidget()->rect().contains(widget->geometry()))
            clipped << QStringLiteral("%1 reaches past its parent: %2 at %3,%4 in %5")
                           .arg(NameOf(widget), SizeText(widget->size()))
                           .arg(widget->x())
                           .arg(widget->y())
                           .arg(SizeText(widget->parentWidget()->size()));
        if (const auto* grid = qobject_cast<const QTableWidget*>(widget))
            FindClippedCells(grid, clipped);
        const QSize need = Needed(widget);
        if (need.isEmpty()) continue;
        if (need.width() > widget->width() || need.height() > widget->height())
            clipped << QStringLiteral("%1: needs %2, has %3")
                           .arg(NameOf(widget), SizeText(need), SizeText(widget->size()));
    }
    return clipped;
}

// As the window opens, and then shrunk as far as it lets the operator.
void ExpectNothingClipped(QWidget* window) {
    ASSERT_TRUE(window->isVisible());
    QCoreApplication::processEvents();  // lays the window out, without waiting
    const QSize opened = window->size();
    const QStringList asOpened = Clipped(window);
    EXPECT_TRUE(asOpened.isEmpty()) << "as opened, " << SizeText(opened).toStdString() << ":\n"
                                    << asOpened.join('\n').toStdString();
    window->resize(1, 1);
    QCoreApplication::processEvents();
    const QStringList shrunk = Clipped(window);
    EXPECT_TRUE(shrunk.isEmpty()) << "shrunk to " << SizeText(window->size()).toStdString()
                                  << ":\n" << shrunk.join('\n').toStdString();
    window->resize(opened);
}

constexpr double DefaultFont = 1.0;
constexpr double LargerFont = 1.5;

// A window as it opened: its size, and the font height of each named widget.
struct Opened {
    QSize size;
    std::map<QString, int> fontPixels;
};

Opened Measure(QWidget* window) {
    Opened opened{window->size(), {}};
    for (QWidget* widget : window->findChildren<QWidget*>())
        if (widget->window() == window && !widget->objectName().isEmpty())
            opened.fontPixels[widget->objectName()] = QFontInfo(widget->font()).pixelSize();
    return opened;
}

// With the larger font the window and every font in it, the ones its
// drawing sets (the frequency's, the listings') included, grow by as much.
void ExpectGrown(const Opened& normal, const Opened& larger) {
    constexpr double AtLeast = LargerFont - 0.1;
    EXPECT_GE(larger.size.width(), normal.size.width() * AtLeast);
    EXPECT_GE(larger.size.height(), normal.size.height() * AtLeast);
    for (const auto& [name, pixels] : normal.fontPixels) {
        ASSERT_EQ(larger.fontPixels.count(name), 1u) << name.toStdString();
        EXPECT_GE(larger.fontPixels.at(name), pixels * AtLeast) << name.toStdString();
    }
}

// --- Kelvane ---------------------------------------------------------------

class KelvaneAtFont : public KelvaneGuiFixture {
protected:
    // The windows as they open at a font, by the table's order.
    std::vector<Opened> OpenEach(double factor) {
        DesktopFont font(factor);
        usbsim::reset();
        usbsim::plugSynthesizer();
        CreateWindows();
        views = std::make_unique<KelvaneViews>(*windows);
        std::vector<Opened> opened;
        for (const KelvaneWindow& w : kelvaneWindows) {
            SCOPED_TRACE(w.window);
            QWidget* window = OpenWindow(w, *views);
            opened.push_back(Measure(window));
            ExpectNothingClipped(window);
            if (w.item) window->close();
        }
        views.reset();
        windows.reset();
        return opened;
    }
};

TEST_F(KelvaneAtFont, NothingIsClippedAndTheWindowsGrowWithTheFont) {
    views.reset();  // each font gets windows of its own
    windows.reset();
    std::vector<Opened> normal, larger;
    {
        SCOPED_TRACE("default font");
        normal = OpenEach(DefaultFont);
    }
    {
        SCOPED_TRACE("font one half larger");
        larger = OpenEach(LargerFont);
    }
    for (std::size_t i = 0; i < std::size(kelvaneWindows); ++i) {
        SCOPED_TRACE(kelvaneWindows[i].window);
        ExpectGrown(normal[i], larger[i]);
    }
}

// --- Moravel ---------------------------------------------------------------

class MoravelAtFont : public ::testing::Test {
protected:
    Opened Open(double factor) {
        DesktopFont font(factor);
        usbsim::reset();
        usbsim::plugSynthesizer();
        TestConsole console(dispatcher);
        console.OnCreate();
        TestConsoleView view(console);
        console.window.show();
        const Opened opened = Measure(view.window());
        ExpectNothingClipped(view.window());
        view.window()->close();
        return opened;
    }
    void TearDown() override { ExpectTidyWire(); }

    FakePlatform platform;
    ui::Dispatcher dispatcher{platform, "Moravel"};
};

TEST_F(MoravelAtFont, NothingIsClippedAndTheWindowGrowsWithTheFont) {
    Opened normal, larger;
    {
        SCOPED_TRACE("default font");
        normal = Open(DefaultFont);
    }
    {
        SCOPED_TRACE("font one half larger");
        larger = Open(LargerFont);
    }
    ExpectGrown(normal, larger);
}

}  // namespace
