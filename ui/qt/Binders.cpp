#include "ui/qt/Binders.h"

#include <QPainter>
#include <QAbstractButton>
#include <QAction>
#include <QBoxLayout>
#include <QClipboard>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyleOptionHeader>
#include <QStylePainter>
#include <QTableWidget>
#include <QTimer>
#include <QToolTip>

#include "ui/qt/FrequencyReadoutWidget.h"
#include "ui/qt/TextColors.h"
#include "ui/qt/Widgets.h"

namespace ui::qt {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

QStringList Q(const std::vector<std::string>& texts) {
    QStringList list;
    for (const std::string& text : texts) list << Q(text);
    return list;
}

QColor Q(Color color) { return QColor(color.r, color.g, color.b); }

// What a screen reader says for a caption: its '&' mnemonic marks removed.
QString WithoutMnemonic(const QString& caption) {
    QString text;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&' && i + 1 < caption.size()) ++i;
        text += caption[i];
    }
    return text;
}

// Setters that leave the widget alone when it already shows the value, so
// that an edit's cursor does not jump and no signal is raised for nothing.
template <class Widget>
void ShowText(Widget* widget, const QString& text) {
    if (widget->text() != text) widget->setText(text);
}

void ShowAccessibleName(QWidget* widget, const QString& name) {
    if (widget->accessibleName() != name) widget->setAccessibleName(name);
}

void ShowCaption(QAbstractButton* button, const std::string& caption) {
    ShowText(button, Q(caption));
    ShowAccessibleName(button, WithoutMnemonic(Q(caption)));
}

void ShowItem(QTableWidgetItem* item, const QString& text,
              const std::function<void(QTableWidgetItem*)>& place) {
    if (item == nullptr)
        place(new QTableWidgetItem(text));
    else if (item->text() != text)
        item->setText(text);
}

// Adds `listener` to a model's event for as long as `object` lives.
void ListenWhileAlive(Event<>& event, QObject* object, std::function<void()> listener) {
    const int id = event.add(std::move(listener));
    QObject::connect(object, &QObject::destroyed, [&event, id] { event.remove(id); });
}

// Names the object after the control and shows the model now and after
// every change, until the object is destroyed. Returns the function that
// shows the model, for after an operator action: the model may refuse it.
std::function<void()> Attach(Control& model, QObject* object, std::function<void()> show) {
    object->setObjectName(Q(model.name()));
    ListenWhileAlive(model.changed, object, show);
    show();
    return show;
}

// A control whose hint is not shown takes the tool tip request itself, so
// that Qt does not hand it on to the window.
class HintEvents : public QObject {
public:
    HintEvents(Control& model, QWidget* widget) : QObject(widget), model_(model) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::ToolTip || model_.showHint()) return false;
        QToolTip::hideText();
        event->accept();
        return true;
    }

private:
    Control& model_;
};

// A widget also follows the model's enabled and visible state, its hint and
// its focus requests. Enabled and visible are compared with the widget's own
// setting, not with what its parents make of it.
std::function<void()> AttachWidget(Control& model, QWidget* widget, std::function<void()> show) {
    ListenWhileAlive(model.focusRequested, widget, [widget] { widget->setFocus(); });
    new HintEvents(model, widget);
    return Attach(model, widget, [&model, widget, show = std::move(show)] {
        if (widget->testAttribute(Qt::WA_ForceDisabled) == model.enabled())
            widget->setEnabled(model.enabled());
        if (widget->isHidden() == model.visible()) widget->setVisible(model.visible());
        const QString tip = model.showHint() ? Q(model.hint()) : QString();
        if (widget->toolTip() != tip) widget->setToolTip(tip);
        show();
    });
}

