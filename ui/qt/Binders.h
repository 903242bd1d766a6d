#pragma once
// One binder per control kind: it names the widget after the control, shows
// the model's state in the widget now and after every change, and turns the
// operator's actions on the widget into the model's operator methods. The
// model must outlive the widget.
#include <vector>


#include "ui/Controls.h"
#include "ui/FrequencyReadout.h"

class QAbstractButton;
class QAction;
class QBoxLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QMenuBar;
class QObject;
class QPushButton;
class QStatusBar;
class QTableWidget;
class QTimer;

namespace ui::qt {

class CircleShape;
class FormWidget;
class FrequencyReadoutWidget;
class WheelLineEdit;

void bind(Label& model, QLabel* widget);
void bind(Edit& model, QLineEdit* widget);
void bind(WheelEdit& model, WheelLineEdit* widget);
void bind(CheckBox& model, QCheckBox* widget);
void bind(ComboBox& model, QComboBox* widget);
void bind(Button& model, QPushButton* widget);
void bind(SpeedButton& model, QAbstractButton* widget);
void bind(Shape& model, CircleShape* widget);
void bind(FrequencyReadout& model, FrequencyReadoutWidget* widget);
void bind(ListBox& model, QListWidget* widget);
// The grid's fixed row and column become the table's headers; typed keys go
// to the model, which owns the cell texts. F2 and a double click edit the
// current cell in place; marked cells are drawn in MarkedColors (TextColors.h).
void bind(StringGrid& model, QTableWidget* widget);
// Whole rows are current, none editable; the headings and the rows'
// numbers, from 1, are the table's headers.
void bind(ListView& model, QTableWidget* widget);
void bind(StatusBar& model, QStatusBar* widget);
void bind(MenuItem& model, QAction* action);
void bind(Timer& model, QTimer* timer);
// The window's size is the model's client size; its hint is its tool tip.
void bind(Window& model, FormWidget* widget);

// A new status bar at the end of a window's column, bound to the model and
// named for a screen reader.
QStatusBar* addBoundStatusBar(QBoxLayout* column, StatusBar& model);
// A label that stays at the right of a status bar, whatever its text says:
// a state the next status message must not hide. Its hint is the tool tip
// and what a screen reader adds to the caption.
QLabel* addBoundPermanentLabel(QStatusBar* bar, Label& model);

// Menus: a new action bound to an item, and a new menu of a bar, titled by
// one item, with an action for each of the others.
QAction* boundAction(MenuItem& model, QObject* parent);
QMenu* addBoundMenu(QMenuBar* bar, MenuItem& title, const std::vector<MenuItem*>& items);
// The same as a submenu of `parent`.
QMenu* addBoundSubmenu(QMenu* parent, MenuItem& title, const std::vector<MenuItem*>& items);

}  // namespace ui::qt
