// Appending lines to a list box through its model and the Qt binder, on
// Qt's offscreen platform: each line must cost the same however many came
// before (a 64 KiB image lists as 4,096 lines).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListWidget>
#include <string>

#include "ui/Controls.h"
#include "ui/qt/Binders.h"

namespace {

class NoPlatform : public ui::Platform {
public:
    void beep() override {}
    void sleepMs(int) override {}
    void repaintNow() override {}
    std::string programDirectory() override { return "."; }
    std::string userConfigDirectory() override { return "."; }
    std::string openFileName(const std::string&, const std::string&) override { return {}; }
    std::string saveFileName(const std::string&, const std::string&) override { return {}; }
    void showError(const std::string&, const std::string&) override {}
    long long monotonicMs() override { return 0; }
};

QApplication& Application() {
    static int argc = 1;
    static char name[] = "ui_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

void BM_AppendListLines(benchmark::State& state) {
    Application();
    NoPlatform platform;
    ui::Dispatcher dispatcher(platform, "ui_bench");
    const int count = static_cast<int>(state.range(0));
    const std::string line = "0000  FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF ";
    for (auto _ : state) {
        ui::ListBox model(dispatcher, "ListBox1");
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

}  // namespace