// The character a key types, as the models' key filters see it (non-ASCII
// text by its first UTF-8 byte); 0 for a shortcut or a key that types none,
// which stay the widget's.
char TypedChar(const QKeyEvent& event) {
    if (event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return 0;
    switch (event.key()) {
    case Qt::Key_Backspace:
        return '\b';
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return '\r';
    default:
        break;
    }
    const QByteArray text = event.text().toUtf8();
    if (text.isEmpty() || static_cast<unsigned char>(text[0]) < 0x20 || text[0] == 0x7F) return 0;
    return text[0];
}

// Typed keys pass the model's key filter and are put into the field here,
// so that the text change they make is known to be typed; leaving the field
// and clicking it reach the model.
class EditEvents : public QObject {
public:
    EditEvents(Edit& model, QLineEdit* edit) : QObject(edit), model_(model), edit_(edit) {
        edit->installEventFilter(this);
    }
    bool typing() const { return typing_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
            return KeyPress(static_cast<const QKeyEvent&>(*event));
        case QEvent::FocusOut:
            FocusOut(static_cast<const QFocusEvent&>(*event));
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<const QMouseEvent&>(*event).button() == Qt::LeftButton) model_.click();
            break;
        default:
            break;
        }
        return false;
    }

private:
    // True: the key is consumed here.
    bool KeyPress(const QKeyEvent& event) {
        const char key = TypedChar(event);
        if (key == 0) return false;
        const char taken = model_.filterKey(key);
        if (taken == 0) return true;
        if (taken == '\r') return false;
        typing_ = true;
        if (taken == '\b')
            edit_->backspace();
        else
            edit_->insert(taken == key ? event.text() : QString(QLatin1Char(taken)));
        typing_ = false;
        return true;
    }

    // The operator leaves a field by moving the focus within its window; the
    // focus also goes when the window goes to the background, a menu opens
    // over it, or the field is disabled (with its window, say).
    void FocusOut(const QFocusEvent& event) {
        if (event.reason() == Qt::ActiveWindowFocusReason || event.reason() == Qt::PopupFocusReason ||
            !edit_->isEnabled())
            return;
        model_.leave();
    }

    Edit& model_;
    QLineEdit* edit_;
    bool typing_ = false;
};

// Enter, on the main keys or the keypad, clicks the focused button as Space
// does: Qt's push button takes it only as a dialog's default button.
class EnterClicks : public QObject {
public:
    explicit EnterClicks(QPushButton* button) : QObject(button), button_(button) {
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter) return false;
        if ((key.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        // One press, one click: a held key does not repeat the command.
        if (!key.isAutoRepeat()) button_->click();
        return true;
    }

private:
    QPushButton* button_;
};

// Typed keys edit the grid's current cell through the model.
class GridKeys : public QObject {
public:
    GridKeys(StringGrid& model, QTableWidget* table) : QObject(table), model_(model) {
        table->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyRelease) {
            // A typed key has had its release with it; other keys (moving
            // the current cell, say) get theirs now.
            const auto& key = static_cast<const QKeyEvent&>(*event);
            if (!key.isAutoRepeat() && TypedChar(key) == 0) model_.keyUp();
            return false;
        }
        if (event->type() != QEvent::KeyPress) return false;
        const auto& press = static_cast<const QKeyEvent&>(*event);
        if (press.matches(QKeySequence::Paste)) {
            model_.received(QGuiApplication::clipboard()->text().toStdString());
            return true;
        }
        if (press.key() == Qt::Key_F2 && press.modifiers() == Qt::NoModifier) {
            model_.editInPlace();
            return true;
        }
        const char key = TypedChar(press);
        if (key == 0) return false;
        model_.typeKey(key);
        return true;
    }

private:
    StringGrid& model_;
};

// Shows the model again when the palette the widget inherits changes.
class PaletteChanges : public QObject {
public:
    PaletteChanges(QWidget* widget, std::function<void()> show)
        : QObject(widget), show_(std::move(show)) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange ||
            event->type() == QEvent::ApplicationPaletteChange)
            show_();
        return false;
    }

private:
    std::function<void()> show_;
};

