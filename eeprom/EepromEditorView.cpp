#include "eeprom/EepromEditorView.h"

#include <algorithm>
#include <array>

#include <QAction>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeySequence>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include "eeprom/EepromLayout.h"
#include "ui/qt/Binders.h"
#include "ui/qt/TextColors.h"
#include "ui/qt/Widgets.h"

using ui::qt::bind;

namespace {

constexpr int ListHeight = 273;
constexpr int ListFontPixels = 16;
constexpr int LabelColumnWidth = 450;
constexpr int ValueColumnWidth = 100;
constexpr int MeaningColumnWidth = 220;
constexpr int MeaningGridColumn = MeaningColumn - 1;  // the table's, without the labels
constexpr int ListingAddressChars = 6;  // "0000  "
constexpr int ListingByteChars = 3;     // "FF "
constexpr int RowHeight = 18;
constexpr int CellPadding = 12;  // room beside a cell's text, both sides together

QMenuBar* BuildMenu(EepromEditor& editor, QWidget* window) {
    auto* bar = new QMenuBar(window);
    bar->setObjectName("mainMenu");
    bar->setAccessibleName("Main menu");
    const QMenu* file =
        ui::qt::addBoundMenu(bar, editor.fileMenu, {&editor.loadItem, &editor.saveItem});
    ui::qt::addBoundMenu(bar, editor.eepromMenu,
                         {&editor.readItem, &editor.writeItem, &editor.clearItem});
    file->findChild<QAction*>("loadItem")->setShortcuts(QKeySequence::Open);
    file->findChild<QAction*>("saveItem")->setShortcuts(QKeySequence::Save);
    return bar;
}

// Draws a listing line with the bytes that changed in the colours of a
// change, each byte where its two digits stand in the fixed-pitch line.
class ChangedBytes : public QStyledItemDelegate {
public:
    ChangedBytes(const EepromEditor& editor, QListWidget* list)
        : QStyledItemDelegate(list), editor_(editor), list_(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QStyle* style = list_->style();
        const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &item, list_);
        const int left =
            text.left() + style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list_) + 1;
        const QFontMetrics metrics(item.font);
        const ui::qt::MarkColors colors = ui::qt::MarkedColors(list_->palette());
        painter->save();
        painter->setFont(item.font);
        for (int k = 0; k < 16; ++k) {
            if (!editor_.ByteChanged(16 * index.row() + k)) continue;
            const int first = ListingAddressChars + ListingByteChars * k;
            const QString digits = item.text.mid(first, 2);
            const QRect place(left + metrics.horizontalAdvance(item.text.left(first)), text.top(),
                              metrics.horizontalAdvance(digits), text.height());
            painter->fillRect(place, colors.background);
            painter->setPen(colors.text);
            painter->drawText(place, Qt::AlignLeft | Qt::AlignVCenter, digits);
        }
        painter->restore();
    }

private:
    const EepromEditor& editor_;
    QListWidget* list_;
};

QListWidget* BuildListing(EepromEditor& editor, QWidget* window) {
    auto* list = new QListWidget(window);
    list->setFixedHeight(ui::qt::Scaled(ListHeight));
    bind(editor.listing, list);
    ui::qt::UseFixedFont(list, ListFontPixels);
    list->setAccessibleName("EEPROM bytes");
    list->setItemDelegate(new ChangedBytes(editor, list));
    // The marks change with no change of the lines' text.
    const int listener = editor.listing.changed.add([list] { list->viewport()->update(); });
    QObject::connect(list, &QObject::destroyed,
                     [&editor, listener] { editor.listing.changed.remove(listener); });
    return list;
}

// The widest meaning the grid shows now.
int WidestMeaning(const QFontMetrics& metrics, const ui::StringGrid& grid) {
    int widest = 0;
    for (int row = 1; row < GridRows; ++row)
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(
                                      grid.cell(MeaningColumn, row))));
    return widest;
}

// The widest meaning of an erased image, whose words are the longest.
int WidestErasedMeaning(const QFontMetrics& metrics) {
    std::array<std::uint8_t, EepromBytes> erased;
    erased.fill(0xFF);
    int widest = 0;
    for (int row = 1; row < GridRows; ++row)
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(
                                      FieldMeaning(erased, row))));
    return widest;
}

// The widest of the hex digits, which the value cells are made of: in most
// fonts it is not F but B, C or D.
QChar WidestDigit(const QFontMetrics& metrics) {
    QChar widest = u'0';
    for (const QChar digit : QStringLiteral("0123456789ABCDEF"))
        if (metrics.horizontalAdvance(digit) > metrics.horizontalAdvance(widest)) widest = digit;
    return widest;
}

