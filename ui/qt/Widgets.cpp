#include "ui/qt/Widgets.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <cmath>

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

FormWidget::FormWidget(QWidget* parent) : QWidget(parent, Qt::Window) {}

void FormWidget::setAnchor(const QWidget* anchor) {
    anchor_ = anchor;
    // A window may show before its view is complete (a view created as its
    // window opens): it fits again as it now is.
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

bool FormWidget::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) emit activated();
    return QWidget::event(event);
}

namespace {

// How far a window's frame reaches past its client area, as far as the
// window system knows: some know nothing before the window first showed.
QMargins FrameMargins(const QWidget* window) {
    return window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
}

// The start of a length placed at `start`, moved as little as it takes to
// lie in the room's span, or at the span's start when it is longer.
int Clamped(int start, int length, int roomStart, int roomLength) {
    return std::max(roomStart, std::min(start, roomStart + roomLength - length));
}

// A window's frame beside the anchor's where the room has space for it
// (right, left, below, above; slid along that edge into the room), else
// over the anchor; always inside the room.
QRect BesideOrOver(QSize size, const QRect& anchor, const QRect& room) {
    const int alongX = Clamped(anchor.left(), size.width(), room.left(), room.width());
    const int alongY = Clamped(anchor.top(), size.height(), room.top(), room.height());
    const QRect beside[] = {
        {QPoint(anchor.right() + 1, alongY), size},
        {QPoint(anchor.left() - size.width(), alongY), size},
        {QPoint(alongX, anchor.bottom() + 1), size},
        {QPoint(alongX, anchor.top() - size.height()), size},
    };
    for (const QRect& place : beside)
        if (room.contains(place)) return place;
    return {QPoint(alongX, alongY), size};
}

// Moves the items of a window's column, all but its status bars, into the
// content's own column, and returns where the first stood. The window is
// hidden, so a widget given a new parent shows with it as before.
int MoveColumn(QBoxLayout* column, QWidget* content) {
    auto* moved = new QBoxLayout(column->direction(), content);
    moved->setContentsMargins(column->contentsMargins());
    moved->setSpacing(column->spacing());
    int first = -1;
    for (int i = 0; i < column->count();) {
        QLayoutItem* item = column->itemAt(i);
        if (qobject_cast<QStatusBar*>(item->widget())) {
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

// Moves a window's content, its column but the menu and status bars or its
// placed widgets, into a scroll area in the content's place. The window
// may then get smaller than its content.
void ScrollContent(QWidget* window) {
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
    const int at = MoveColumn(column, content);
    auto* area = new QScrollArea(window);
    area->setFrameShape(QFrame::NoFrame);
    // Tab goes to the controls, and the area scrolls to the one it reaches.
    area->setFocusPolicy(Qt::NoFocus);
    area->setWidgetResizable(true);
    area->setWidget(content);
    column->insertWidget(at, area, 1);
}

}  // namespace

void FormWidget::fitOnScreen() {
    const QWidget* anchor = anchor_.data();
    const QRect room = (anchor ? anchor->screen() : screen())->availableGeometry();
    create();
    // Where the window's own frame is not known yet, its anchor's is alike.
    QMargins frame = FrameMargins(this);
    if (frame.isNull() && anchor) frame = FrameMargins(anchor);
    resize(sizeWithin(room.size().shrunkBy(frame)));
    const QSize outer = size().grownBy(frame);
    QPoint at;
    if (anchor)
        at = BesideOrOver(outer, anchor->frameGeometry(), room).topLeft();
    else if (!placed_)
        at = room.center() - QRect(QPoint(), outer).center();
    else
        at = {Clamped(pos().x(), outer.width(), room.left(), room.width()),
              Clamped(pos().y(), outer.height(), room.top(), room.height())};
    move(at);
    placed_ = true;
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
        ScrollContent(this);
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
