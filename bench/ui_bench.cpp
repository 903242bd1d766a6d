// Control models through their Qt binders, on Qt's offscreen platform.
// Appending lines to a list box: each line must cost the same however many
// came before (a 64 KiB image lists as 4,096 lines). A full refresh of the
// EEPROM editor's listing and grid (32 lines, 3 x 88 cells): goal well under
// 10 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListWidget>
#include <QTableWidget>
#include <array>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "eeprom/EepromLayout.h"
#include "ui/Controls.h"
#include "ui/qt/Binders.h"

namespace {

void BM_AppendListLines(benchmark::State& state) {
    OffscreenApplication();
    NoPlatform platform;
    ui::Dispatcher dispatcher(platform, "ui_bench");
    const int count = static_cast<int>(state.range(0));
    const std::string line = "0000  FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF ";
    for (auto _ : state) {
        ui::ListBox model(dispatcher, "listing");
        QListWidget list;
        list.resize(688, 273);
        list.show();
        ui::qt::bind(model, &list);
        for (int i = 0; i < count; ++i) model.add(line);
        QCoreApplication::processEvents();  // lays the list out and paints it
        benchmark::DoNotOptimize(list.count());
    }
    state.SetComplexityN(count);
}
BENCHMARK(BM_AppendListLines)->RangeMultiplier(2)->Range(512, 4096)->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// Two images that differ in every byte, so every line and value cell changes.
std::vector<std::string> GridTexts(std::uint8_t seed) {
    std::array<std::uint8_t, EepromBytes> image;
    for (int a = 0; a < EepromBytes; ++a) image[a] = static_cast<std::uint8_t>(a + seed);
    GridCells cells;
    RenderGrid(image, GridColumnSet::Both, cells);
    std::vector<std::string> texts;
    for (const auto& row : cells) texts.insert(texts.end(), row.begin(), row.end());
    return texts;
}

std::vector<std::string> ListingOf(std::uint8_t seed) {
    std::array<std::uint8_t, EepromBytes> image;
    for (int a = 0; a < EepromBytes; ++a) image[a] = static_cast<std::uint8_t>(a + seed);
    return RenderListing(image);
}

void BM_RefreshEepromListingAndGrid(benchmark::State& state) {
    OffscreenApplication();
    NoPlatform platform;
    ui::Dispatcher dispatcher(platform, "ui_bench");
    ui::ListBox listing(dispatcher, "listing");
    ui::StringGrid grid(dispatcher, "grid", GridColumns, GridRows);
    QWidget window;
    window.resize(688, 563);
    auto* list = new QListWidget(&window);
    list->setGeometry(0, 0, 688, 273);
    auto* table = new QTableWidget(&window);
    table->setGeometry(0, 273, 688, 270);
    ui::qt::bind(listing, list);
    ui::qt::bind(grid, table);
    window.show();
    const std::vector<std::string> lines[] = {ListingOf(0), ListingOf(1)};
    const std::vector<std::string> cells[] = {GridTexts(0), GridTexts(1)};
    int which = 0;
    for (auto _ : state) {
        which = 1 - which;
        listing.setLines(lines[which]);
        grid.setCells(cells[which]);
        QCoreApplication::processEvents();  // paints the change
    }
}
BENCHMARK(BM_RefreshEepromListingAndGrid)->Unit(benchmark::kMillisecond);

}  // namespace
