#pragma once
// Control models: the state and events of each control a window uses, in
// plain C++. The window logic owns them and works only with them; a Qt view
// binds each to its widget (model change -> widget, operator action ->
// model). Operator actions (click, type, select, ...) run through the
// Dispatcher; program changes of an edit's text or a check box's state raise
// the same event, but only when the value really changes. Every event may
// have several listeners (see Event).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/Dispatch.h"
#include "common/Event.h"

namespace ui {

struct Color {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Color&) const = default;
};
constexpr Color Red{255, 0, 0};
constexpr Color Lime{0, 255, 0};
constexpr Color Gray{128, 128, 128};

// What a label's text means; the view gives it a colour that reads on the
// window's background, whatever the desktop's theme.
enum class TextRole { Plain, Heading, Warning, Error };

class Control {
public:
    Control(Dispatcher& dispatcher, std::string name);
    virtual ~Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    const std::string& name() const { return name_; }
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool visible() const { return visible_; }
    void setVisible(bool visible);
    const std::string& hint() const { return hint_; }
    void setHint(std::string hint);
    // Whether the hint shows when the pointer rests on the control; when
    // not, neither its own hint nor its window's shows there.
    bool showHint() const { return showHint_; }
    void setShowHint(bool show);

    // "Give this control the keyboard focus": counted, and forwarded by the view.
    void setFocus();
    int focusRequests() const { return focusRequests_; }

    // The views' listeners: after every change of the model's state, and
    // when the control asks for the focus.
    Event<> changed;
    Event<> focusRequested;

protected:
    void notify();
    // An operator action: ignored while the control is disabled.
    void operate(const std::function<void()>& event);
    Dispatcher& dispatcher_;

private:
    std::string name_;
    bool enabled_ = true;
    bool visible_ = true;
    std::string hint_;
    bool showHint_ = true;
    int focusRequests_ = 0;
};

class Label : public Control {
public:
    Label(Dispatcher& d, std::string name, std::string caption = {});
    const std::string& caption() const { return caption_; }
    void setCaption(std::string caption);
    TextRole textRole() const { return textRole_; }
    void setTextRole(TextRole role);

private:
    std::string caption_;
    TextRole textRole_ = TextRole::Plain;
};

class Edit : public Control {
public:
    Edit(Dispatcher& d, std::string name, std::string text = {});
    const std::string& text() const { return text_; }
    // Program change: raises onChange when the text really changes.
    // `shown` runs once the views show the new text, before onChange, so a
    // handler that goes on to a long operation can paint the text first.
    void setText(std::string text, const std::function<void()>& shown = {});

    // Operator actions.
    // A typed character: the key filter may drop it (0); Backspace deletes
    // the last character, Return is passed on to onKeyPress only.
    void typeKey(char key);
    // A typed key: returns the character the field should take after
    // onKeyPress; 0 drops it, and the system beeps.
    char filterKey(char key);
    // The operator's edit of the whole text, made by typed keys that have
    // passed filterKey (what the widget now shows).
    void edited(std::string text);
    // Text the field received otherwise: pasted, dropped, or set by an
    // assistive tool. Every character it adds must pass the key filter as
    // a typed one would, or the whole change is refused with a beep.
    // Returns whether it was taken.
    bool received(std::string text);
    void click();
    void leave();

    // What the field may hold, beyond its keys: an operator's edit that
    // gives a text the rule refuses is dropped with a beep, as a refused key
    // is (a second decimal point). None: any text the keys make.
    void setTextRule(std::function<bool(const std::string&)> rule);
    // Why the text is of no use, shown on the field itself (its frame and
    // tool tip), never in a box; empty while it is fine.
    const std::string& problem() const { return problem_; }
    void setProblem(std::string problem);

    Event<> onChange;
    Event<> onClick;
    Event<> onExit;
    Event<char&> onKeyPress;

private:
    // The character onKeyPress makes of a key; 0 when it refuses it.
    char Filtered(char key);
    // Whether the rule takes an operator's text; beeps when not.
    bool Takes(const std::string& text);

    std::string text_;
    std::function<bool(const std::string&)> textRule_;
    std::string problem_;
};

// An edit whose mouse-wheel and mouse-move events reach the window.
class WheelEdit : public Edit {
public:
    using Edit::Edit;
    void wheelUp();
    void wheelDown();
    void mouseMove();

    Event<bool& /*handled*/> onMouseWheelUp;
    Event<bool& /*handled*/> onMouseWheelDown;
    Event<> onMouseMove;
};

