// The rig-control server over loopback TCP, a Qt socket as its client and
// the controller's main window on the emulated device as its rig: a
// frequency set from the client's line to the registers written and the
// answer back (goal: well under 5 ms), and a run of 1,000 frequency queries.
#include <benchmark/benchmark.h>

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <cmath>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "controller/KelvaneWindows.h"
#include "controller/MainWindowRig.h"
#include "remote/RigctlServer.h"
#include "usbsim/UsbSim.h"

namespace {

constexpr int Queries = 1000;

struct Bench {
    Bench() {
        heartbeat.start(20);
        usbsim::reset();
        synth = usbsim::plugSynthesizer();
        windows = std::make_unique<KelvaneWindows>(dispatcher, shared, "/nonexistent/rigctl_bench.ini");
        windows->MainWindow().FormMain.show();
        windows->MainWindow().Timer1.fire();
        rig = std::make_unique<MainWindowRig>(windows->MainWindow(), shared);
        server = std::make_unique<RigctlServer>(*rig);
        std::string error;
        server->Listen(0, error);
        QObject::connect(&client, &QTcpSocket::readyRead, &client, [this] { received += client.readAll(); });
        client.connectToHost(QHostAddress(QHostAddress::LocalHost), server->Port());
        ok = error.empty() && Spin([&] { return client.state() == QAbstractSocket::ConnectedState; });
    }

    // Runs the event loop, server and client alike, until `done` or for 10 s.
    template <class Done>
    bool Spin(Done done) {
        const QDeadlineTimer deadline(10000);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return done();
    }

    // Sends one line and waits for its answer of `size` bytes.
    bool Ask(const char* line, qsizetype size) {
        received.clear();
        client.write(line);
        client.flush();
        return Spin([&] { return received.size() >= size; });
    }

    QApplication& app = OffscreenApplication();  // before every Qt object
    NoPlatform platform;
    ui::Dispatcher dispatcher{platform, "rigctl_bench"};
    SharedState shared;
    std::shared_ptr<usbsim::Synthesizer> synth;
    std::unique_ptr<KelvaneWindows> windows;
    std::unique_ptr<MainWindowRig> rig;
    std::unique_ptr<RigctlServer> server;
    QTcpSocket client;
    QByteArray received;
    QTimer heartbeat;  // wakes the event loop's wait now and then
    bool ok = false;
};

void BM_SetFrequencyRoundTrip(benchmark::State& state) {
    Bench bench;
    if (!bench.ok) return state.SkipWithError("no connection");
    bool low = false;
    for (auto _ : state) {
        low = !low;
        if (!bench.Ask(low ? "F 7074000\n" : "F 14074000\n", 7) || bench.received != "RPRT 0\n")
            return state.SkipWithError("no answer");
        state.PauseTiming();
        // The answer came after the registers were written.
        const double expected = low ? 7.074 : 14.074;
        if (std::abs(bench.synth->outputFrequencyMHz() / expected - 1) > 1e-5)
            return state.SkipWithError("registers not written");
        usbsim::clearTransfers();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SetFrequencyRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_GetFrequencyQueries(benchmark::State& state) {
    Bench bench;
    if (!bench.ok || !bench.Ask("F 14074000\n", 7)) return state.SkipWithError("no connection");
    for (auto _ : state) {
        for (int i = 0; i < Queries; ++i)
            if (!bench.Ask("f\n", 9) || bench.received != "14074000\n") return state.SkipWithError("no answer");
    }
    state.counters["per query"] = benchmark::Counter(
        Queries, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GetFrequencyQueries)->Unit(benchmark::kMillisecond);

}  // namespace