// A marked cell in the colours of a change, a plain one in the table's own.
void ShowMark(QTableWidgetItem* item, bool marked, const MarkColors& colors) {
    const QBrush background = marked ? QBrush(colors.background) : QBrush();
    const QBrush foreground = marked ? QBrush(colors.text) : QBrush();
    if (item->background() != background) item->setBackground(background);
    if (item->foreground() != foreground) item->setForeground(foreground);
}

void ShowEditable(QTableWidgetItem* item, bool editable) {
    const Qt::ItemFlags flags = editable ? item->flags() | Qt::ItemIsEditable
                                         : item->flags() & ~Qt::ItemIsEditable;
    if (item->flags() != flags) item->setFlags(flags);
}

// Qt's table has no text for the corner above its row headers; the grid's
// fixed corner cell is painted there as a header section.
class CornerHeading : public QObject {
public:
    CornerHeading(StringGrid& model, QAbstractButton* corner) : QObject(corner), model_(model) {
        corner->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        auto* corner = static_cast<QAbstractButton*>(watched);
        QStyleOptionHeader option;
        option.initFrom(corner);
        option.rect = corner->rect();
        option.text = Q(model_.cell(0, 0));
        option.textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        option.position = QStyleOptionHeader::OnlyOneSection;
        QStylePainter painter(corner);
        painter.drawControl(QStyle::CE_Header, option);
        return true;
    }

private:
    StringGrid& model_;
};

// A caption as rich text whose web addresses are links; blanks and line
// ends stay as written.
QString WithLinks(const QString& caption) {
    static const QRegularExpression address(QStringLiteral("https?://[^\\s<>\"]+"));
    QString html;
    qsizetype done = 0;
    for (const QRegularExpressionMatch& match : address.globalMatch(caption)) {
        html += caption.mid(done, match.capturedStart() - done).toHtmlEscaped();
        const QString url = match.captured().toHtmlEscaped();
        html += "<a href=\"" + url + "\">" + url + "</a>";
        done = match.capturedEnd();
    }
    html += caption.mid(done).toHtmlEscaped();
    return "<div style=\"white-space: pre-wrap\">" + html + "</div>";
}

}  // namespace

// A tint of the highlight on the base, where text in the base's own text
// colour, made readable on it, still reads.
void bind(Label& model, QLabel* label) {
    // The disabled text keeps the inherited colour.
    const PalettePaint paint = [&model](QPalette& own, const QPalette& inherited) {
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            own.setColor(group, QPalette::WindowText, RoleColor(model.textRole(), inherited, group));
            own.setColor(group, QPalette::Link,
                         ReadableOn(inherited.color(group, QPalette::Link),
                                    inherited.color(group, QPalette::Window)));
        }
    };
    FollowPalette(label, paint);
    AttachWidget(model, label, [&model, label, paint] {
        const QString caption = Q(model.caption()).replace(u'\r', u'\n');
        // A caption with a web address offers it as a link, for the mouse
        // and the keyboard.
        const bool links = caption.contains(QStringLiteral("://"));
        label->setTextFormat(links ? Qt::RichText : Qt::PlainText);
        label->setOpenExternalLinks(links);
        if (links) label->setTextInteractionFlags(Qt::TextBrowserInteraction);
        ShowText(label, links ? WithLinks(caption) : caption);
        ShowAccessibleName(label, caption);
        RepaintPalette(label, paint);
    });
}

// A text of no use is marked on the field: a red frame that reads on its
// background, and the reason as its tool tip and for a screen reader.
// A red frame over a field, drawn on top so that the field keeps its own
// look and colours; red made readable on the field's base.
class ProblemFrame : public QWidget {
public:
    explicit ProblemFrame(QLineEdit* edit) : QWidget(edit) {
        setObjectName("problemFrame");
        setAttribute(Qt::WA_TransparentForMouseEvents);
        edit->installEventFilter(this);
        resize(edit->size());
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) resize(parentWidget()->size());
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(QPen(ReadableOn(QColor(Qt::red), parentWidget()->palette().color(QPalette::Base)),
                            2));
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};

