/*
 * Draws a row of cells as large as its contents allow and reports wheel, key, pointer and screen
 * reader input as signals. showReadout stores the cells, the chosen place and the spoken texts;
 * painting and hit testing both measure those cells with the same fitted font, so they agree on
 * where a digit lies. Input changes none of that shown state: it only emits stepped, choiceMoved
 * or placePointed, and the readout looks different once showReadout is called again. Between
 * events the input handlers keep just the unspent wheel turn.
 */
#include "ui/qt/FrequencyReadoutWidget.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>

#include "ui/qt/TextColors.h"
#include "ui/qt/Widgets.h"

namespace ui::qt {

namespace {

// The heights of the drawing's pixels the readout has at least, and asks for.
constexpr int MinimumDesignHeight = 36;
constexpr int PreferredDesignHeight = 60;
// One notch of a mouse wheel, in eighths of a degree.
constexpr int WheelNotch = 120;

QFont DigitFontOfPixels(QFont font, int pixels) {
    font.setBold(true);
    // At least 1, as Qt refuses a pixel size of zero, which a tiny room would give.
    font.setPixelSize(std::max(1, pixels));
    return font;
}

int DigitWidth(const QFontMetrics& metrics) {
    int widest = 0;
    for (char digit = '0'; digit <= '9'; ++digit)
        widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(digit)));
    return widest;
}

// Digits and blanks share one width, so a leading digit that turns blank moves nothing; marks take
// the advance of their own character.
int CellWidth(const ReadoutCell& cell, const QFontMetrics& metrics, int digitWidth) {
    switch (cell.kind) {
    case ReadoutCell::Kind::Digit:
    case ReadoutCell::Kind::Blank:
        return digitWidth;
    case ReadoutCell::Kind::Point:
    case ReadoutCell::Kind::GroupMark:
    case ReadoutCell::Kind::Other:
        break;
    }
    return metrics.horizontalAdvance(QLatin1Char(cell.shown));
}

// A screen reader hears the value with its unit and the chosen digit's step,
// and may step that digit up and down.
class ReadoutAccessible : public QAccessibleWidget {
public:
    explicit ReadoutAccessible(FrequencyReadoutWidget* readout)
        : QAccessibleWidget(readout, QAccessible::SpinBox) {}

    QString text(QAccessible::Text what) const override {
        switch (what) {
        case QAccessible::Value: return readout()->spokenValue();
        case QAccessible::Description: return readout()->spokenStep();
        default: return QAccessibleWidget::text(what);
        }
    }

    QStringList actionNames() const override {
        return QStringList{increaseAction(), decreaseAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == increaseAction())
            readout()->stepChosenDigit(1);
        else if (action == decreaseAction())
            readout()->stepChosenDigit(-1);
        else
            QAccessibleWidget::doAction(action);
    }

private:
    FrequencyReadoutWidget* readout() const {
        return static_cast<FrequencyReadoutWidget*>(widget());
    }
};

// Qt asks this factory about objects of other classes too; null leaves those to the other
// factories. The name compared is the meta-object's, with its namespaces.
QAccessibleInterface* Readouts(const QString& className, QObject* object) {
    if (className != QLatin1String(FrequencyReadoutWidget::staticMetaObject.className()))
        return nullptr;
    return new ReadoutAccessible(static_cast<FrequencyReadoutWidget*>(object));
}

}  // namespace

FrequencyReadoutWidget::FrequencyReadoutWidget(QWidget* parent) : QWidget(parent) {
    // A static local, so the factory is installed once, with the first readout, however many are
    // made.
    static const bool accessible = [] {
        QAccessible::installFactory(Readouts);
        return true;
    }();
    (void)accessible;
    setFocusPolicy(Qt::StrongFocus);
    // The pointer chooses a digit by resting on it, without a click.
    setMouseTracking(true);
    // Qt fills the background before paintEvent, which draws only digits, underline and frame;
    // chosenColor reads the same role to stay readable on it.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    const int margin = Scaled(4);
    setContentsMargins(margin, margin / 2, margin, margin / 2);
}

