#include "ui/qt/Binders.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>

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

// Names the object after the control and shows `update` now and after every
// change of the model, until the object is destroyed.
void Attach(Control& model, QObject* object, std::function<void()> update) {
    object->setObjectName(Q(model.name()));
    QObject::connect(object, &QObject::destroyed, [&model] {
        model.changed = nullptr;
        model.focusRequested = nullptr;
    });
    model.changed = std::move(update);
    model.changed();
}

// A child widget also follows the model's enabled and visible state and its
// focus requests. Both are compared with the widget's own setting, not with
// what its parents make of it.
void AttachWidget(Control& model, QWidget* widget, std::function<void()> show) {
    model.focusRequested = [widget] { widget->setFocus(); };
    Attach(model, widget, [&model, widget, show = std::move(show)] {
        if (widget->testAttribute(Qt::WA_ForceDisabled) == model.enabled())
            widget->setEnabled(model.enabled());
        if (widget->isHidden() == model.visible()) widget->setVisible(model.visible());
        show();
    });
}

// The character a key types, as the models' key filters see it (non-ASCII
// text by its first UTF-8 byte); 0 for a key that types none.
char TypedChar(const QKeyEvent& event) {
    switch (event.key()) {
    case Qt::Key_Backspace:
        return '\b';
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return '\r';
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
    case Qt::Key_Escape:
        return 0;
    default:
        break;
    }
    const QByteArray text = event.text().toUtf8();
    return text.isEmpty() ? 0 : text[0];
}

// An edit's key presses pass the model's key filter; leaving the field and
// clicking it reach the model.
class EditEvents : public QObject {
public:
    EditEvents(Edit& model, QLineEdit* edit) : QObject(edit), model_(model), edit_(edit) {
        edit->installEventFilter(this);
    }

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
        if (taken == key) return false;
        if (taken != 0) edit_->insert(QString(QLatin1Char(taken)));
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
};

// Typed keys edit the grid's current cell through the model.
class GridKeys : public QObject {
public:
    GridKeys(StringGrid& model, QTableWidget* table) : QObject(table), model_(model) {
        table->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const char key = TypedChar(static_cast<const QKeyEvent&>(*event));
        if (key == 0) return false;
        model_.typeKey(key);
        return true;
    }

private:
    StringGrid& model_;
};

}  // namespace

void bind(Label& model, QLabel* label) {
    label->setTextFormat(Qt::PlainText);
    AttachWidget(model, label, [&model, label] {
        const QString caption = Q(model.caption()).replace(u'\r', u'\n');
        ShowText(label, caption);
        ShowAccessibleName(label, caption);
        const QColor color = Q(model.color());
        QPalette palette = label->palette();
        if (palette.color(QPalette::WindowText) == color) return;
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    });
}

void bind(Edit& model, QLineEdit* edit) {
    AttachWidget(model, edit, [&model, edit] { ShowText(edit, Q(model.text())); });
    new EditEvents(model, edit);
    QObject::connect(edit, &QLineEdit::textEdited,
                     [&model](const QString& text) { model.edited(text.toStdString()); });
}

void bind(WheelEdit& model, WheelLineEdit* edit) {
    bind(static_cast<Edit&>(model), edit);
    QObject::connect(edit, &WheelLineEdit::wheelUp, [&model] { model.wheelUp(); });
    QObject::connect(edit, &WheelLineEdit::wheelDown, [&model] { model.wheelDown(); });
    QObject::connect(edit, &WheelLineEdit::mouseMoved, [&model] { model.mouseMove(); });
}

void bind(CheckBox& model, QCheckBox* box) {
    AttachWidget(model, box, [&model, box] {
        ShowCaption(box, model.caption());
        if (box->isChecked() != model.checked()) box->setChecked(model.checked());
    });
    // Qt has already flipped the box; the model's click flips it too and
    // shows whatever its event makes of it.
    QObject::connect(box, &QCheckBox::clicked, [&model] { model.click(); });
}

void bind(ComboBox& model, QComboBox* box) {
    AttachWidget(model, box, [&model, box] {
        const QStringList items = Q(model.items());
        QStringList shown;
        for (int i = 0; i < box->count(); ++i) shown << box->itemText(i);
        if (shown != items) {
            box->clear();
            box->addItems(items);
        }
        if (box->currentIndex() != model.itemIndex()) box->setCurrentIndex(model.itemIndex());
    });
    // activated: the operator's choice only, never a program change.
    QObject::connect(box, &QComboBox::activated, [&model](int index) { model.select(index); });
}

