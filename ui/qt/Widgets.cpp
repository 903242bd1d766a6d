#include "ui/qt/Widgets.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QSet>
#include <QStatusBar>
#include <QStyle>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace ui::qt {

WheelLineEdit::WheelLineEdit(QWidget* parent) : QLineEdit(parent) {
    // Moves without a pressed button are reported too.
    setMouseTracking(true);
}

void WheelLineEdit::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    if (delta > 0) emit wheelUp();
    if (delta < 0) emit wheelDown();
    event->accept();
}

void WheelLineEdit::keyPressEvent(QKeyEvent* event) {
    // Only the bare keys (the keypad's too): with a modifier they stay the
    // line edit's, which selects or moves with them.
    const bool bare = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (bare && event->key() == Qt::Key_Up) {
        emit wheelUp();
        event->accept();
        return;
    }
    if (bare && event->key() == Qt::Key_Down) {
        emit wheelDown();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void WheelLineEdit::mouseMoveEvent(QMouseEvent* event) {
    emit mouseMoved();
    QLineEdit::mouseMoveEvent(event);
}

CircleShape::CircleShape(QWidget* parent) : QWidget(parent) {}

void CircleShape::setBrush(const QColor& brush) {
    brush_ = brush;
    update();
}

void CircleShape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(brush_);
    const int side = qMin(width(), height()) - 1;
    painter.drawEllipse(QRectF(0.5, 0.5, side, side));
}

namespace {

WindowPlaces* windowPlaces = nullptr;

// A property of a row kept in sight.
constexpr const char* InSightProperty = "keptInSight";

ui::Rect ToRect(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// How far a window's frame reaches past its client area, as far as the
// window system knows: some know nothing before the window was framed.
QMargins FrameMarginsOf(const QWidget* window) {
    return window && window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
}

// The attached screen a remembered place goes on.
const QScreen* ScreenOfPlace(const ui::WindowPlace& place) {
    const QList<QScreen*> attached = QGuiApplication::screens();
    std::vector<ui::Screen> screens;
    for (const QScreen* screen : attached)
        screens.push_back({screen->name().toStdString(), ToRect(screen->availableGeometry())});
    return attached.at(static_cast<qsizetype>(ui::ScreenOfPlace(place, screens)));
}

}  // namespace

void UseWindowPlaces(WindowPlaces* places) { windowPlaces = places; }

void RememberOpenWindows() {
    for (const QWidget* window : QApplication::topLevelWidgets())
        if (const auto* form = qobject_cast<const FormWidget*>(window); form && form->isVisible())
            form->rememberPlace();
}

void KeepInSight(QWidget* row) { row->setProperty(InSightProperty, true); }

FormWidget::FormWidget(QWidget* parent) : QWidget(parent, Qt::Window) {}

FormWidget::~FormWidget() {
    // A window still open when the program ends stays where it is next time.
    if (isVisible()) rememberPlace();
}

void FormWidget::setAnchor(const QWidget* anchor) {
    anchor_ = anchor;
    // A window may show before its view is complete (a view created as its
    // window opens): it fits again as it now is.
    if (isVisible()) fitOnScreen();
}

void FormWidget::setPlaceName(std::string name) {
    placeName_ = std::move(name);
    // Named once shown, as a window's view may be: it goes where that name
    // was left.
    if (isVisible()) fitOnScreen();
}

void FormWidget::setVisible(bool visible) {
    if (visible && !isVisible()) fitOnScreen();
    QWidget::setVisible(visible);
}

void FormWidget::closeEvent(QCloseEvent* event) {
    if (closeRequested && !closeRequested()) {
        event->ignore();
        return;
    }
    event->accept();
}

void FormWidget::hideEvent(QHideEvent* event) {
    rememberPlace();
    QWidget::hideEvent(event);
}

bool FormWidget::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) emit activated();
    // A window manager tells its frame once it framed the window, which
    // then moves: the window fits again with it.
    if (event->type() == QEvent::Move && isVisible() && !isMaximized() && !isFullScreen()) {
        const QMargins known = FrameMarginsOf(this);
        if (!known.isNull() && known != fittedFrame_) fitOnScreen();
    }
    return QWidget::event(event);
}

void FormWidget::rememberPlace() const {
    if (!windowPlaces || !placed_) return;
    windowPlaces->Remember(placeName_, {.x = pos().x(),
                                        .y = pos().y(),
                                        .width = width(),
                                        .height = height(),
                                        .screen = screen()->name().toStdString()});
}

