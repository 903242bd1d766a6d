#pragma once
// Text colours taken from the palette a widget uses, so that text reads on
// a light desktop theme and on a dark one, and after the theme changes.
#include <QColor>
#include <QPalette>
#include <QWidget>
#include <functional>

#include "ui/Controls.h"

namespace ui::qt {

// What text needs against its background to be read with ease.
constexpr double TextContrast = 4.5;

// The contrast ratio of two colours, from 1 (the same) to 21 (black on white).
double Contrast(const QColor& a, const QColor& b);

// The colour's hue and saturation, darkened on a light background and
// lightened on a dark one until text in it reads with ease.
QColor ReadableOn(const QColor& text, const QColor& background);

// The colour a label's text has for its role on the palette it inherits.
QColor RoleColor(TextRole role, const QPalette& inherited, QPalette::ColorGroup group);

// Sets the widget's own palette from the one it inherits (its parent's, or
// the application's for a window) by `paint`, now and again whenever the
// inherited palette changes.
using PalettePaint = std::function<void(QPalette& own, const QPalette& inherited)>;
void FollowPalette(QWidget* widget, PalettePaint paint);
// Paints again, after what `paint` depends on changed.
void RepaintPalette(QWidget* widget, const PalettePaint& paint);

// The colours of something shown as changed, from the palette: a tint of
// the selection's colour, and text that reads on it (4.5:1).
struct MarkColors {
    QColor text;
    QColor background;
};
MarkColors MarkedColors(const QPalette& palette);

// The list's text in the colour's hue, readable on the list's background;
// a selected line in that hue reads as well.
void UseTextHue(QWidget* list, const QColor& hue);

}  // namespace ui::qt