// The field's own description stands aside while the reason is shown.
void ShowProblem(QLineEdit* edit, const std::string& problem) {
    static const char* const ownDescription = "descriptionBesideProblem";
    // By its name: a widget without a meta object of its own is found by type as any QWidget.
    QWidget* frame = edit->findChild<QWidget*>("problemFrame", Qt::FindDirectChildrenOnly);
    if (!problem.empty()) {
        if (!frame) frame = new ProblemFrame(edit);
        edit->setToolTip(Q(problem));
        if (!edit->property(ownDescription).isValid())
            edit->setProperty(ownDescription, edit->accessibleDescription());
        edit->setAccessibleDescription(Q(problem));
    } else if (edit->property(ownDescription).isValid()) {
        edit->setAccessibleDescription(edit->property(ownDescription).toString());
        edit->setProperty(ownDescription, QVariant());
    }
    if (frame) frame->setVisible(!problem.empty());
}

void bind(Edit& model, QLineEdit* edit) {
    const auto show = AttachWidget(model, edit, [&model, edit] {
        ShowText(edit, Q(model.text()));
        ShowProblem(edit, model.problem());
    });
    const auto* events = new EditEvents(model, edit);
    // Every change of the widget's text that the model did not make is the
    // operator's: typed, pasted, dropped, undone or set by an assistive tool.
    QObject::connect(edit, &QLineEdit::textChanged, [&model, events, show](const QString& text) {
        const std::string value = text.toStdString();
        if (value == model.text()) return;
        if (events->typing())
            model.edited(value);
        else
            model.received(value);
        show();
    });
}

void bind(WheelEdit& model, WheelLineEdit* edit) {
    bind(static_cast<Edit&>(model), edit);
    QObject::connect(edit, &WheelLineEdit::wheelUp, [&model] { model.wheelUp(); });
    QObject::connect(edit, &WheelLineEdit::wheelDown, [&model] { model.wheelDown(); });
    QObject::connect(edit, &WheelLineEdit::mouseMoved, [&model] { model.mouseMove(); });
}

void bind(CheckBox& model, QCheckBox* box) {
    const auto show = AttachWidget(model, box, [&model, box] {
        ShowCaption(box, model.caption());
        if (box->isChecked() != model.checked()) box->setChecked(model.checked());
    });
    // Whatever flipped the box (mouse, Space, an assistive tool's toggle),
    // the model's click follows, and its event may flip it back.
    QObject::connect(box, &QCheckBox::toggled, [&model, show](bool checked) {
        if (checked != model.checked()) model.click();
        show();
    });
}

void bind(ComboBox& model, QComboBox* box) {
    UseAccessibleNameOfComboBoxes();
    const auto show = AttachWidget(model, box, [&model, box] {
        // Filling the box moves its index; that is no operator's choice.
        const QSignalBlocker quiet(box);
        const QStringList items = Q(model.items());
        QStringList shown;
        for (int i = 0; i < box->count(); ++i) shown << box->itemText(i);
        if (shown != items) {
            box->clear();
            box->addItems(items);
        }
        if (box->currentIndex() != model.itemIndex()) box->setCurrentIndex(model.itemIndex());
        if (box->isEditable() != model.editable()) {
            box->setEditable(model.editable());
            // An entry is chosen, never added by Enter.
            box->setInsertPolicy(QComboBox::NoInsert);
        }
        if (model.editable() && box->currentText() != Q(model.text()))
            box->setEditText(Q(model.text()));
    });
    QObject::connect(box, &QComboBox::currentIndexChanged, [&model, show](int index) {
        if (index != model.itemIndex()) model.select(index);
        show();
    });
    QObject::connect(box, &QComboBox::editTextChanged, [&model, show](const QString& text) {
        const std::string typed = text.toStdString();
        if (model.editable() && typed != model.text()) model.edited(typed);
        show();
    });
}

