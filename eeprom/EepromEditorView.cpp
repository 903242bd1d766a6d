#include "eeprom/EepromEditorView.h"

#include <array>

#include <QFontMetrics>
#include <QHeaderView>
#include <QListWidget>
#include <QMenuBar>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include "eeprom/EepromLayout.h"
#include "ui/qt/Binders.h"
#include "ui/qt/Widgets.h"

using ui::qt::bind;

namespace {

constexpr int ListHeight = 273;
constexpr int ListFontPixels = 16;
constexpr int LabelColumnWidth = 450;
constexpr int ValueColumnWidth = 100;
constexpr int RowHeight = 18;
constexpr int CellPadding = 12;  // room beside a cell's text, both sides together

QMenuBar* BuildMenu(EepromEditor& editor, QWidget* window) {
    auto* bar = new QMenuBar(window);
    bar->setObjectName("mainMenu");
    bar->setAccessibleName("Main menu");
    ui::qt::addBoundMenu(bar, editor.fileMenu, {&editor.loadItem, &editor.saveItem});
    ui::qt::addBoundMenu(bar, editor.eepromMenu,
                         {&editor.readItem, &editor.writeItem, &editor.clearItem});
    return bar;
}

QListWidget* BuildListing(EepromEditor& editor, QWidget* window) {
    auto* list = new QListWidget(window);
    list->setFixedHeight(ui::qt::Scaled(ListHeight));
    bind(editor.listing, list);
    ui::qt::UseFixedFont(list, ListFontPixels);
    list->setAccessibleName("EEPROM bytes");
    return list;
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
// font needs more to show a whole label (the current row's in bold) or
// value: `widened` is the width added. The grid never gets narrower than
// its columns as they open; the operator may widen the value columns.
QTableWidget* BuildGrid(EepromEditor& editor, QWidget* window, int& widened) {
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
    widened = labelWidth - ui::qt::Scaled(LabelColumnWidth);
    std::array<int, 2> widths{};
    for (int column = 0; column < 2; ++column) {
        widths[column] = std::max(ui::qt::Scaled(ValueColumnWidth),
                                  widest[column] + ui::qt::Scaled(CellPadding));
        grid->setColumnWidth(column, widths[column]);
        widened += widths[column] - ui::qt::Scaled(ValueColumnWidth);
    }
    KeepWidthsAtLeast(values, widths);
    grid->setMinimumWidth(labelWidth + grid->columnWidth(0) + grid->columnWidth(1) +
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
    int widened = 0;
    column->addWidget(BuildGrid(editor, window, widened), 1);
    ui::qt::addBoundStatusBar(column, editor.statusBar);
    bind(editor.window, window);
    window->resize(window->width() + widened, window->height());
}

EepromEditorView::~EepromEditorView() = default;

QWidget* EepromEditorView::window() const { return window_.get(); }