namespace {

// A row of the window's actions: kept in sight, or of buttons only.
bool IsActionRow(QLayoutItem* item) {
    if (const QWidget* widget = item->widget()) return widget->property(InSightProperty).toBool();
    const QLayout* row = item->layout();
    if (!row) return false;
    bool buttons = false;
    for (int i = 0; i < row->count(); ++i) {
        QLayoutItem* inRow = row->itemAt(i);
        if (inRow->spacerItem()) continue;
        if (!qobject_cast<const QAbstractButton*>(inRow->widget())) return false;
        buttons = true;
    }
    return buttons;
}

// What stays out of a window's scrolling content: its status bars, and its
// action rows where they fit the room's width and leave a quarter of its
// height to the content; the others scroll with it.
QSet<QLayoutItem*> ItemsInSight(QBoxLayout* column, QSize room) {
    QSet<QLayoutItem*> kept;
    int height = 0;
    for (int i = 0; i < column->count(); ++i)
        if (qobject_cast<QStatusBar*>(column->itemAt(i)->widget())) {
            kept.insert(column->itemAt(i));
            height += column->itemAt(i)->minimumSize().height();
        }
    for (int i = 0; i < column->count(); ++i) {
        QLayoutItem* item = column->itemAt(i);
        const QSize least = item->minimumSize();
        if (IsActionRow(item) && least.width() <= room.width() &&
            4 * (height + least.height()) <= 3 * room.height()) {
            kept.insert(item);
            height += least.height();
        }
    }
    return kept;
}

// Moves the items of a window's column, all but those that stay in sight,
// into the content's own column, and returns where the first stood. The
// window is hidden, so a widget given a new parent shows with it as before.
int MoveColumn(QBoxLayout* column, QWidget* content, QSize room) {
    const QSet<QLayoutItem*> inSight = ItemsInSight(column, room);
    auto* moved = new QBoxLayout(column->direction(), content);
    moved->setContentsMargins(column->contentsMargins());
    moved->setSpacing(column->spacing());
    int first = -1;
    for (int i = 0; i < column->count();) {
        QLayoutItem* item = column->itemAt(i);
        if (inSight.contains(item)) {
            ++i;
            continue;
        }
        if (first < 0) first = i;
        const int stretch = column->stretch(i);
        column->takeAt(i);
        if (QWidget* widget = item->widget()) {
            widget->setParent(content);
            moved->addWidget(widget, stretch, item->alignment());
            delete item;
        } else if (QLayout* inner = item->layout()) {
            inner->setParent(nullptr);
            moved->addLayout(inner, stretch);
        } else {
            moved->addItem(item);
            moved->setStretch(moved->count() - 1, stretch);
        }
    }
    return std::max(first, 0);
}

// Moves a window's content, its column but the menu bar and what stays in
// sight or its placed widgets, into a scroll area in the content's place.
// The window may then get smaller than its content.
void ScrollContent(QWidget* window, QSize room) {
    auto* content = new QWidget;
    auto* column = qobject_cast<QBoxLayout*>(window->layout());
    if (!column) {
        // Placed widgets; a status bar among them goes to the window's foot.
        column = ColumnLayout(window);
        QSize placed = window->minimumSize();
        for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->isWindow()) continue;
            if (qobject_cast<QStatusBar*>(child)) {
                column->addWidget(child);
                placed.rheight() -= child->height();
            } else {
                child->setParent(content);
            }
        }
        content->setMinimumSize(placed);
        window->setMinimumSize(0, 0);
    }
    const int at = MoveColumn(column, content, room);
    auto* area = new QScrollArea(window);
    area->setFrameShape(QFrame::NoFrame);
    // Tab goes to the controls, and the area scrolls to the one it reaches.
    area->setFocusPolicy(Qt::NoFocus);
    area->setWidgetResizable(true);
    area->setWidget(content);
    column->insertWidget(at, area, 1);
}

}  // namespace

QMargins FormWidget::knownOrAssumedFrame() const {
    if (windowFlags() & Qt::FramelessWindowHint) return {};
    // Where the window's own frame is not known yet, its anchor's is alike.
    for (const QWidget* framed : {static_cast<const QWidget*>(this), anchor_.data()})
        if (const QMargins known = FrameMarginsOf(framed); !known.isNull()) return known;
    // Else a desktop's: a title bar about two lines of its font high, thin
    // borders.
    const int border = 4;
    return {border, 2 * fontMetrics().height(), border, border};
}

void FormWidget::fitOnScreen() {
    create();
    if (placeName_.empty()) placeName_ = windowTitle().toStdString();
    const std::optional<ui::WindowPlace> left =
        windowPlaces ? windowPlaces->PlaceOf(placeName_) : std::nullopt;
    const QWidget* anchor = anchor_.data();
    const QScreen* on = left ? ScreenOfPlace(*left) : (anchor ? anchor->screen() : screen());
    const QRect room = on->availableGeometry();
    const QMargins frame = knownOrAssumedFrame();
    if (left) resize(left->width, left->height);
    resize(sizeWithin(room.size().shrunkBy(frame)));
    ui::PlacementRequest request{
        .room = ToRect(room),
        .frame = {frame.left(), frame.top(), frame.right(), frame.bottom()},
        .clientWidth = width(),
        .clientHeight = height(),
    };
    if (left)
        request.at = ui::Point{left->x, left->y};
    else if (anchor)
        request.anchor = ToRect(anchor->frameGeometry());
    else if (placed_)
        request.at = ui::Point{pos().x(), pos().y()};
    const ui::Placement placement = ui::PlaceWindow(request);
    fittedFrame_ = frame;
    placed_ = true;
    move(placement.frame.x, placement.frame.y);
}