// The widest text each value column can hold: an erased image gives each
// field its longest text, and each of its digits is taken as the widest.
std::array<int, 2> WidestValues(const QFontMetrics& metrics) {
    std::array<std::uint8_t, EepromBytes> erased;
    erased.fill(0xFF);
    GridCells cells;
    RenderGrid(erased, GridColumnSet::Both, cells);
    const QChar digit = WidestDigit(metrics);
    std::array<int, 2> widest{};
    for (const auto& row : cells)
        for (int column : {DecimalColumn, HexColumn}) {
            const auto digits = static_cast<qsizetype>(row[column].size());
            const int width = metrics.horizontalAdvance(QString(digits, digit));
            widest[column - DecimalColumn] = std::max(widest[column - DecimalColumn], width);
        }
    return widest;
}

// The operator may widen a value column, never make it narrower than `least`.
void KeepWidthsAtLeast(QHeaderView* values, const std::array<int, 2>& least) {
    values->setSectionResizeMode(QHeaderView::Interactive);
    QObject::connect(values, &QHeaderView::sectionResized, values,
                     [values, least](int column, int, int width) {
                         if (column < 2 && width < least[column])
                             values->resizeSection(column, least[column]);
                     });
}

// The fixed column, the labels, is the table's row header. The columns are
// as wide as the window's drawing gives them, or wider where the desktop's
// font needs more to show a whole label (the current row's in bold), value
// or meaning; the meanings' column follows the window's drawing out. The
// grid never gets narrower than its columns as they open, and the window
// grows to hold it; the operator may widen the value columns.
QTableWidget* BuildGrid(EepromEditor& editor, QWidget* window) {
    auto* grid = new QTableWidget(window);
    bind(editor.fieldGrid, grid);
    QHeaderView* labels = grid->verticalHeader();
    QHeaderView* values = grid->horizontalHeader();
    const int rowHeight = ui::qt::Scaled(RowHeight);
    labels->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    labels->setMinimumSectionSize(rowHeight);
    labels->setDefaultSectionSize(rowHeight);
    labels->setSectionResizeMode(QHeaderView::Fixed);
    const int labelWidth = std::max(ui::qt::Scaled(LabelColumnWidth), labels->sizeHint().width());
    labels->setFixedWidth(labelWidth);
    const auto widest = WidestValues(grid->fontMetrics());
    std::array<int, 2> widths{};
    for (int column = 0; column < 2; ++column) {
        widths[column] = std::max(ui::qt::Scaled(ValueColumnWidth),
                                  widest[column] + ui::qt::Scaled(CellPadding));
        grid->setColumnWidth(column, widths[column]);
    }
    KeepWidthsAtLeast(values, widths);
    const auto meaningWidth = [grid, &editor] {
        return WidestMeaning(grid->fontMetrics(), editor.fieldGrid) + ui::qt::Scaled(CellPadding);
    };
    const int erasedWidth = WidestErasedMeaning(grid->fontMetrics()) + ui::qt::Scaled(CellPadding);
    grid->setColumnWidth(MeaningGridColumn,
                         std::max({ui::qt::Scaled(MeaningColumnWidth), meaningWidth(), erasedWidth}));
    // A longer meaning than any before widens its column.
    const int listener = editor.fieldGrid.changed.add([grid, meaningWidth] {
        const int width = meaningWidth();
        if (width > grid->columnWidth(MeaningGridColumn))
            grid->setColumnWidth(MeaningGridColumn, width);
    });
    QObject::connect(grid, &QObject::destroyed,
                     [&editor, listener] { editor.fieldGrid.changed.remove(listener); });
    grid->setMinimumWidth(labelWidth + grid->columnWidth(0) + grid->columnWidth(1) +
                          grid->columnWidth(MeaningGridColumn) +
                          2 * grid->frameWidth() +
                          grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    grid->setAccessibleName("EEPROM fields");
    return grid;
}

}  // namespace

EepromEditorView::EepromEditorView(EepromEditor& editor)
    : window_(std::make_unique<ui::qt::FormWidget>()) {
    ui::qt::FormWidget* window = window_.get();
    window->setAttribute(Qt::WA_QuitOnClose, false);
    ui::qt::RemoveMinimizeAndMaximizeBoxes(window);
    QVBoxLayout* column = ui::qt::ColumnLayout(window);
    column->setMenuBar(BuildMenu(editor, window));
    column->addWidget(BuildListing(editor, window));
    column->addWidget(BuildGrid(editor, window), 1);
    ui::qt::addBoundStatusBar(column, editor.statusBar);
    bind(editor.window, window);
    // The title says when the image is modified; the place stays the window's.
    window->setPlaceName("EEPROM Editor");
}

EepromEditorView::~EepromEditorView() = default;

QWidget* EepromEditorView::window() const { return window_.get(); }