class CheckBox : public Control {
public:
    CheckBox(Dispatcher& d, std::string name, std::string caption, bool checked = false);
    const std::string& caption() const { return caption_; }
    bool checked() const { return checked_; }
    // Program change: raises onClick when the state really changes.
    void setChecked(bool checked);
    // Operator click: flips the state, then onClick.
    void click();

    Event<> onClick;

private:
    std::string caption_;
    bool checked_;
};

class ComboBox : public Control {
public:
    ComboBox(Dispatcher& d, std::string name, std::vector<std::string> items, int itemIndex);
    const std::vector<std::string>& items() const { return items_; }
    int itemIndex() const { return itemIndex_; }
    // Program change: raises no event.
    void setItemIndex(int index);
    // Program change of the list (a list that follows what is attached): raises no event.
    void setItems(std::vector<std::string> items, int itemIndex);
    // Operator choice: raises onChange when the index really changes.
    void select(int index);

    // An editable box also takes a text of the operator's own: choosing an
    // entry puts the entry's text there, and a typed text that is no entry
    // leaves the index at -1.
    bool editable() const { return editable_; }
    void setEditable(bool editable);
    // What an editable box shows.
    const std::string& text() const { return text_; }
    // The operator's typed text: raises onChange when it really changes.
    void edited(std::string text);

    Event<> onChange;

private:
    std::vector<std::string> items_;
    int itemIndex_;
    bool editable_ = false;
    std::string text_;
};

class Button : public Control {
public:
    Button(Dispatcher& d, std::string name, std::string caption);
    const std::string& caption() const { return caption_; }
    void setCaption(std::string caption);
    // A cancel button is clicked by Escape anywhere in its window.
    bool cancel() const { return cancel_; }
    void setCancel(bool cancel);
    void click();

    Event<> onClick;

private:
    std::string caption_;
    bool cancel_ = false;
};

// A toggle button: each click flips it between down and up.
class SpeedButton : public Button {
public:
    using Button::Button;
    bool down() const { return down_; }
    void setDown(bool down);
    void click();

private:
    bool down_ = false;
};

class Shape : public Control {
public:
    Shape(Dispatcher& d, std::string name, Color brush, std::string caption = {});
    Color brush() const { return brush_; }
    void setBrush(Color brush);
    // What the shape tells, for a screen reader: it shows no text.
    const std::string& caption() const { return caption_; }
    void setCaption(std::string caption);

private:
    Color brush_;
    std::string caption_;
};

class ListBox : public Control {
public:
    ListBox(Dispatcher& d, std::string name);
    const std::vector<std::string>& lines() const { return lines_; }
    // Each notifies `changed` once.
    void clear();
    void setLines(std::vector<std::string> lines);
    // Notifies `appended` only, so that a view adds just the new last line.
    void add(std::string line);

    Event<> appended;

private:
    std::vector<std::string> lines_;
};

// A grid with one fixed row and column; the other cells are editable.
class StringGrid : public Control {
public:
    StringGrid(Dispatcher& d, std::string name, int columns, int rows);
    int columns() const { return columns_; }
    int rows() const { return rows_; }
    const std::string& cell(int column, int row) const;
    void setCell(int column, int row, std::string text);
    // Every cell at once, row by row (columns × rows texts), with one
    // notification.
    void setCells(std::vector<std::string> cells);
    int currentColumn() const { return currentColumn_; }
    int currentRow() const { return currentRow_; }
    void setCurrent(int column, int row);
    // A column the operator cannot type into (one that only tells).
    bool columnEditable(int column) const;
    void setColumnEditable(int column, bool editable);
    // Cells shown as changed, every cell at once, row by row (columns × rows
    // flags); none when empty.
    bool marked(int column, int row) const;
    void setMarked(std::vector<bool> marked);

    // Operator actions. A press on an editable cell makes it current first.
    void mouseDown(int column, int row, bool leftButton = true);
    // A typed character for the current cell (after onKeyPress's filter; a
    // key the filter refuses, or any key in a column that is not editable,
    // beeps).
    // The first one taken replaces the cell's text and starts its edit, as
    // in a spreadsheet; the edit ends with Return, when another cell becomes
    // current or when the mouse is pressed.
    void typeKey(char key);
    // Starts an edit that keeps the current cell's text, for keys to add to
    // (F2, a double click).
    void editInPlace();
    // Text pasted into the current cell: every character must pass the key
    // filter as a typed one would, or none is taken and the system beeps.
    // One key release follows. Returns whether it was taken.
    bool received(const std::string& text);
    void keyUp();
    // The operator's text of the cell being edited.
    void edited(std::string text);

