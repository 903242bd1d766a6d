#include "ui/Controls.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace ui {

namespace {

// What a filtered typed key does to a text: Backspace deletes the last
// character, Return adds nothing.
std::string WithKey(std::string text, char key) {
    if (key == '\b') {
        if (!text.empty()) text.pop_back();
    } else if (key != '\r') {
        text += key;
    }
    return text;
}

}  // namespace

// --- Control -----------------------------------------------------------------

Control::Control(Dispatcher& dispatcher, std::string name)
    : dispatcher_(dispatcher), name_(std::move(name)) {}

// Returning early on an equal value lets a listener of changed() set the same value again without
// starting another round of notifications.
void Control::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    notify();
}

void Control::setVisible(bool visible) {
    if (visible_ == visible) return;
    visible_ = visible;
    notify();
}

void Control::setHint(std::string hint) {
    hint_ = std::move(hint);
    notify();
}

void Control::setShowHint(bool show) {
    if (showHint_ == show) return;
    showHint_ = show;
    notify();
}

// The count goes up before the signal, so a listener that reads it already sees this request.
void Control::setFocus() {
    ++focusRequests_;
    focusRequested();
}

void Control::notify() { changed(); }

// Callers pass lambdas that capture locals by reference, and close() reads such a local
// afterwards, so the code relies on run() having finished the event when it returns.
void Control::operate(const std::function<void()>& event) {
    if (!enabled_) return;
    dispatcher_.run(event);
}

// --- Label -------------------------------------------------------------------

Label::Label(Dispatcher& d, std::string name, std::string caption)
    : Control(d, std::move(name)), caption_(std::move(caption)) {}

void Label::setCaption(std::string caption) {
    if (caption_ == caption) return;
    caption_ = std::move(caption);
    notify();
}

void Label::setTextRole(TextRole role) {
    textRole_ = role;
    notify();
}

// --- Edit --------------------------------------------------------------------

Edit::Edit(Dispatcher& d, std::string name, std::string text)
    : Control(d, std::move(name)), text_(std::move(text)) {}

// The order matters: the text is stored and notified, then shown runs, and onChange comes last, so
// its handler finds the new text already in place. An equal text skips all three, which also ends
// the recursion when onChange sets the text it was given.
void Edit::setText(std::string text, const std::function<void()>& shown) {
    if (text_ == text) return;
    text_ = std::move(text);
    notify();
    if (shown) shown();
    onChange();
}

// The handler gets the key by reference and may replace it, or set it to 0 to refuse it. Without a
// handler the key passes unchanged. The enabled state is not checked here; typeKey() and
// received() do that first.
char Edit::Filtered(char key) {
    char filtered = key;
    if (onKeyPress) dispatcher_.run([&] { onKeyPress(filtered); });
    return filtered;
}

char Edit::filterKey(char key) {
    const char taken = Filtered(key);
    // A refused key is an input error, and input errors beep.
    if (taken == 0) dispatcher_.platform().beep();
    return taken;
}

void Edit::typeKey(char key) {
    if (!enabled()) return;
    const char filtered = filterKey(key);
    // Return still reaches onKeyPress above, but changes no text. What is left goes through
    // edited() and so through operate(), which checks the enabled state again in case the key
    // handler has disabled the control.
    if (filtered == 0 || filtered == '\r') return;
    edited(WithKey(text_, filtered));
}

void Edit::edited(std::string text) {
    if (!enabled()) return;
    if (!Takes(text)) {
        notify();  // the views show the text as it was
        return;
    }
    operate([&] { setText(std::move(text)); });
}

bool Edit::Takes(const std::string& text) {
    if (!textRule_ || textRule_(text)) return true;
    dispatcher_.platform().beep();
    return false;
}

void Edit::setTextRule(std::function<bool(const std::string&)> rule) { textRule_ = std::move(rule); }

void Edit::setProblem(std::string problem) {
    if (problem_ == problem) return;
    problem_ = std::move(problem);
    notify();
}

