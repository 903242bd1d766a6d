// Moravel's hot paths against the emulated bus. The bus report into its Qt
// list, on Qt's offscreen platform: 20 devices with two configurations each,
// about a thousand lines (goal: well under 50 ms). One tick of the key poll:
// a 1-byte transfer on the kept handle, the result line, the indicators and
// the status bar through their models (goal: well under 1% of the 10 ms
// period, i.e. 100 microseconds).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListWidget>
#include <string>

#include "BenchSupport.h"
#include "testconsole/BusReport.h"
#include "testconsole/TestConsole.h"
#include "ui/Controls.h"
#include "ui/qt/Binders.h"
#include "usbsim/UsbSim.h"

namespace {

usbsim::DeviceSpec TwoConfigDevice(int number) {
    const usbsim::EndpointSpec in{.address = 0x81, .maxPacketSize = 64};
    const usbsim::EndpointSpec out{.address = 0x02, .attributes = 0x02, .maxPacketSize = 64};
    const usbsim::AltSettingSpec setting{.endpoints = {in, out}};
    const usbsim::ConfigSpec config{.totalLength = 32, .interfaces = {usbsim::InterfaceSpec{{setting}}}};
    usbsim::DeviceSpec spec;
    spec.vendorId = 0x1234;
    spec.productId = static_cast<std::uint16_t>(number);
    spec.manufacturer = "Bench Devices";
    spec.product = "Device " + std::to_string(number);
    spec.serial = std::to_string(1000 + number);
    spec.configs = {config, config};
    spec.configs[1].configurationValue = 2;
    return spec;
}

void BM_ReportTwentyDevicesIntoTheList(benchmark::State& state) {
    OffscreenApplication();
    usbsim::reset();
    for (int i = 0; i < 20; ++i) usbsim::plugDevice(i < 10 ? "001" : "002", TwoConfigDevice(i));
    NoPlatform platform;
    ui::Dispatcher dispatcher(platform, "busreport_bench");
    ui::ListBox model(dispatcher, "listing");
    QListWidget list;
    list.resize(688, 273);
    list.show();
    ui::qt::bind(model, &list);
    for (auto _ : state) {
        model.clear();
        ReportBuses([&](const std::string& line) { model.add(line); });
        QCoreApplication::processEvents();  // lays the list out and paints it
        benchmark::DoNotOptimize(list.count());
    }
    state.counters["lines"] = static_cast<double>(list.count());
    usbsim::reset();
}
BENCHMARK(BM_ReportTwentyDevicesIntoTheList)->Unit(benchmark::kMillisecond);

void BM_ConsoleKeyPoll(benchmark::State& state) {
    usbsim::reset();
    const auto synth = usbsim::plugSynthesizer();
    NoPlatform platform;
    ui::Dispatcher dispatcher(platform, "testconsole_bench");
    TestConsole console(dispatcher);
    console.OnCreate();
    console.keyPollButton.click();
    std::uint8_t key = 0x22;
    for (auto _ : state) {
        key ^= 0x20;  // every tick sees a change
        synth->setKeyBits(key);
        console.keyPollTimer.fire();
        benchmark::DoNotOptimize(console.statusBar.text());
    }
    console.keyPollButton.click();
    usbsim::clearTransfers();
}
BENCHMARK(BM_ConsoleKeyPoll)->Unit(benchmark::kMicrosecond);

}  // namespace
