#include "eeprom/UEEPROMView.h"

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
    bar->setObjectName("MainMenu1");
    bar->setAccessibleName("Main menu");
    ui::qt::addBoundMenu(bar, editor.File1, {&editor.Load1, &editor.Save1});
    ui::qt::addBoundMenu(bar, editor.EEPROM1,
                         {&editor.ReadEEPROM2, &editor.readEEPROM1, &editor.Clearbuffer1});
    return bar;
}

QListWidget* BuildListing(EepromEditor& editor, QWidget* window) {
    auto* list = new QListWidget(window);
    list->setFixedHeight(ui::qt::Scaled(ListHeight));
    bind(editor.ListBox1, list);
    ui::qt::UseFixedFont(list, ListFontPixels);
    list->setAccessibleName("EEPROM bytes");
    return list;
}

// The widest text of the two value columns, as an erased image shows them:
// every field then holds its largest value.
std::array<int, 2> WidestValues(const QFontMetrics& metrics) {
    std::array<std::uint8_t, EepromBytes> erased;
    erased.fill(0xFF);
    GridCells cells;
    RenderGrid(erased, GridColumnSet::Both, cells);
    std::array<int, 2> widest{};
    for (const auto& row : cells)
        for (int column : {DecimalColumn, HexColumn}) {
            const int width = metrics.horizontalAdvance(QString::fromStdString(row[column]));
            widest[column - DecimalColumn] = std::max(widest[column - DecimalColumn], width);
        }
    return widest;
}

// The fixed column, the labels, is the table's row header. The columns are
// as wide as the window's drawing gives them, or wider where the desktop's
// font needs more to show a whole label (the current row's in bold) or
// value: `widened` is the width added. The grid never gets narrower than
// its columns.
QTableWidget* BuildGrid(EepromEditor& editor, QWidget* window, int& widened) {
    auto* grid = new QTableWidget(window);
    bind(editor.SG, grid);
    QHeaderView* labels = grid->verticalHeader();
    QHeaderView* values = grid->horizontalHeader();
    const int rowHeight = ui::qt::Scaled(RowHeight);
    labels->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    labels->setMinimumSectionSize(rowHeight);
    labels->setDefaultSectionSize(rowHeight);
    labels->setSectionResizeMode(QHeaderView::Fixed);
    values->setSectionResizeMode(QHeaderView::Fixed);
    const int labelWidth = std::max(ui::qt::Scaled(LabelColumnWidth), labels->sizeHint().width());
    labels->setFixedWidth(labelWidth);
    const auto widest = WidestValues(grid->fontMetrics());
    widened = labelWidth - ui::qt::Scaled(LabelColumnWidth);
    for (int column = 0; column < 2; ++column) {
        const int width = std::max(ui::qt::Scaled(ValueColumnWidth),
                                   widest[column] + ui::qt::Scaled(CellPadding));
        grid->setColumnWidth(column, width);
        widened += width - ui::qt::Scaled(ValueColumnWidth);
    }
    grid->setMinimumWidth(labelWidth + grid->columnWidth(0) + grid->columnWidth(1) +
                          2 * grid->frameWidth() +
                          grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    grid->setAccessibleName("EEPROM fields");
    return grid;
}

}  // namespace

TFormEEPROMView::TFormEEPROMView(EepromEditor& editor)
    : window_(std::make_unique<ui::qt::FormWidget>()) {
    ui::qt::FormWidget* window = window_.get();
    window->setAttribute(Qt::WA_QuitOnClose, false);
    ui::qt::RemoveMinimizeAndMaximizeBoxes(window);
    QVBoxLayout* column = ui::qt::ColumnLayout(window);
    column->setMenuBar(BuildMenu(editor, window));
    column->addWidget(BuildListing(editor, window));
    int widened = 0;
    column->addWidget(BuildGrid(editor, window, widened), 1);
    ui::qt::addBoundStatusBar(column, editor.StatusBar1);
    bind(editor.FormEEPROM, window);
    window->resize(window->width() + widened, window->height());
}

TFormEEPROMView::~TFormEEPROMView() = default;

QWidget* TFormEEPROMView::window() const { return window_.get(); }