    Event<> onMouseDown;
    Event<char&> onKeyPress;
    Event<> onKeyUp;

private:
    int columns_;
    int rows_;
    std::vector<std::string> cells_;
    // The text the next key adds to: the cell's while it is being edited.
    std::string editedText() const;

    int currentColumn_ = 1;
    int currentRow_ = 1;
    bool editing_ = false;
    std::vector<bool> readOnlyColumns_;
    std::vector<bool> marked_;
};

// A read-only table: rows of texts under column headings, one row current
// while there are rows. The operator moves between rows and activates one
// (Enter, a double click).
class ListView : public Control {
public:
    ListView(Dispatcher& d, std::string name, std::vector<std::string> headings);
    const std::vector<std::string>& headings() const { return headings_; }
    // Each row has a text for every heading.
    const std::vector<std::vector<std::string>>& rows() const { return rows_; }
    // -1 while there are no rows.
    int itemIndex() const { return itemIndex_; }
    // Program change of the rows: raises no event. The current row becomes
    // `itemIndex`, or the nearest there is.
    void setRows(std::vector<std::vector<std::string>> rows, int itemIndex);

    // Operator actions: making a row current raises onChange when the row
    // really changes; activating one makes it current first.
    void select(int index);
    void activate(int index);

    Event<> onChange;
    Event<> onActivate;

private:
    int Nearest(int index) const;

    std::vector<std::string> headings_;
    std::vector<std::vector<std::string>> rows_;
    int itemIndex_ = -1;
};

// One text, and beside it the progress of a long operation while it runs.
class StatusBar : public Control {
public:
    StatusBar(Dispatcher& d, std::string name);
    const std::string& text() const { return text_; }
    void setText(std::string text);
    // `done` of `total` steps; a total of 0 shows no progress.
    int progress() const { return done_; }
    int progressTotal() const { return total_; }
    void setProgress(int done, int total);
    void endProgress() { setProgress(0, 0); }

private:
    std::string text_;
    int done_ = 0;
    int total_ = 0;
};

// Shows a status bar's progress for as long as it lives.
class ProgressShown {
public:
    ProgressShown(StatusBar& bar, int total) : bar_(bar) { bar_.setProgress(0, total); }
    ~ProgressShown() { bar_.endProgress(); }
    ProgressShown(const ProgressShown&) = delete;
    ProgressShown& operator=(const ProgressShown&) = delete;

private:
    StatusBar& bar_;
};

class MenuItem : public Control {
public:
    MenuItem(Dispatcher& d, std::string name, std::string caption);
    const std::string& caption() const { return caption_; }
    bool checked() const { return checked_; }
    void setChecked(bool checked);
    // An option shows its box unchecked too; other items show a mark only
    // when checked, as in a plain menu.
    bool checkable() const { return checkable_; }
    void setCheckable(bool checkable);
    void click();

    Event<> onClick;

private:
    std::string caption_;
    bool checked_ = false;
    bool checkable_ = false;
};

class Timer : public Control {
public:
    Timer(Dispatcher& d, std::string name, int intervalMs, bool enabled);
    int interval() const { return interval_; }
    // A tick: runs onTimer when enabled. The view drives it from a QTimer.
    void fire();

    Event<> onTimer;

private:
    int interval_;
};

// The window itself.
class Window : public Control {
public:
    Window(Dispatcher& d, std::string name, std::string caption, int clientWidth,
           int clientHeight);
    const std::string& caption() const { return caption_; }
    void setCaption(std::string caption);
    int clientWidth() const { return clientWidth_; }
    int clientHeight() const { return clientHeight_; }

    void show();
    void hide();
    // The operator or the program asks the window to close: onCloseQuery
    // may refuse; otherwise onClose runs and the window hides. Returns
    // whether it closed.
    bool close();
    // Escape closes the window, through close() as its title-bar close does:
    // for a window with neither a close nor a cancel button.
    bool escapeCloses() const { return escapeCloses_; }
    void setEscapeCloses(bool closes);
    // "Paint now", during a long operation.
    void repaint();
    int repaints() const { return repaints_; }
    void activate();

    Event<bool& /*canClose*/> onCloseQuery;
    Event<> onClose;
    Event<> onShow;
    Event<> onActivate;

private:
    std::string caption_;
    int clientWidth_;
    int clientHeight_;
    bool escapeCloses_ = false;
    int repaints_ = 0;
};

}  // namespace ui