void bind(Button& model, QPushButton* button) {
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), button);
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, button, &QPushButton::click);
    AttachWidget(model, button, [&model, button, escape] {
        ShowCaption(button, model.caption());
        escape->setEnabled(model.cancel());
    });
    QObject::connect(button, &QPushButton::clicked, [&model] { model.click(); });
    new EnterClicks(button);
}

void bind(SpeedButton& model, QAbstractButton* button) {
    button->setCheckable(true);
    const auto show = AttachWidget(model, button, [&model, button] {
        ShowCaption(button, model.caption());
        if (button->isChecked() != model.down()) button->setChecked(model.down());
    });
    QObject::connect(button, &QAbstractButton::toggled, [&model, show](bool down) {
        if (down != model.down()) model.click();
        show();
    });
}

void bind(Shape& model, CircleShape* shape) {
    AttachWidget(model, shape, [&model, shape] {
        const QColor brush = Q(model.brush());
        if (shape->brush() != brush) shape->setBrush(brush);
        if (!model.caption().empty()) ShowAccessibleName(shape, Q(model.caption()));
    });
}

void bind(ListBox& model, QListWidget* list) {
    list->setFont(FixedPitchFont());
    list->setUniformItemSizes(true);
    AttachWidget(model, list, [&model, list] {
        const QStringList lines = Q(model.lines());
        QStringList shown;
        for (int i = 0; i < list->count(); ++i) shown << list->item(i)->text();
        if (shown == lines) return;
        list->clear();
        list->addItems(lines);
    });
    // An added line comes into view, as in a log.
    ListenWhileAlive(model.appended, list, [&model, list] {
        list->addItem(Q(model.lines().back()));
        list->scrollToBottom();
    });
}

void bind(StringGrid& model, QTableWidget* table) {
    table->setColumnCount(model.columns() - 1);
    table->setRowCount(model.rows() - 1);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    // The arrows move between cells; Tab leaves the grid, or the keyboard
    // could never get past it.
    table->setTabKeyNavigation(false);
    auto* corner = table->findChild<QAbstractButton*>();
    if (corner) new CornerHeading(model, corner);
    const auto show = AttachWidget(model, table, [&model, table, corner] {
        for (int c = 1; c < model.columns(); ++c)
            ShowItem(table->horizontalHeaderItem(c - 1), Q(model.cell(c, 0)),
                     [&](QTableWidgetItem* item) { table->setHorizontalHeaderItem(c - 1, item); });
        const MarkColors colors = MarkedColors(table->palette());
        for (int r = 1; r < model.rows(); ++r) {
            ShowItem(table->verticalHeaderItem(r - 1), Q(model.cell(0, r)),
                     [&](QTableWidgetItem* item) { table->setVerticalHeaderItem(r - 1, item); });
            for (int c = 1; c < model.columns(); ++c) {
                ShowItem(table->item(r - 1, c - 1), Q(model.cell(c, r)),
                         [&](QTableWidgetItem* item) { table->setItem(r - 1, c - 1, item); });
                ShowMark(table->item(r - 1, c - 1), model.marked(c, r), colors);
                ShowEditable(table->item(r - 1, c - 1), model.columnEditable(c));
            }
        }
        if (corner && corner->accessibleName() != Q(model.cell(0, 0))) {
            corner->setAccessibleName(Q(model.cell(0, 0)));
            corner->update();
        }
        const int row = model.currentRow() - 1;
        const int column = model.currentColumn() - 1;
        if (table->currentRow() != row || table->currentColumn() != column)
            table->setCurrentCell(row, column);
    });
    QObject::connect(table, &QTableWidget::cellPressed, [&model](int row, int column) {
        const bool left = QGuiApplication::mouseButtons() & Qt::LeftButton;
        model.mouseDown(column + 1, row + 1, left);
    });
    QObject::connect(table, &QTableWidget::currentCellChanged, [&model](int row, int column) {
        if (row >= 0 && column >= 0) model.setCurrent(column + 1, row + 1);
    });
    QObject::connect(table, &QTableWidget::cellDoubleClicked, [&model] { model.editInPlace(); });
    new GridKeys(model, table);
    new PaletteChanges(table, show);
}