bool Edit::received(std::string text) {
    if (!enabled()) return false;
    // The characters between the part the old and the new text share at
    // their start and the part they share at their end are the new ones.
    const std::size_t shorter = std::min(text.size(), text_.size());
    std::size_t head = 0;
    while (head < shorter && text[head] == text_[head]) ++head;
    std::size_t tail = 0;
    while (tail < shorter - head && text[text.size() - 1 - tail] == text_[text_.size() - 1 - tail])
        ++tail;
    std::string added;
    for (const char c : std::string_view(text).substr(head, text.size() - head - tail)) {
        // Line ends and other control characters are keys, not text.
        const bool control = static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        const char taken = control ? 0 : Filtered(c);
        if (taken == 0) {
            dispatcher_.platform().beep();
            return false;
        }
        added += taken;
    }
    const std::string result = text.substr(0, head) + added + text.substr(text.size() - tail);
    if (!Takes(result)) {
        notify();
        return false;
    }
    edited(result);
    return true;
}

void Edit::click() { operate([&] { onClick(); }); }
void Edit::leave() { operate([&] { onExit(); }); }

// --- WheelEdit ---------------------------------------------------------------

void WheelEdit::wheelUp() {
    operate([&] {
        bool handled = false;
        onMouseWheelUp(handled);
    });
}

void WheelEdit::wheelDown() {
    operate([&] {
        bool handled = false;
        onMouseWheelDown(handled);
    });
}

void WheelEdit::mouseMove() { operate([&] { onMouseMove(); }); }

// --- CheckBox ----------------------------------------------------------------

CheckBox::CheckBox(Dispatcher& d, std::string name, std::string caption, bool checked)
    : Control(d, std::move(name)), caption_(std::move(caption)), checked_(checked) {}

// onClick runs here, so a change made by the program raises it just as a user's click does.
// click() adds no call of its own, or the handler would run twice.
void CheckBox::setChecked(bool checked) {
    if (checked_ == checked) return;
    checked_ = checked;
    notify();
    onClick();
}

void CheckBox::click() {
    operate([&] { setChecked(!checked_); });
}

// --- ComboBox ----------------------------------------------------------------

ComboBox::ComboBox(Dispatcher& d, std::string name, std::vector<std::string> items,
                   int itemIndex)
    : Control(d, std::move(name)), items_(std::move(items)), itemIndex_(itemIndex) {}

// Does not raise onChange; only select(), the user's path, does. The index is stored without a
// range check.
void ComboBox::setItemIndex(int index) {
    if (itemIndex_ == index) return;
    itemIndex_ = index;
    notify();
}

// List and index are both stored before the single notify(), so a listener does not see the new
// list with the old index.
void ComboBox::setItems(std::vector<std::string> items, int itemIndex) {
    if (items_ == items && itemIndex_ == itemIndex) return;
    items_ = std::move(items);
    itemIndex_ = itemIndex;
    notify();
}

void ComboBox::select(int index) {
    operate([&] {
        if (itemIndex_ == index) return;
        if (editable_ && index >= 0 && index < static_cast<int>(items_.size()))
            text_ = items_[index];
        itemIndex_ = index;
        notify();
        onChange();
    });
}

void ComboBox::setEditable(bool editable) {
    if (editable_ == editable) return;
    editable_ = editable;
    notify();
}

void ComboBox::edited(std::string text) {
    operate([&] {
        if (text_ == text) return;
        const auto entry = std::find(items_.begin(), items_.end(), text);
        itemIndex_ = entry == items_.end() ? -1 : static_cast<int>(entry - items_.begin());
        text_ = std::move(text);
        notify();
        onChange();
    });
}

// --- Button, SpeedButton -----------------------------------------------------

Button::Button(Dispatcher& d, std::string name, std::string caption)
    : Control(d, std::move(name)), caption_(std::move(caption)) {}

void Button::setCaption(std::string caption) {
    if (caption_ == caption) return;
    caption_ = std::move(caption);
    notify();
}

void Button::setCancel(bool cancel) {
    if (cancel_ == cancel) return;
    cancel_ = cancel;
    notify();
}

void Button::click() { operate([&] { onClick(); }); }

void SpeedButton::setDown(bool down) {
    if (down_ == down) return;
    down_ = down;
    notify();
}

void SpeedButton::click() {
    operate([&] {
        // The state flips before onClick, so the handler reads the new one. Unlike
        // CheckBox::setChecked(), setDown() alone does not run onClick.
        setDown(!down_);
        onClick();
    });
}

// --- Shape, ListBox, StatusBar -----------------------------------------------

Shape::Shape(Dispatcher& d, std::string name, Color brush, std::string caption)
    : Control(d, std::move(name)), brush_(brush), caption_(std::move(caption)) {}

void Shape::setBrush(Color brush) {
    if (brush_ == brush) return;
    brush_ = brush;
    notify();
}

