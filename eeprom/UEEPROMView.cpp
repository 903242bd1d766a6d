#include "eeprom/UEEPROMView.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QListWidget>
#include <QMenuBar>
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
constexpr int CellPadding = 12;  // room either side of a cell's text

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
    list->setFixedHeight(ListHeight);
    bind(editor.ListBox1, list);
    ui::qt::UseFixedFont(list, ListFontPixels);
    list->setAccessibleName("EEPROM bytes");
    return list;
}

// The widest text of each grid column, as an erased image shows it: every
// field then holds its largest value.
std::array<int, GridColumns> WidestTexts(const QFontMetrics& labels, const QFontMetrics& values) {
    std::array<std::uint8_t, EepromBytes> erased;
    erased.fill(0xFF);
    GridCells cells;
    RenderGrid(erased, GridColumnSet::Both, cells);
    std::array<int, GridColumns> widest{};
    for (const auto& row : cells)
        for (int column = 0; column < GridColumns; ++column) {
            const QFontMetrics& metrics = column == 0 ? labels : values;
            const int width = metrics.horizontalAdvance(QString::fromStdString(row[column]));
            widest[column] = std::max(widest[column], width);
        }
    return widest;
}

// The fixed column, the labels, is the table's row header. The columns are
// as wide as the window's design gives them, or wider where the desktop's
// font needs more to show a whole label or value: `widened` is the width added.
QTableWidget* BuildGrid(EepromEditor& editor, QWidget* window, int& widened) {
    auto* grid = new QTableWidget(window);
    bind(editor.SG, grid);
    QHeaderView* labels = grid->verticalHeader();
    QHeaderView* values = grid->horizontalHeader();
    const auto widest = WidestTexts(labels->fontMetrics(), grid->fontMetrics());
    const int labelWidth = std::max(LabelColumnWidth, widest[0] + CellPadding);
    const int valueWidths[] = {std::max(ValueColumnWidth, widest[DecimalColumn] + CellPadding),
                               std::max(ValueColumnWidth, widest[HexColumn] + CellPadding)};
    labels->setFixedWidth(labelWidth);
    labels->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    labels->setMinimumSectionSize(RowHeight);
    labels->setDefaultSectionSize(RowHeight);
    labels->setSectionResizeMode(QHeaderView::Fixed);
    values->setSectionResizeMode(QHeaderView::Fixed);
    for (int column = 0; column < 2; ++column) grid->setColumnWidth(column, valueWidths[column]);
    grid->setAccessibleName("EEPROM fields");
    widened = labelWidth - LabelColumnWidth + valueWidths[0] + valueWidths[1] -
              2 * ValueColumnWidth;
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