void bind(ListView& model, QTableWidget* table) {
    table->setColumnCount(static_cast<int>(model.headings().size()));
    table->setHorizontalHeaderLabels(Q(model.headings()));
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setTabKeyNavigation(false);
    table->setWordWrap(false);
    // Every text whole: a column as wide as its widest, the last taking the rest.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    AttachWidget(model, table, [&model, table] {
        const QSignalBlocker quiet(table);  // filling it is no operator's choice
        const auto& rows = model.rows();
        if (table->rowCount() != static_cast<int>(rows.size()))
            table->setRowCount(static_cast<int>(rows.size()));
        for (int r = 0; r < table->rowCount(); ++r)
            for (int c = 0; c < table->columnCount(); ++c)
                ShowItem(table->item(r, c), Q(rows[r][c]),
                         [&](QTableWidgetItem* item) { table->setItem(r, c, item); });
        const int row = model.itemIndex();
        if (table->currentRow() != row) table->setCurrentCell(row, row < 0 ? -1 : 0);
        if (row >= 0 && !table->selectionModel()->isRowSelected(row))
            table->selectRow(row);
    });
    QObject::connect(table, &QTableWidget::currentCellChanged, [&model](int row) {
        if (row >= 0 && row != model.itemIndex()) model.select(row);
    });
    QObject::connect(table, &QAbstractItemView::activated,
                     [&model](const QModelIndex& index) { model.activate(index.row()); });
}

namespace {

// A word-wrapped label asks for the lines its text takes at its width, and
// its window grows to give them.
void GrowToShowAllLines(QLabel* label) {
    const int width = label->width() > 0 ? label->width() : label->parentWidget()->width();
    // An empty label has no height for a width (-1): it needs none.
    const int lines = std::max(0, label->heightForWidth(width));
    if (label->minimumHeight() == lines) return;
    label->setMinimumHeight(lines);
    QWidget* window = label->window();
    if (QLayout* layout = window->layout()) layout->activate();
    const int needed = window->minimumSizeHint().height();
    if (window->height() < needed) window->resize(window->width(), needed);
}

}  // namespace

void bind(StatusBar& model, QStatusBar* bar) {
    // A label rather than a status message: it stays, and screen readers see it.
    auto* text = new QLabel(bar);
    text->setTextFormat(Qt::PlainText);
    bar->addWidget(text, 1);
    auto* progress = new QProgressBar(bar);
    progress->setObjectName(QString::fromStdString(model.name()) + "Progress");
    progress->setAccessibleName("Progress");
    progress->setVisible(false);
    bar->addPermanentWidget(progress);
    // A status too long for one line takes more, rather than losing its end.
    text->setWordWrap(true);
    AttachWidget(model, bar, [&model, text, progress] {
        ShowText(text, Q(model.text()));
        GrowToShowAllLines(text);
        const bool running = model.progressTotal() > 0;
        if (running) {
            progress->setMaximum(model.progressTotal());
            progress->setValue(model.progress());
        }
        if (progress->isVisibleTo(progress->parentWidget()) != running) progress->setVisible(running);
    });
}

void bind(MenuItem& model, QAction* action) {
    const auto show = Attach(model, action, [&model, action] {
        ShowText(action, Q(model.caption()));
        const bool checkable = model.checkable() || model.checked();
        if (action->isCheckable() != checkable) action->setCheckable(checkable);
        if (action->isChecked() != model.checked()) action->setChecked(model.checked());
        if (action->isEnabled() != model.enabled()) action->setEnabled(model.enabled());
        if (action->isVisible() != model.visible()) action->setVisible(model.visible());
    });
    // A checked item chosen again stays checked: Qt has just unchecked it.
    QObject::connect(action, &QAction::triggered, [&model, show] {
        model.click();
        show();
    });
}

