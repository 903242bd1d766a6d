// The rig-control server over loopback TCP, a Qt socket as its client and
// the controller's main window on the emulated device as its rig: a
// frequency set from the client's line to the registers written and the
// answer back (goal: well under 5 ms), and a run of 1,000 frequency queries,
// each in the plain and an extended form. Then the session alone, without
// the network: a plain f or F answer costs well under 1 ms of host time.
#include <benchmark/benchmark.h>

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>

#include "BenchSupport.h"
#include "controller/KelvaneWindows.h"
#include "remote/RigctlProtocol.h"
#include "remote/RigctlServer.h"
#include "usbsim/UsbSim.h"

namespace {

constexpr int Queries = 1000;

struct Bench {
    Bench() {
        heartbeat.start(20);
        usbsim::reset();
        synth = usbsim::plugSynthesizer();
        windows = std::make_unique<KelvaneWindows>(dispatcher, session);
        windows->Main().window.show();
        windows->Main().onlinePollTimer.fire();
        server = std::make_unique<RigctlServer>(windows->Synth().rig);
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
    // No settings file: the defaults.
    Session session{shared, {"/nonexistent/rigctl_bench.ini"}};
    std::shared_ptr<usbsim::Synthesizer> synth;
    std::unique_ptr<KelvaneWindows> windows;
    std::unique_ptr<RigctlServer> server;
    QTcpSocket client;
    QByteArray received;
    QTimer heartbeat;  // wakes the event loop's wait now and then
    bool ok = false;
};

// `prefix` picks the form: none for the plain one, or an extended one's
// separator.
std::string SetAnswer(const std::string& prefix, const char* hz) {
    if (prefix.empty()) return "RPRT 0\n";
    const char separator = prefix == "+" ? '\n' : prefix[0];
    return std::string("set_freq: ") + hz + separator + "RPRT 0\n";
}

void BM_SetFrequencyRoundTrip(benchmark::State& state, const std::string& prefix) {
    Bench bench;
    if (!bench.ok) return state.SkipWithError("no connection");
    bool low = false;
    for (auto _ : state) {
        low = !low;
        const char* hz = low ? "7074000" : "14074000";
        const std::string answer = SetAnswer(prefix, hz);
        if (!bench.Ask((prefix + "F " + hz + "\n").c_str(), answer.size()) || bench.received != answer.c_str())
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
BENCHMARK_CAPTURE(BM_SetFrequencyRoundTrip, plain, std::string())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SetFrequencyRoundTrip, semicolon, std::string(";"))->Unit(benchmark::kMicrosecond);

void BM_GetFrequencyQueries(benchmark::State& state, const char* line, const char* answer) {
    Bench bench;
    if (!bench.ok || !bench.Ask("F 14074000\n", 7)) return state.SkipWithError("no connection");
    const qsizetype size = std::string_view(answer).size();
    for (auto _ : state) {
        for (int i = 0; i < Queries; ++i)
            if (!bench.Ask(line, size) || bench.received != answer) return state.SkipWithError("no answer");
    }
    state.counters["per query"] = benchmark::Counter(
        Queries, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_GetFrequencyQueries, plain, "f\n", "14074000\n")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GetFrequencyQueries, plus, "+f\n", "get_freq:\nFrequency: 14074000\nRPRT 0\n")
    ->Unit(benchmark::kMillisecond);

// One session's answers with no network between: the host's own share.
void BM_SessionAnswers(benchmark::State& state, const char* get, const char* set) {
    Bench bench;
    if (!bench.ok) return state.SkipWithError("no connection");
    RigctlSession session(bench.windows->Synth().rig);
    for (auto _ : state) {
        benchmark::DoNotOptimize(session.HandleLine(set));
        benchmark::DoNotOptimize(session.HandleLine(get));
        state.PauseTiming();
        usbsim::clearTransfers();
        state.ResumeTiming();
    }
    if (session.HandleLine(get).find("14074000") == std::string::npos) state.SkipWithError("not tuned");
}
BENCHMARK_CAPTURE(BM_SessionAnswers, plain, "f", "F 14074000")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SessionAnswers, extended, "+f", ";F 14074000")->Unit(benchmark::kMicrosecond);

}  // namespace
