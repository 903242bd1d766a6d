// serve: the main window, headless and online, as a rig behind the
// rig-control server, in Qt's event loop until interrupted.
#include <QCoreApplication>
#include <QHostAddress>
#include <QTimer>
#include <memory>

#include "cli/CommandTable.h"
#include "controller/MainWindowRig.h"
#include "devicelink/DeviceLock.h"
#include "remote/RigctlServer.h"

namespace {

constexpr int DefaultPort = 4532;
constexpr const char* DefaultAddress = "127.0.0.1";
constexpr int InterruptCheckMs = 100;
// What the device's lock file says of its holder.
constexpr const char* LockHolderName = "kelvane-cli serve";

constexpr OptionSpec ServeOptions[] = {{.name = "port", .valueName = "PORT"},
                                       {.name = "listen", .valueName = "ADDRESS"}};

// The event loop's application: the program has none until it serves.
std::unique_ptr<QCoreApplication> EnsureApplication() {
    if (QCoreApplication::instance() != nullptr) return nullptr;
    static int argc = 1;
    static char name[] = "kelvane-cli";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QCoreApplication>(argc, argv);
}

// `address` as given, and as read.
int Serve(Invocation& run, const std::string& address, const QHostAddress& host, int port) {
    const auto application = EnsureApplication();
    HeadlessWindows w(run.platform, run.settingsPath);
    TFormMain& main = w.windows.MainWindow();
    if (run.platform.Failed()) return ExitFailure;
    const std::string identity = DeviceLockIdentity(w.state);
    const DeviceLock lock(identity, LockHolderName);
    const std::string lockMessage = DeviceLockMessage(identity, lock.State());
    if (lock.State().outcome == LockOutcome::InUse) return FailWith(run, {lockMessage});
    // The lock only guards against a second controller; without a lock
    // file the device is still served.
    if (lock.State().outcome == LockOutcome::Unavailable)
        run.err << CliName << ": " << lockMessage << "; serving without the lock" << std::endl;
    if (!main.PollOnline().online) {
        FailNotFound(run, w.state);
        return ExitFailure;
    }

    MainWindowRig rig(main, w.state);
    RigctlServer server(rig);
    std::string error;
    if (!server.Listen(host, static_cast<quint16>(port), error)) {
        run.platform.Fail("Cannot listen on " + address + " port " + std::to_string(port) + ": " +
                          error);
        return ExitFailure;
    }
    run.out << "Listening on " << address << " port " << server.Port() << std::endl;
    // What the window's status line says of each change a client makes.
    main.StatusBar1.changed.add([&] { run.out << main.StatusBar1.text() << std::endl; });

    // The window's online poll goes on as in the controller.
    QTimer poll;
    // An error of one poll is said, and the next poll goes on.
    QObject::connect(&poll, &QTimer::timeout, [&] { w.dispatcher.run([&] { main.PollOnline(); }); });
    poll.start(main.Timer1.interval());
    QTimer interruptCheck;
    const auto stopWhenInterrupted = [&] {
        if (run.host.interrupted && run.host.interrupted()) QCoreApplication::quit();
    };
    QObject::connect(&interruptCheck, &QTimer::timeout, stopWhenInterrupted);
    interruptCheck.start(InterruptCheckMs);
    QTimer::singleShot(0, stopWhenInterrupted);
    QCoreApplication::exec();
    // A transmitter a client keyed goes back to receive.
    server.Close();
    return ExitSuccess;
}

Work TakeServeArguments(CommandLine& line) {
    const auto portText = line.Value("port");
    const std::string address = line.Value("listen").value_or(DefaultAddress);
    const int port = portText ? ReadInteger("--port", *portText, 0, 65535) : DefaultPort;
    QHostAddress host;
    if (!host.setAddress(QString::fromStdString(address)))
        throw UsageError("'--listen' takes an IP address, not '" + address + "'");
    return {[address, host, port](Invocation& run) { return Serve(run, address, host, port); }};
}

}  // namespace

const Command ServeCommand = {
    .name = "serve",
    .usage = "[--port PORT] [--listen ADDRESS]",
    .summary = "serve the rig-control protocol",
    .details =
        "Serves the rig-control protocol on PORT (default 4532) of ADDRESS (default\n"
        "127.0.0.1) until interrupted (SIGINT, SIGTERM or SIGHUP): clients read and set\n"
        "the frequency, as if typed into the main window, and the PTT. Prints each\n"
        "status line of the window. When a client that keyed the transmitter leaves,\n"
        "and when serving ends, the PTT goes back to receive. Refuses a synthesizer\n"
        "that Kelvane or another serve drives.\n",
    .options = ServeOptions,
    .take = TakeServeArguments,
};