QSize FormWidget::sizeWithin(QSize room) {
    ensurePolished();
    if (layout()) layout()->activate();
    const auto fits = [&room](QSize size) {
        return size.width() <= room.width() && size.height() <= room.height();
    };
    QSize size = this->size().expandedTo(minimumSize());
    if (fits(size)) return size;
    // A window that can shrink to the room shrinks.
    if (fits(minimumSize())) return size.boundedTo(room);
    if (!scrolls_) {
        ScrollContent(this, room);
        layout()->activate();
        scrolls_ = true;
    }
    // A scroll bar one way takes room the other way.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    if (size.height() > room.height()) size.rwidth() += bar;
    if (size.width() > room.width()) size.rheight() += bar;
    return size.boundedTo(room);
}

namespace {

constexpr double DesignFontPixels = 12;

double DesignScale() {
    return std::max(1.0, QFontInfo(QApplication::font()).pixelSize() / DesignFontPixels);
}

}  // namespace

int Scaled(int designPixels) {
    return static_cast<int>(std::lround(designPixels * DesignScale()));
}

void Place(QWidget* widget, QRect design) {
    // Both edges are scaled, so that widgets side by side in the drawing
    // stay side by side, without gaps or overlaps from rounding.
    const int left = Scaled(design.left());
    const int top = Scaled(design.top());
    widget->setGeometry(left, top, Scaled(design.left() + design.width()) - left,
                        Scaled(design.top() + design.height()) - top);
}

void KeepChildrenInside(QWidget* area, int designMargin) {
    QRect extent;
    for (const QWidget* child : area->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->isWindow()) extent = extent.united(child->geometry());
    const int margin = Scaled(designMargin);
    area->setMinimumSize(extent.right() + 1 + margin, extent.bottom() + 1 + margin);
}

void UseBoldFont(QWidget* widget, int designPixels) {
    QFont font = widget->font();
    font.setBold(true);
    font.setPixelSize(Scaled(designPixels));
    widget->setFont(font);
}

namespace {

// What a listing shows: addresses and bytes in hex, separated by spaces.
bool HasOneAdvanceForListings(const QFont& font) {
    const QFontMetrics metrics(font);
    const QString shown = QStringLiteral("0123456789ABCDEF ");
    const int advance = metrics.horizontalAdvance(shown.front());
    return std::all_of(shown.begin(), shown.end(),
                       [&](QChar c) { return metrics.horizontalAdvance(c) == advance; });
}

}  // namespace

QFont FixedPitchFont(const QFont& preferred) {
    // Some monospace fonts do not declare themselves fixed-pitch, and some
    // that do are not: the advances decide.
    if (HasOneAdvanceForListings(preferred)) return preferred;
    for (const QString& family : QFontDatabase::families()) {
        QFont candidate = preferred;
        candidate.setFamilies({family});
        if (HasOneAdvanceForListings(candidate)) return candidate;
    }
    return preferred;
}

QFont FixedPitchFont() {
    return FixedPitchFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

void UseFixedFont(QWidget* widget, int designPixels) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(Scaled(designPixels));
    widget->setFont(FixedPitchFont(font));
}

QVBoxLayout* ColumnLayout(QWidget* window) {
    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

void RemoveMinimizeAndMaximizeBoxes(QWidget* window) {
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
}

namespace {

// A drop-down list as assistive tools see it: named by its accessible name,
// valued by its current item; its one child is the list it drops down.
class NamedComboBox : public QAccessibleWidget {
public:
    explicit NamedComboBox(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {
        addControllingSignal(QStringLiteral("currentIndexChanged(int)"));
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value || (t == QAccessible::Name && box()->accessibleName().isEmpty()))
            return box()->currentText();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = box()->view()->isVisible();
        return s;
    }

    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && child->object() == box()->view() ? 0 : -1;
    }

    QStringList actionNames() const override {
        return {showMenuAction(), pressAction()};
    }
    void doAction(const QString& action) override {
        if (action != showMenuAction() && action != pressAction()) return;
        if (box()->view()->isVisible())
            box()->hidePopup();
        else
            box()->showPopup();
    }

private:
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* NamedComboBoxes(const QString& className, QObject* object) {
    if (className != QLatin1String("QComboBox") || !object->isWidgetType()) return nullptr;
    return new NamedComboBox(static_cast<QComboBox*>(object));
}

}  // namespace

void UseAccessibleNameOfComboBoxes() {
    static const bool installed = [] {
        QAccessible::installFactory(NamedComboBoxes);
        return true;
    }();
    (void)installed;
}

}  // namespace ui::qt
