// Where the windows of both programs open: wholly on the screen of the main
// window, beside it where there is room, or where they were left with the
// same settings file; a window larger than its screen at the size of the
// screen, its content scrolling and its status bar and action buttons in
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
#include <QPushButton>
#include <QVBoxLayout>
#include <vector>

#include "support/EveryWindow.h"
#include "support/FakePlatform.h"
#include "support/KelvaneGuiFixture.h"
#include "support/TempDir.h"
#include "testconsole/TestConsoleView.h"
#include "ui/WindowPlaces.h"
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

// The smallest work area a window's action buttons stay in sight on: a
// 1366x768 screen at scale 2.
constexpr QSize SmallestRoomForActions(683, 384);

// Each button lies wholly in sight, none in a scrolling part.
void ExpectButtonsInSight(QWidget* window) {
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (!button->isVisible()) continue;
        SCOPED_TRACE(NameOf(button).toStdString());
        EXPECT_EQ(ScrollAreaAround(button), nullptr);
        EXPECT_EQ(button->visibleRegion().boundingRect(), button->rect());
        EXPECT_TRUE(
            window->rect().contains(QRect(button->mapTo(window, QPoint()), button->size())));
    }
}

TEST_F(KelvanePlacement, EveryWindowsActionButtonsStayInSight) {
    const QSize room = Room(MainWidget()).size();
    if (room.width() < SmallestRoomForActions.width() ||
        room.height() < SmallestRoomForActions.height())
        GTEST_SKIP() << "a work area smaller than a 1366x768 screen's at scale 2";
    for (const KelvaneWindow& w : kelvaneWindows) {
        SCOPED_TRACE(w.window);
        QWidget* window = OpenWindow(w, *views);
        QCoreApplication::processEvents();
        ExpectFitted(window);
        ExpectButtonsInSight(window);
        if (w.item) window->close();
    }
}

// Kelvane started on a settings file with its window places, as the program
// does.
class KelvaneWindowPlaces : public KelvanePlacement {
protected:
    void SetUp() override {
        KelvanePlacement::SetUp();
        StartAgain(settingsPath);
    }
    void TearDown() override {
        views.reset();
        ui::qt::UseWindowPlaces(nullptr);
        places.reset();
        KelvanePlacement::TearDown();
    }

    // Ends this run's windows, those still open staying where they are, and
    // starts them again on a settings file.
    void StartAgain(const std::string& settings) {
        views.reset();
        settingsPath = settings;
        CreateWindows();
        places = std::make_unique<ui::WindowPlaces>(ui::WindowPlacesPath(settingsPath));
        ui::qt::UseWindowPlaces(places.get());
        views = std::make_unique<KelvaneViews>(*windows);
        // As Kelvane names it: its title names the synthesizer it drives.
        qobject_cast<ui::qt::FormWidget*>(MainWidget())->setPlaceName("main window");
    }

    // Each window's frame position and size as it opens; the secondary ones
    // closed again.
    std::vector<QRect> OpenEach() {
        std::vector<QRect> places;
        for (const KelvaneWindow& w : kelvaneWindows) {
            QWidget* window = OpenWindow(w, *views);
            places.emplace_back(window->pos(), window->size());
            if (w.item) window->close();
        }
        return places;
    }

    enum class Then { CloseSecondaries, LeaveOpen };

    // Moves and resizes every window to a place of its own in the room;
    // returns where each was left.
    std::vector<QRect> MoveEach(Then then = Then::CloseSecondaries) {
        std::vector<QRect> left;
        int step = 0;
        for (const KelvaneWindow& w : kelvaneWindows) {
            QWidget* window = OpenWindow(w, *views);
            const QRect room = Room(window);
            window->resize((window->size() - QSize(12, 8)).expandedTo(window->minimumSize()));
            step += 17;
            const QSize frame = window->frameGeometry().size();
            window->move(room.left() + std::min(step, room.width() - frame.width()),
                         room.top() + std::min(step, room.height() - frame.height()));
            left.emplace_back(window->pos(), window->size());
            if (w.item && then == Then::CloseSecondaries) window->close();
        }
        return left;
    }

