#pragma once
// The few widgets Qt lacks for the control kinds of the window logic.
#include <QColor>
#include <QFont>
#include <QLineEdit>
#include <QRect>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>

namespace ui::qt {

// A line edit whose wheel and mouse-move events reach its window. A wheel
// event is always taken, so nothing scrolls behind the field. Up and Down
// are the wheel's steps for the keyboard.
class WheelLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit WheelLineEdit(QWidget* parent = nullptr);

signals:
    void wheelUp();
    void wheelDown();
    void mouseMoved();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};

// A filled circle with a thin outline.
class CircleShape : public QWidget {
    Q_OBJECT
public:
    explicit CircleShape(QWidget* parent = nullptr);
    QColor brush() const { return brush_; }
    void setBrush(const QColor& brush);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor brush_ = Qt::red;
};

// A top-level window whose title-bar close asks first: closeRequested says
// whether the window may close.
class FormWidget : public QWidget {
    Q_OBJECT
public:
    explicit FormWidget(QWidget* parent = nullptr);
    std::function<bool()> closeRequested;

signals:
    void activated();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
};

// The windows' positions and pixel sizes were drawn for a 12-pixel desktop
// font. A larger desktop font grows them all by its factor, so that every
// caption keeps its room; a smaller one leaves them as drawn. Scaled gives
// a length of the drawing in pixels of this desktop.
int Scaled(int designPixels);
// Puts a widget at its place in the window's drawing, grown with the font.
void Place(QWidget* widget, QRect design);
// An area whose widgets sit at fixed places shrinks no further than its
// farthest widget plus a margin of the drawing's pixels.
void KeepChildrenInside(QWidget* area, int designMargin);

// A bold font of the given height in the drawing's pixels, for titles and
// entry fields.
void UseBoldFont(QWidget* widget, int designPixels);
// A font whose digits, upper-case hex letters and space all advance by the
// same width, so that listings line up: the preferred font when it has
// that, else the first installed family that has, else the preferred one.
QFont FixedPitchFont(const QFont& preferred);
// The same, preferring the desktop's fixed-pitch font.
QFont FixedPitchFont();
// The fixed-pitch font at the given height in the drawing's pixels, for
// listings.
void UseFixedFont(QWidget* widget, int designPixels);
// A window's widgets in one column, edge to edge, top to bottom.
QVBoxLayout* ColumnLayout(QWidget* window);

// A window that can be closed but neither minimized nor maximized.
void RemoveMinimizeAndMaximizeBoxes(QWidget* window);

// On Linux Qt names a drop-down list by its current item for screen
// readers, so a unit box would be announced as "MHz", never as "Unit".
// From this call on, a drop-down list with an accessible name is known by
// it, its current item being its value. Once per process is enough.
void UseAccessibleNameOfComboBoxes();

}  // namespace ui::qt
