#include "ui/qt/Widgets.h"

#include <QCloseEvent>
#include <QPainter>
#include <QWheelEvent>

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

void UseBoldFont(QWidget* widget, int pixelSize) {
    QFont font = widget->font();
    font.setBold(true);
    font.setPixelSize(pixelSize);
    widget->setFont(font);
}

}  // namespace ui::qt