    std::unique_ptr<ui::WindowPlaces> places;
};

TEST_F(KelvaneWindowPlaces, WindowsOpenWhereTheyWereLeftWithTheSameSettingsFile) {
    const std::vector<QRect> fresh = OpenEach();
    const std::vector<QRect> left = MoveEach();
    for (std::size_t i = 0; i < left.size(); ++i) EXPECT_NE(left[i], fresh[i]) << i;
    StartAgain(settingsPath);
    EXPECT_EQ(OpenEach(), left);

    const std::string first = settingsPath;
    StartAgain(dir.file("portable.ini"));
    EXPECT_EQ(OpenEach(), fresh);
    StartAgain(first);
    EXPECT_EQ(OpenEach(), left);
}

// A stop signal ends the program without closing a window.
TEST_F(KelvaneWindowPlaces, AnEndThatClosesNoWindowKeepsWhereEachIs) {
    const std::vector<QRect> left = MoveEach(Then::LeaveOpen);
    std::vector<QWidget*> open;
    for (const KelvaneWindow& w : kelvaneWindows) open.push_back(w.view(*views));
    EXPECT_EQ(ui::WindowPlaces(ui::WindowPlacesPath(settingsPath))
                  .PlaceOf(qobject_cast<ui::qt::FormWidget*>(open.back())->placeName()),
              std::nullopt);
    ui::qt::RememberOpenWindows();
    const ui::WindowPlaces written(ui::WindowPlacesPath(settingsPath));
    for (std::size_t i = 0; i < open.size(); ++i) {
        SCOPED_TRACE(kelvaneWindows[i].window);
        const std::optional<ui::WindowPlace> place =
            written.PlaceOf(qobject_cast<ui::qt::FormWidget*>(open[i])->placeName());
        ASSERT_TRUE(place);
        EXPECT_EQ(QRect(place->x, place->y, place->width, place->height), left[i]);
        EXPECT_EQ(place->screen, open[i]->screen()->name().toStdString());
    }
}

TEST_F(KelvaneWindowPlaces, AWindowLeftOnNoScreenOpensOnOne) {
    const QRect room = Room(MainWidget());
    for (const KelvaneWindow& w : kelvaneWindows) {
        QWidget* window = OpenWindow(w, *views);
        window->resize(room.size() * 2);
        window->move(room.right() + 3000, room.bottom() + 2000);
        if (w.item) window->close();
    }
    StartAgain(settingsPath);
    for (const KelvaneWindow& w : kelvaneWindows) {
        SCOPED_TRACE(w.window);
        QWidget* window = OpenWindow(w, *views);
        ExpectFitted(window);
        if (w.item) window->close();
    }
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

// A window known by its place name, whatever its title.
TEST(AnyWindow, OneNamedForItsPlaceOpensWhereThatNameWasLeft) {
    TempDir dir;
    ui::WindowPlaces places(dir.file("places.txt"));
    ui::qt::UseWindowPlaces(&places);
    QRect left;
    {
        ui::qt::FormWidget window;
        window.setWindowTitle(QStringLiteral("Kelvane 2 \u2013 one synthesizer"));
        window.setPlaceName("main window");
        window.resize(200, 120);
        window.show();
        window.move(Room(&window).topLeft() + QPoint(31, 23));
        window.resize(220, 130);
        left = QRect(window.pos(), window.size());
    }
    ui::qt::FormWidget again;
    again.setWindowTitle(QStringLiteral("Kelvane 2 \u2013 another synthesizer"));
    again.resize(200, 120);
    again.show();
    EXPECT_NE(QRect(again.pos(), again.size()), left);
    again.setPlaceName("main window");
    EXPECT_EQ(QRect(again.pos(), again.size()), left);
    ui::qt::UseWindowPlaces(nullptr);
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