void FrequencyReadoutWidget::showReadout(std::vector<ReadoutCell> cells, int chosenPlace,
                                         const QString& spokenValue, const QString& spokenStep) {
    const bool resized = cells.size() != cells_.size();
    cells_ = std::move(cells);
    chosenPlace_ = chosenPlace;
    // A screen reader is told only of a text that changed, and after it is stored, so that asking
    // back through ReadoutAccessible gives the new one.
    if (spokenValue != spokenValue_) {
        spokenValue_ = spokenValue;
        QAccessibleValueChangeEvent changed(this, spokenValue_);
        QAccessible::updateAccessibility(&changed);
    }
    if (spokenStep != spokenStep_) {
        spokenStep_ = spokenStep;
        QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
    }
    if (resized) updateGeometry();
    update();
}

QFont FrequencyReadoutWidget::FittingFont(QSize room) const {
    // The font's line height scales with its pixel size, near enough to
    // find the size from one measure; the last pixel is checked.
    const QFont reference = DigitFontOfPixels(font(), 100);
    const int referenceHeight = std::max(1, QFontMetrics(reference).height());
    // Example: a reference height of 120 at 100 pixels and a room 60 high give 60 * 100 / 120 = 50
    // pixels; a reference width of 800 in a room 320 wide then lowers that to 40.
    int pixels = room.height() * 100 / referenceHeight;
    const int referenceWidth = std::max(1, RowWidth(reference));
    pixels = std::min(pixels, room.width() * 100 / referenceWidth);
    QFont fitting = DigitFontOfPixels(font(), pixels);
    // Rounding in the metrics can leave the guess slightly too big, so it shrinks by single pixels
    // until both sides fit, and stops at 1 even if they do not.
    while (pixels > 1 && (RowWidth(fitting) > room.width() ||
                          QFontMetrics(fitting).height() > room.height()))
        fitting = DigitFontOfPixels(font(), --pixels);
    return fitting;
}

int FrequencyReadoutWidget::RowWidth(const QFont& font) const {
    const QFontMetrics metrics(font);
    const int digitWidth = DigitWidth(metrics);
    int width = 0;
    for (const ReadoutCell& cell : cells_) width += CellWidth(cell, metrics, digitWidth);
    return width;
}

QFont FrequencyReadoutWidget::digitFont() const { return FittingFont(contentsRect().size()); }

std::vector<QRect> FrequencyReadoutWidget::CellRects() const {
    const QRect room = contentsRect();
    const QFontMetrics metrics(digitFont());
    const int digitWidth = DigitWidth(metrics);
    std::vector<QRect> rects(cells_.size());
    // QRect::right() is the last pixel inside, hence the 1: contents 100 wide from x = 4 have
    // right() 103, the edge is 104, and a last cell 20 wide starts at 84. Going from the back
    // keeps that edge fixed while the row's left end varies.
    int right = room.right() + 1;
    for (std::size_t i = cells_.size(); i-- > 0;) {
        const int width = CellWidth(cells_[i], metrics, digitWidth);
        rects[i] = QRect(right - width, room.top(), width, room.height());
        right -= width;
    }
    return rects;
}

QRect FrequencyReadoutWidget::placeRect(int place) const {
    const std::vector<QRect> rects = CellRects();
    for (std::size_t i = 0; i < cells_.size(); ++i)
        if (cells_[i].HasPlace() && cells_[i].place == place) return rects[i];
    return {};
}

// Cells span the full height of the contents, so a point above or below a digit still finds it.
// Marks without a place and the free room at the left give nullopt.
std::optional<int> FrequencyReadoutWidget::placeAt(QPoint point) const {
    const std::vector<QRect> rects = CellRects();
    for (std::size_t i = 0; i < cells_.size(); ++i)
        if (cells_[i].HasPlace() && rects[i].contains(point)) return cells_[i].place;
    return std::nullopt;
}

QColor FrequencyReadoutWidget::chosenColor() const {
    return ReadableOn(palette().color(QPalette::Highlight), palette().color(backgroundRole()));
}

void FrequencyReadoutWidget::stepChosenDigit(int count) { emit stepped(chosenPlace_, count); }

