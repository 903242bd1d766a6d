/*
 * Derives colours from palettes by moving a hue's lightness until its contrast with the background
 * reaches TextContrast. FollowPalette runs a paint function at once and leaves an event filter on
 * the widget, which runs it again through RepaintPalette at each palette change. The paint
 * function works on a copy of the widget's own palette, and the copy is set only if it differs.
 */
#include "ui/qt/TextColors.h"

#include <QApplication>
#include <QEvent>
#include <algorithm>
#include <cmath>

namespace ui::qt {
namespace {

// WCAG's relative luminance of a colour.
double Luminance(const QColor& color) {
    const auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) +
           0.0722 * linear(color.blueF());
}

// The hues the roles had when the windows were drawn on a light background.
QColor RoleHue(TextRole role) {
    switch (role) {
    case TextRole::Heading:
        return QColor(0, 0, 128);
    case TextRole::Warning:
        return QColor(128, 0, 0);
    case TextRole::Error:
        return QColor(255, 0, 0);
    case TextRole::Plain:
        break;
    }
    return {};
}

// The Disabled group is left out, so UseTextHue leaves a disabled list's colours as they are.
constexpr QPalette::ColorGroup ShownGroups[] = {QPalette::Active, QPalette::Inactive};

class PaletteFollower : public QObject {
public:
    PaletteFollower(QWidget* widget, PalettePaint paint)
        : QObject(widget), widget_(widget), paint_(std::move(paint)) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && (event->type() == QEvent::PaletteChange ||
                                   event->type() == QEvent::ApplicationPaletteChange))
            RepaintPalette(widget_, paint_);
        return false;
    }

private:
    QWidget* widget_;
    PalettePaint paint_;
};

}  // namespace

double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Black or white, whichever the colour heads for, always reads.
QColor ReadableOn(const QColor& text, const QColor& background) {
    // The contrasts with black and with white multiply to 21, so the larger is at least 4.58. That
    // exceeds TextContrast, so the loop ends by the time lightness reaches 0 or 255.
    const int step = Contrast(background, Qt::black) > Contrast(background, Qt::white) ? -1 : 1;
    const QColor hsl = text.toHsl();
    QColor readable = hsl;
    for (int lightness = hsl.lightness(); Contrast(readable, background) < TextContrast;) {
        lightness += step;
        readable = QColor::fromHsl(hsl.hslHue(), hsl.hslSaturation(), lightness);
    }
    return readable.toRgb();
}

QColor RoleColor(TextRole role, const QPalette& inherited, QPalette::ColorGroup group) {
    const QColor text = inherited.color(group, QPalette::WindowText);
    // Plain returns here because RoleHue gives it only an invalid colour.
    if (role == TextRole::Plain) return text;
    return ReadableOn(RoleHue(role), inherited.color(group, QPalette::Window));
}

// The paint function must give the same result when run again on its own output; otherwise each
// setPalette would raise another change and the calls would not end.
void RepaintPalette(QWidget* widget, const PalettePaint& paint) {
    const QWidget* parent = widget->parentWidget();
    const QPalette inherited =
        parent && !widget->isWindow() ? parent->palette() : QApplication::palette(widget);
    QPalette palette = widget->palette();
    paint(palette, inherited);
    // Setting it raises another palette change, which finds nothing to do.
    if (palette != widget->palette()) widget->setPalette(palette);
}

void FollowPalette(QWidget* widget, PalettePaint paint) {
    RepaintPalette(widget, paint);
    // The widget owns the follower, which goes with it; a second call for the same widget adds
    // another follower beside the first.
    new PaletteFollower(widget, std::move(paint));
}

void UseTextHue(QWidget* list, const QColor& hue) {
    FollowPalette(list, [hue](QPalette& own, const QPalette& inherited) {
        for (const QPalette::ColorGroup group : ShownGroups) {
            own.setColor(group, QPalette::Text,
                         ReadableOn(hue, inherited.color(group, QPalette::Base)));
            // Highlight is the background here, but contrast is the same both ways, so it can be
            // fitted to HighlightedText as if it were the text.
            own.setColor(group, QPalette::Highlight,
                         ReadableOn(hue, inherited.color(group, QPalette::HighlightedText)));
        }
    });
}

MarkColors MarkedColors(const QPalette& palette) {
    const QColor base = palette.color(QPalette::Base);
    const QColor highlight = palette.color(QPalette::Highlight);
    // Two parts base to one part highlight: 255 and 48 give 558 / 3 = 186.
    const auto mix = [](int a, int b) { return (2 * a + b) / 3; };
    const QColor tint(mix(base.red(), highlight.red()), mix(base.green(), highlight.green()),
                      mix(base.blue(), highlight.blue()));
    return {ReadableOn(palette.color(QPalette::Text), tint), tint};
}

}  // namespace ui::qt
