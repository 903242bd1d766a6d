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
#include <QWheelEvent>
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