void Shape::setCaption(std::string caption) {
    if (caption_ == caption) return;
    caption_ = std::move(caption);
    notify();
}

ListBox::ListBox(Dispatcher& d, std::string name) : Control(d, std::move(name)) {}

void ListBox::clear() {
    lines_.clear();
    notify();
}

// Signals appended() instead of changed(), so a listener must follow both to keep up with the
// list. The new line is already the last one when the signal goes out.
void ListBox::add(std::string line) {
    lines_.push_back(std::move(line));
    appended();
}

void ListBox::setLines(std::vector<std::string> lines) {
    lines_ = std::move(lines);
    notify();
}

StatusBar::StatusBar(Dispatcher& d, std::string name) : Control(d, std::move(name)) {}

void StatusBar::setText(std::string text) {
    if (text_ == text) return;
    text_ = std::move(text);
    notify();
}

void StatusBar::setProgress(int done, int total) {
    if (done_ == done && total_ == total) return;
    done_ = done;
    total_ = total;
    notify();
}

// --- StringGrid --------------------------------------------------------------

StringGrid::StringGrid(Dispatcher& d, std::string name, int columns, int rows)
    : Control(d, std::move(name)),
      columns_(columns),
      rows_(rows),
      cells_(columns * rows),
      readOnlyColumns_(columns) {}

const std::string& StringGrid::cell(int column, int row) const {
    if (column < 0 || column >= columns_ || row < 0 || row >= rows_)
        throw std::out_of_range("grid cell");
    // Cells are stored row by row: with 3 columns, column 2 of row 1 is index 1 * 3 + 2 = 5.
    // setCells() expects the same order.
    return cells_[row * columns_ + column];
}

// cell() throws before anything is written, so a bad position leaves the grid unchanged.
void StringGrid::setCell(int column, int row, std::string text) {
    cell(column, row);  // range check
    cells_[row * columns_ + column] = std::move(text);
    notify();
}

void StringGrid::setCells(std::vector<std::string> cells) {
    if (cells.size() != cells_.size()) throw std::out_of_range("grid cells");
    cells_ = std::move(cells);
    notify();
}

// Row 0 and column 0 cannot become current; such a position is ignored and the current cell stays.
void StringGrid::setCurrent(int column, int row) {
    if (column < 1 || column >= columns_ || row < 1 || row >= rows_) return;
    // Moving to another cell ends the edit, so the next key there starts a fresh text. Setting the
    // same cell again lets the edit go on.
    if (column != currentColumn_ || row != currentRow_) editing_ = false;
    currentColumn_ = column;
    currentRow_ = row;
    notify();
}

bool StringGrid::columnEditable(int column) const {
    cell(column, 0);  // range check
    return column > 0 && !readOnlyColumns_[column];
}

void StringGrid::setColumnEditable(int column, bool editable) {
    cell(column, 0);  // range check
    readOnlyColumns_[column] = !editable;
    notify();
}

bool StringGrid::marked(int column, int row) const {
    cell(column, row);  // range check
    return !marked_.empty() && marked_[row * columns_ + column];
}

void StringGrid::setMarked(std::vector<bool> marked) {
    if (!marked.empty() && marked.size() != cells_.size()) throw std::out_of_range("grid marks");
    if (marked == marked_) return;
    marked_ = std::move(marked);
    notify();
}

void StringGrid::mouseDown(int column, int row, bool leftButton) {
    operate([&] {
        // A press of either kind ends the edit, even on the current cell, while only the left
        // button moves it. onMouseDown comes last and sees the new position.
        editing_ = false;
        if (leftButton) setCurrent(column, row);
        onMouseDown();
    });
}

void StringGrid::typeKey(char key) {
    if (!enabled()) return;
    char filtered = columnEditable(currentColumn_) ? key : 0;
    if (filtered != 0 && onKeyPress) dispatcher_.run([&] { onKeyPress(filtered); });
    // A refused key is an input error, and input errors beep.
    if (filtered == 0) dispatcher_.platform().beep();
    if (filtered == '\r') editing_ = false;
    if (filtered != 0 && filtered != '\r') edited(WithKey(editedText(), filtered));
    keyUp();
}

void StringGrid::editInPlace() {
    operate([&] {
        if (columnEditable(currentColumn_)) editing_ = true;
    });
}

// The first key typed into a cell replaces its content and later ones append. In a cell holding
// "12", typing 3 gives "3" and then 4 gives "34"; Backspace as the first key empties the cell.
std::string StringGrid::editedText() const {
    return editing_ ? cell(currentColumn_, currentRow_) : std::string();
}

