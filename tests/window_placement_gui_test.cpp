// Where the windows of both programs open: wholly on the screen of the main
// window, beside it where there is room; a window larger than its screen
// at the size of the screen, its content scrolling and its status bar in
// sight. tests/CMakeLists.txt runs this program on screens of several
// sizes and scales.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QVBoxLayout>

#include "support/EveryWindow.h"
#include "support/FakePlatform.h"
#include "support/KelvaneGuiFixture.h"
#include "testconsole/TestConsoleView.h"
#include "ui/qt/Widgets.h"
#include "usbsim/UsbSim.h"

namespace {

QRect Room(const QWidget* window) { return window->screen()->availableGeometry(); }

QString RectText(const QRect& r) {
    return QStringLiteral("%1x%2 at %3,%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

::testing::AssertionResult LiesInside(const QWidget* window, const QRect& room) {
    if (room.contains(window->frameGeometry())) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "frame " << RectText(window->frameGeometry()).toStdString() << " outside room "
           << RectText(room).toStdString();
}

QScrollArea* ScrollAreaAround(const QWidget* widget) {
    for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up)) return area;
    return nullptr;
}

// The status bar lies in the window, shown, never scrolled out of sight.
void ExpectStatusBarInSight(QWidget* window) {
    for (QStatusBar* bar : window->findChildren<QStatusBar*>()) {
        SCOPED_TRACE(NameOf(bar).toStdString());
        EXPECT_TRUE(bar->isVisible());
        EXPECT_EQ(ScrollAreaAround(bar), nullptr);
        EXPECT_TRUE(window->rect().contains(QRect(bar->mapTo(window, QPoint()), bar->size())));
    }
}

// Every control can be reached: a window is never smaller than its content
// needs, unless the content scrolls, at the size it needs.
void ExpectContentReachable(QWidget* window) {
    // A scroll area shows or hides its bars a step after a resize: two
    // rounds of the events due let the layouts settle, without waiting.
    for (int round = 0; round < 2; ++round) QCoreApplication::processEvents();
    EXPECT_GE(window->width(), window->minimumWidth());
    EXPECT_GE(window->height(), window->minimumHeight());
    for (QScrollArea* area : window->findChildren<QScrollArea*>()) {
        const QWidget* content = area->widget();
        const QSize needed = content->minimumSizeHint().expandedTo(content->minimumSize());
        EXPECT_GE(content->width(), needed.width());
        EXPECT_GE(content->height(), needed.height());
        EXPECT_EQ(area->horizontalScrollBar()->maximum(),
                  std::max(0, content->width() - area->viewport()->width()));
        EXPECT_EQ(area->verticalScrollBar()->maximum(),
                  std::max(0, content->height() - area->viewport()->height()));
    }
}

// Beside the anchor, touching its frame or over it; apart only where no
// side of the room had space for the window.
void ExpectNear(const QWidget* window, const QWidget* anchor) {
    const QRect frame = window->frameGeometry();
    const QRect main = anchor->frameGeometry();
    EXPECT_TRUE(frame.adjusted(-1, -1, 1, 1).intersects(main))
        << RectText(frame).toStdString() << " far from " << RectText(main).toStdString();
    const QRect room = Room(anchor);
    const bool spaceBeside = std::max(main.left() - room.left(), room.right() - main.right()) >=
                                 frame.width() ||
                             std::max(main.top() - room.top(), room.bottom() - main.bottom()) >=
                                 frame.height();
    if (spaceBeside) {
        EXPECT_FALSE(frame.intersects(main))
            << RectText(frame).toStdString() << " over " << RectText(main).toStdString();
    }
}

void ExpectFitted(QWidget* window) {
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(LiesInside(window, Room(window)));
    ExpectStatusBarInSight(window);
    ExpectContentReachable(window);
}

// --- Kelvane ---------------------------------------------------------------

class KelvanePlacement : public KelvaneGuiFixture {
protected:
    QWidget* MainWidget() { return views->mainView().window(); }
};

TEST_F(KelvanePlacement, EveryWindowOpensOnTheMainWindowsScreenNearIt) {
    for (const KelvaneWindow& w : kelvaneWindows) {
        SCOPED_TRACE(w.window);
        QWidget* window = OpenWindow(w, *views);
        ExpectFitted(window);
        EXPECT_EQ(window->screen(), MainWidget()->screen());
        if (w.item) {
            ExpectNear(window, MainWidget());
            window->close();
        }
    }
}

TEST_F(KelvanePlacement, AWindowOpenedAgainFitsAgain) {
    QWidget* main = MainWidget();
    main->move(Room(main).topLeft());
    OpenWindow(kelvaneWindows[1], *views)->close();  // the About box
    const QRect room = Room(main);
    main->move(room.right() - main->frameGeometry().width() + 1,
               room.bottom() - main->frameGeometry().height() + 1);
    QWidget* about = OpenWindow(kelvaneWindows[1], *views);
    ExpectFitted(about);
    ExpectNear(about, main);
}

// Most runs never open most windows: their widgets are made at the first
// opening, and then shown.
TEST_F(KelvanePlacement, ASecondaryWindowsWidgetsAreMadeWhenItFirstOpens) {
    EXPECT_EQ(views->viewOf<SetupDialog>(), nullptr);
    EXPECT_EQ(views->viewOf<AboutBox>(), nullptr);
    EXPECT_EQ(views->viewOf<EepromEditor>(), nullptr);
    EXPECT_EQ(views->viewOf<SelfFlasher>(), nullptr);
    MainWidget()->findChild<QAction*>("generalSetupItem")->trigger();
    ASSERT_NE(views->viewOf<SetupDialog>(), nullptr);
    EXPECT_TRUE(views->viewOf<SetupDialog>()->window()->isVisible());
    EXPECT_EQ(views->viewOf<AboutBox>(), nullptr);
    SetupDialogView* made = views->viewOf<SetupDialog>();
    views->viewOf<SetupDialog>()->window()->close();
    MainWidget()->findChild<QAction*>("generalSetupItem")->trigger();
    EXPECT_EQ(views->viewOf<SetupDialog>(), made);
}

// --- Moravel ---------------------------------------------------------------

TEST(MoravelPlacement, TheWindowOpensWhollyOnItsScreen) {
    usbsim::reset();
    usbsim::plugSynthesizer();
    FakePlatform platform;
    ui::Dispatcher dispatcher{platform, "Moravel"};
    TestConsole console{dispatcher};
    console.OnCreate();
    TestConsoleView view(console);
    console.window.show();
    ExpectFitted(view.window());
    view.window()->close();
}

// --- any window ------------------------------------------------------------

// A window with a menu bar, a content area and a status bar, the content
// twice the room's size.
struct LargeWindow {
    explicit LargeWindow(const QRect& room) {
        QVBoxLayout* column = ui::qt::ColumnLayout(&window);
        auto* menus = new QMenuBar(&window);
        menus->addMenu(QStringLiteral("File"));
        column->setMenuBar(menus);
        content = new QLabel(QStringLiteral("content"), &window);
        content->setMinimumSize(room.size() * 2);
        column->addWidget(content, 1);
        status = new QStatusBar(&window);
        column->addWidget(status);
        window.resize(content->minimumSize());
    }
    ui::qt::FormWidget window;
    QLabel* content;
    QStatusBar* status;
};

TEST(AnyWindow, OneLargerThanItsScreenOpensAtTheScreensSizeAndScrolls) {
    ui::qt::FormWidget anchor;
    anchor.resize(200, 100);
    anchor.show();
    LargeWindow large(Room(&anchor));
    large.window.setAnchor(&anchor);
    large.window.show();
    ExpectFitted(&large.window);
    QScrollArea* area = ScrollAreaAround(large.content);
    ASSERT_NE(area, nullptr);
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
    EXPECT_GT(area->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(ScrollAreaAround(large.window.layout()->menuBar()), nullptr);
    EXPECT_GE(large.window.frameGeometry().height(), Room(&anchor).height() - 1);
}

TEST(AnyWindow, OneOfPlacedWidgetsLargerThanItsScreenScrollsThem) {
    ui::qt::FormWidget window;
    const QRect room = Room(&window);
    auto* far = new QLabel(QStringLiteral("far corner"), &window);
    far->setGeometry(room.width() * 2, room.height() * 2, 80, 20);
    ui::qt::KeepChildrenInside(&window, 4);
    window.resize(window.minimumSize());
    window.show();
    ExpectFitted(&window);
    ASSERT_NE(ScrollAreaAround(far), nullptr);
    EXPECT_TRUE(far->isVisible());
    EXPECT_EQ(far->geometry().topLeft(), QPoint(room.width() * 2, room.height() * 2));
}

TEST(AnyWindow, OneDrawnLargerThanItsScreenButAbleToShrinkShrinks) {
    ui::qt::FormWidget window;
    auto* label = new QLabel(QStringLiteral("small"), &window);
    ui::qt::ColumnLayout(&window)->addWidget(label);
    window.resize(Room(&window).size() * 2);
    window.show();
    ExpectFitted(&window);
    EXPECT_GE(window.frameGeometry().width(), Room(&window).width() - 1);
    EXPECT_EQ(ScrollAreaAround(label), nullptr);
}

TEST(AnyWindow, OneThatFitsKeepsItsSizeAndScrollsNothing) {
    ui::qt::FormWidget window;
    auto* label = new QLabel(QStringLiteral("small"), &window);
    ui::qt::ColumnLayout(&window)->addWidget(label);
    window.resize(120, 60);
    window.show();
    EXPECT_TRUE(LiesInside(&window, Room(&window)));
    EXPECT_EQ(window.size(), QSize(120, 60));
    EXPECT_EQ(ScrollAreaAround(label), nullptr);
}

}  // namespace