QStatusBar* addBoundStatusBar(QBoxLayout* column, StatusBar& model) {
    auto* status = new QStatusBar(column->parentWidget());
    column->addWidget(status);
    bind(model, status);
    status->setAccessibleName("Status");
    return status;
}

QLabel* addBoundPermanentLabel(QStatusBar* bar, Label& model) {
    auto* label = new QLabel(bar);
    bar->addPermanentWidget(label);
    bind(model, label);
    return label;
}

QAction* boundAction(MenuItem& model, QObject* parent) {
    auto* action = new QAction(parent);
    bind(model, action);
    return action;
}

namespace {

QMenu* FillMenu(QMenu* menu, MenuItem& title, const std::vector<MenuItem*>& items) {
    bind(title, menu->menuAction());
    for (MenuItem* item : items) menu->addAction(boundAction(*item, menu));
    return menu;
}

}  // namespace

QMenu* addBoundMenu(QMenuBar* bar, MenuItem& title, const std::vector<MenuItem*>& items) {
    return FillMenu(bar->addMenu(QString()), title, items);
}

QMenu* addBoundSubmenu(QMenu* parent, MenuItem& title, const std::vector<MenuItem*>& items) {
    return FillMenu(parent->addMenu(QString()), title, items);
}

void bind(Timer& model, QTimer* timer) {
    timer->setTimerType(Qt::PreciseTimer);
    Attach(model, timer, [&model, timer] {
        if (timer->interval() != model.interval()) timer->setInterval(model.interval());
        if (timer->isActive() == model.enabled()) return;
        if (model.enabled())
            timer->start();
        else
            timer->stop();
    });
    QObject::connect(timer, &QTimer::timeout, [&model] { model.fire(); });
}

void bind(Window& model, FormWidget* window) {
    window->resize(Scaled(model.clientWidth()), Scaled(model.clientHeight()));
    // The title-bar close asks the model, unless the model closed itself; a
    // disabled window, like a disabled control, takes no operator action.
    window->closeRequested = [&model] {
        return !model.visible() || (model.enabled() && model.close());
    };
    QObject::connect(window, &FormWidget::activated, [&model] { model.activate(); });
    // Where the model says so, Escape asks to close as the title bar does.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, window, &QWidget::close);
    Attach(model, window, [&model, window, escape] {
        escape->setEnabled(model.escapeCloses());
        if (window->windowTitle() != Q(model.caption())) window->setWindowTitle(Q(model.caption()));
        const QString tip = model.showHint() ? Q(model.hint()) : QString();
        if (window->toolTip() != tip) window->setToolTip(tip);
        if (window->testAttribute(Qt::WA_ForceDisabled) == model.enabled())
            window->setEnabled(model.enabled());
        if (model.visible() && !window->isVisible()) window->show();
        if (!model.visible() && window->isVisible()) window->close();
    });
    ListenWhileAlive(model.focusRequested, window, [window] { window->activateWindow(); });
}

void bind(FrequencyReadout& model, FrequencyReadoutWidget* readout) {
    AttachWidget(model, readout, [&model, readout] {
        readout->showReadout(model.cells(), model.chosenPlace(), Q(model.spokenValue()),
                             Q(model.spokenStep()));
    });
    QObject::connect(readout, &FrequencyReadoutWidget::placePointed,
                     [&model](int place) { model.choosePlace(place); });
    QObject::connect(readout, &FrequencyReadoutWidget::choiceMoved,
                     [&model](int places) { model.moveChoice(places); });
    QObject::connect(readout, &FrequencyReadoutWidget::stepped,
                     [&model](int place, int count) { model.stepDigit(place, count); });
}

}  // namespace ui::qt