bool StringGrid::received(const std::string& text) {
    if (!enabled()) return false;
    if (!columnEditable(currentColumn_)) {
        dispatcher_.platform().beep();
        return false;
    }
    std::string added;
    for (char key : text) {
        const bool control = static_cast<unsigned char>(key) < 0x20 || key == 0x7F;
        char filtered = control ? 0 : key;
        if (filtered != 0 && onKeyPress) dispatcher_.run([&] { onKeyPress(filtered); });
        if (filtered == 0) {
            dispatcher_.platform().beep();
            return false;
        }
        added += filtered;
    }
    edited(editedText() + added);
    keyUp();
    return true;
}

void StringGrid::keyUp() { operate([&] { onKeyUp(); }); }

void StringGrid::edited(std::string text) {
    editing_ = true;
    setCell(currentColumn_, currentRow_, std::move(text));
}

// --- ListView ----------------------------------------------------------------

ListView::ListView(Dispatcher& d, std::string name, std::vector<std::string> headings)
    : Control(d, std::move(name)), headings_(std::move(headings)) {}

int ListView::Nearest(int index) const {
    return std::clamp(index, 0, static_cast<int>(rows_.size()) - 1);
}

void ListView::setRows(std::vector<std::vector<std::string>> rows, int itemIndex) {
    for (const auto& row : rows)
        if (row.size() != headings_.size()) throw std::out_of_range("list view row");
    rows_ = std::move(rows);
    itemIndex_ = rows_.empty() ? -1 : Nearest(itemIndex);
    notify();
}

void ListView::select(int index) {
    if (rows_.empty()) return;
    operate([&] {
        const int row = Nearest(index);
        if (row == itemIndex_) return;
        itemIndex_ = row;
        notify();
        onChange();
    });
}

void ListView::activate(int index) {
    if (rows_.empty()) return;
    operate([&] {
        select(index);
        onActivate();
    });
}

// --- MenuItem, Timer ---------------------------------------------------------

MenuItem::MenuItem(Dispatcher& d, std::string name, std::string caption)
    : Control(d, std::move(name)), caption_(std::move(caption)) {}

void MenuItem::setChecked(bool checked) {
    if (checked_ == checked) return;
    checked_ = checked;
    notify();
}

void MenuItem::setCheckable(bool checkable) {
    if (checkable_ == checkable) return;
    checkable_ = checkable;
    notify();
}

void MenuItem::click() { operate([&] { onClick(); }); }

Timer::Timer(Dispatcher& d, std::string name, int intervalMs, bool enabled)
    : Control(d, std::move(name)), interval_(intervalMs) {
    setEnabled(enabled);
}

// A tick that arrives after the timer was disabled is dropped by operate().
void Timer::fire() { operate([&] { onTimer(); }); }

// --- Window ------------------------------------------------------------------

Window::Window(Dispatcher& d, std::string name, std::string caption, int clientWidth,
               int clientHeight)
    : Control(d, std::move(name)),
      caption_(std::move(caption)),
      clientWidth_(clientWidth),
      clientHeight_(clientHeight) {
    // A window starts hidden, so the first show() is a real change and reaches the listeners.
    setVisible(false);
}

void Window::setCaption(std::string caption) {
    caption_ = std::move(caption);
    notify();
}

// The window is marked visible before onShow runs. onShow also runs when the window was visible
// already, and does not depend on the enabled state.
void Window::show() {
    setVisible(true);
    dispatcher_.run([&] { onShow(); });
}

void Window::hide() { setVisible(false); }

// Closing is allowed unless onCloseQuery clears canClose; a refusal skips onClose and leaves the
// window as it is. closed is set last, so true means that onClose and hide() both ran.
bool Window::close() {
    bool closed = false;
    dispatcher_.run([&] {
        bool canClose = true;
        onCloseQuery(canClose);
        if (!canClose) return;
        onClose();
        hide();
        closed = true;
    });
    return closed;
}

void Window::setEscapeCloses(bool closes) {
    if (escapeCloses_ == closes) return;
    escapeCloses_ = closes;
    notify();
}

// Listeners are notified first, so they can take over the current state before the platform is
// told to paint at once.
void Window::repaint() {
    ++repaints_;
    notify();
    dispatcher_.platform().repaintNow();
}

void Window::activate() {
    dispatcher_.run([&] { onActivate(); });
}

}  // namespace ui
