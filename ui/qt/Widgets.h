#pragma once
// The few widgets Qt lacks for the control kinds of the window logic.
#include <QColor>
#include <QFont>
#include <QLineEdit>
#include <QPointer>
#include <QRect>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <string>

#include "ui/WindowPlaces.h"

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
//
// It opens wholly on a screen, its window manager's frame (title bar and
// borders) included, inside the screen's work area: where it was left, when
// the window places in use (UseWindowPlaces) remember it, moved onto a
// screen where that is on none now; else with an anchor (the window it
// belongs to), on the anchor's screen, beside the anchor where there is
// room, else over it; without one, in the middle of its screen the first
// time and where it was after. A window larger than the screen opens at the
// screen's size: shrunk where it can be, else its content scrolling between
// its menu bar and its status bar, its rows of buttons and the rows kept in
// sight (KeepInSight) staying outside where they fit. The content is the
// window's column (ColumnLayout) or its placed widgets. A window is
// remembered by its place name when it hides and when it goes.
class FormWidget : public QWidget {
    Q_OBJECT
public:
    explicit FormWidget(QWidget* parent = nullptr);
    ~FormWidget() override;
    std::function<bool()> closeRequested;
    void setAnchor(const QWidget* anchor);
    // The name the window places know the window by; without one, its title
    // as it first showed. A window whose title changes (with the synthesizer
    // it drives) needs one.
    void setPlaceName(std::string name);
    const std::string& placeName() const { return placeName_; }
    void setVisible(bool visible) override;
    // Puts where the window is now in the window places in use.
    void rememberPlace() const;

signals:
    void activated();

protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    void fitOnScreen();
    // The window's size, made to fit the room: smaller where the window can
    // shrink, else with its content scrolling.
    QSize sizeWithin(QSize room);
    QMargins knownOrAssumedFrame() const;

    QPointer<const QWidget> anchor_;
    bool placed_ = false;
    bool scrolls_ = false;
    std::string placeName_;
    // The frame the window was fitted with, known or assumed.
    QMargins fittedFrame_;
};

// Where every FormWidget of the process is remembered from now on; none
// (the default, null): nowhere. The places must outlive the windows.
void UseWindowPlaces(WindowPlaces* places);

// Remembers where each open window is, for an end that closes none (a
// stop signal, a lost display).
void RememberOpenWindows();

// A row of a window's column that stays in sight when the rest of the
// column scrolls: the window's actions.
void KeepInSight(QWidget* row);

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