void bind(Button& model, QPushButton* button) {
    AttachWidget(model, button, [&model, button] { ShowCaption(button, model.caption()); });
    QObject::connect(button, &QPushButton::clicked, [&model] { model.click(); });
}

void bind(SpeedButton& model, QAbstractButton* button) {
    button->setCheckable(true);
    AttachWidget(model, button, [&model, button] {
        ShowCaption(button, model.caption());
        if (button->isChecked() != model.down()) button->setChecked(model.down());
    });
    QObject::connect(button, &QAbstractButton::clicked, [&model] { model.click(); });
}

void bind(Shape& model, CircleShape* shape) {
    AttachWidget(model, shape, [&model, shape] {
        const QColor brush = Q(model.brush());
        if (shape->brush() != brush) shape->setBrush(brush);
    });
}

void bind(ListBox& model, QListWidget* list) {
    list->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    AttachWidget(model, list, [&model, list] {
        const QStringList lines = Q(model.lines());
        QStringList shown;
        for (int i = 0; i < list->count(); ++i) shown << list->item(i)->text();
        if (shown == lines) return;
        list->clear();
        list->addItems(lines);
    });
}

void bind(StringGrid& model, QTableWidget* table) {
    table->setColumnCount(model.columns() - 1);
    table->setRowCount(model.rows() - 1);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    AttachWidget(model, table, [&model, table] {
        for (int c = 1; c < model.columns(); ++c)
            ShowItem(table->horizontalHeaderItem(c - 1), Q(model.cell(c, 0)),
                     [&](QTableWidgetItem* item) { table->setHorizontalHeaderItem(c - 1, item); });
        for (int r = 1; r < model.rows(); ++r) {
            ShowItem(table->verticalHeaderItem(r - 1), Q(model.cell(0, r)),
                     [&](QTableWidgetItem* item) { table->setVerticalHeaderItem(r - 1, item); });
            for (int c = 1; c < model.columns(); ++c)
                ShowItem(table->item(r - 1, c - 1), Q(model.cell(c, r)),
                         [&](QTableWidgetItem* item) { table->setItem(r - 1, c - 1, item); });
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
    new GridKeys(model, table);
}

void bind(StatusBar& model, QStatusBar* bar) {
    // A label rather than a status message: it stays, and screen readers see it.
    auto* text = new QLabel(bar);
    text->setTextFormat(Qt::PlainText);
    bar->addWidget(text, 1);
    AttachWidget(model, bar, [&model, text] { ShowText(text, Q(model.text())); });
}

void bind(MenuItem& model, QAction* action) {
    Attach(model, action, [&model, action] {
        ShowText(action, Q(model.caption()));
        // Only a checked item shows a check mark, as in a plain menu.
        if (action->isCheckable() != model.checked()) action->setCheckable(model.checked());
        if (action->isChecked() != model.checked()) action->setChecked(model.checked());
        if (action->isEnabled() != model.enabled()) action->setEnabled(model.enabled());
        if (action->isVisible() != model.visible()) action->setVisible(model.visible());
    });
    // A checked item chosen again stays checked: Qt has just unchecked it.
    QObject::connect(action, &QAction::triggered, [&model] {
        model.click();
        if (model.changed) model.changed();
    });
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
    window->resize(model.clientWidth(), model.clientHeight());
    // The title-bar close asks the model, unless the model closed itself; a
    // disabled window, like a disabled control, takes no operator action.
    window->closeRequested = [&model] {
        return !model.visible() || (model.enabled() && model.close());
    };
    QObject::connect(window, &FormWidget::activated, [&model] { model.activate(); });
    Attach(model, window, [&model, window] {
        if (window->windowTitle() != Q(model.caption())) window->setWindowTitle(Q(model.caption()));
        if (window->toolTip() != Q(model.hint())) window->setToolTip(Q(model.hint()));
        if (window->testAttribute(Qt::WA_ForceDisabled) == model.enabled())
            window->setEnabled(model.enabled());
        if (model.visible() && !window->isVisible()) window->show();
        if (!model.visible() && window->isVisible()) window->close();
    });
    model.focusRequested = [window] { window->activateWindow(); };
}

}  // namespace ui::qt