QSize FrequencyReadoutWidget::SizeForHeight(int designHeight) const {
    const int height = Scaled(designHeight);
    const QMargins margins = contentsMargins();
    const int room = height - margins.top() - margins.bottom();
    // A width without practical limit leaves the height alone to decide the font; the row's width
    // at that font becomes the hint.
    const QFont fitting = FittingFont(QSize(QWIDGETSIZE_MAX, room));
    return {RowWidth(fitting) + margins.left() + margins.right(), height};
}

QSize FrequencyReadoutWidget::sizeHint() const { return SizeForHeight(PreferredDesignHeight); }

QSize FrequencyReadoutWidget::minimumSizeHint() const { return SizeForHeight(MinimumDesignHeight); }

void FrequencyReadoutWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QFont font = digitFont();
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const std::vector<QRect> rects = CellRects();
    const QColor text = palette().color(foregroundRole());
    const QColor chosen = chosenColor();
    // The underline sits in the descent, which digits leave empty.
    const int thickness = std::max(2, font.pixelSize() / 14);
    // AlignCenter centres the text line in the cell, so its top is worked out the same way here;
    // the baseline lies one ascent below it.
    const int textTop = contentsRect().top() + (contentsRect().height() - metrics.height()) / 2;
    const int underlineTop = textTop + metrics.ascent() + (metrics.descent() - thickness) / 2;
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        const ReadoutCell& cell = cells_[i];
        const bool isChosen = cell.HasPlace() && cell.place == chosenPlace_;
        if (isChosen)
            painter.fillRect(rects[i].left(), underlineTop, rects[i].width(), thickness, chosen);
        if (cell.kind == ReadoutCell::Kind::Blank) continue;
        painter.setPen(isChosen ? chosen : text);
        painter.drawText(rects[i], Qt::AlignCenter, QString(QLatin1Char(cell.shown)));
    }
    // A frame says that the arrows are the readout's; the style's focus
    // mark would tint the digits' background.
    if (hasFocus()) {
        painter.setPen(QPen(chosen, 1));
        // One less each way, since a 1 pixel pen draws the right and bottom edges just beyond the
        // rectangle.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void FrequencyReadoutWidget::wheelEvent(QWheelEvent* event) {
    // Taken whatever it turns, so that nothing scrolls behind the readout.
    event->accept();
    wheelRest_ += event->angleDelta().y();
    // Division rounds toward zero both ways: turns of 50, 50 and 50 give 150 / 120 = 1 step and
    // leave 30, while -150 gives -1 and leaves -30.
    const int count = wheelRest_ / WheelNotch;
    if (count == 0) return;
    wheelRest_ -= count * WheelNotch;
    // The digit under the pointer steps, even one not chosen; off the digits it is the chosen one.
    const std::optional<int> place = placeAt(event->position().toPoint());
    emit stepped(place.value_or(chosenPlace_), count);
}

void FrequencyReadoutWidget::keyPressEvent(QKeyEvent* event) {
    // Only the bare keys (the keypad's too); with a modifier they are
    // shortcuts of the window.
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Left: emit choiceMoved(1); break;
    case Qt::Key_Right: emit choiceMoved(-1); break;
    case Qt::Key_Up: stepChosenDigit(1); break;
    case Qt::Key_Down: stepChosenDigit(-1); break;
    // Not accepted here, so the base class can let the key go on to the parent.
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void FrequencyReadoutWidget::ChooseAt(QPoint point) {
    const std::optional<int> place = placeAt(point);
    // Silent on the digit already chosen, so moving within its cell does not repeat the signal.
    if (place && *place != chosenPlace_) emit placePointed(*place);
}

void FrequencyReadoutWidget::mouseMoveEvent(QMouseEvent* event) {
    ChooseAt(event->position().toPoint());
    QWidget::mouseMoveEvent(event);
}

void FrequencyReadoutWidget::mousePressEvent(QMouseEvent* event) {
    ChooseAt(event->position().toPoint());
    QWidget::mousePressEvent(event);
}

}  // namespace ui::qt
