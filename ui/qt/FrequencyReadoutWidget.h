#pragma once
// The frequency readout's widget: the digits drawn large, as large as the
// widget's height allows, each in a cell of one width so that no digit moves
// while the frequency changes, the chosen digit underlined in the
// highlight's hue. The pointer chooses the digit under it and the wheel
// steps it; with the focus, Left and Right choose, Up and Down step.
#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "ui/FrequencyReadout.h"

namespace ui::qt {

class FrequencyReadoutWidget : public QWidget {
    Q_OBJECT
public:
    explicit FrequencyReadoutWidget(QWidget* parent = nullptr);

    // What the readout shows, and says to a screen reader: its value with
    // its unit, and the chosen digit's step.
    void showReadout(std::vector<ReadoutCell> cells, int chosenPlace, const QString& spokenValue,
                     const QString& spokenStep);
    int chosenPlace() const { return chosenPlace_; }
    const QString& spokenValue() const { return spokenValue_; }
    const QString& spokenStep() const { return spokenStep_; }

    // Where the digit of a place is drawn; empty for a place not shown.
    QRect placeRect(int place) const;
    // The place of the digit (or the blank place) under a point.
    std::optional<int> placeAt(QPoint point) const;
    // The font of the digits at the widget's size.
    QFont digitFont() const;
    // The chosen digit's colour: the highlight's hue, readable on the readout.
    QColor chosenColor() const;

    // The operator's step of the chosen digit, as Up and Down make it.
    void stepChosenDigit(int count);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void placePointed(int place);
    // Left is one place up, Right one down.
    void choiceMoved(int places);
    void stepped(int place, int count);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // The font that fits the cells in a room: its height, or its width when
    // the cells would not fit in it at that height.
    QFont FittingFont(QSize room) const;
    int RowWidth(const QFont& font) const;
    // The cells' places on the widget, right-aligned in its contents.
    std::vector<QRect> CellRects() const;
    QSize SizeForHeight(int designHeight) const;
    void ChooseAt(QPoint point);

    std::vector<ReadoutCell> cells_;
    int chosenPlace_ = 0;
    QString spokenValue_;
    QString spokenStep_;
    // What the wheel turned short of a whole step (a trackpad's small
    // deltas), in eighths of a degree.
    int wheelRest_ = 0;
};

}  // namespace ui::qt
