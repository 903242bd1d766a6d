// serve: the synthesizer's tuner and keyer as a rig behind the rig-control
// server, polled as the main window polls it, in Qt's event loop until
// interrupted. Standard output says what became of each change, as the main
// window's status line; standard error logs each connection, with --verbose
// each command and its answer too.
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

#include "cli/CommandTable.h"
#include "common/AppError.h"
#include "common/EscapedText.h"
#include "common/GuidePath.h"
#include "devicelink/DeviceLock.h"
#include "remote/RigctlServer.h"
#include "remote/RigctlService.h"
#include "synthesizer/Synthesizer.h"

namespace {

constexpr int DefaultPort = 4532;
// The address Kelvane listens on too.
constexpr const char* DefaultAddress = RigctlLoopbackHost;
constexpr int InterruptCheckMs = 100;
// What the device's lock file says of its holder.
constexpr const char* LockHolderName = "kelvane-cli serve";

constexpr OptionSpec ServeOptions[] = {{.name = "port", .valueName = "PORT"},
                                       {.name = "listen", .valueName = "ADDRESS"},
                                       {.name = "verbose"}};

struct ServeArguments {
    std::optional<int> port;  // none: the settings' rig-control port
    std::string listen;       // as given
    std::vector<QHostAddress> addresses;  // what it names, in the order to try
    bool verbose = false;
};

// The event loop's application: the program has none until it serves.
std::unique_ptr<QCoreApplication> EnsureApplication() {
    if (QCoreApplication::instance() != nullptr) return nullptr;
    static int argc = 1;
    static char name[] = "kelvane-cli";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QCoreApplication>(argc, argv);
}

// "localhost" is the loopback address by definition (RFC 6761), not by the
// hosts file, which a minimal system may lack.
bool NamesLoopback(const std::string& name) {
    QString host = QString::fromStdString(name);
    if (host.endsWith('.')) host.chop(1);
    return host.compare("localhost", Qt::CaseInsensitive) == 0;
}

// An address as it is, localhost as loopback, another host name as the
// system resolves it.
std::vector<QHostAddress> Addresses(const std::string& name) {
    QHostAddress literal;
    if (literal.setAddress(QString::fromStdString(name))) return {literal};
    if (NamesLoopback(name)) return {QHostAddress(QHostAddress::LocalHost)};
    // Qt's resolver ties itself to the application, as serving does later.
    const auto application = EnsureApplication();
    const QHostInfo info = QHostInfo::fromName(QString::fromStdString(name));
    const QList<QHostAddress> found = info.addresses();
    if (found.isEmpty())
        throw UsageError("'--listen' names no address: '" + name + "' (" +
                         info.errorString().toStdString() + ")");
    return {found.begin(), found.end()};
}

// The installed guide the status line points at; from a build tree, the README.
std::string GuideText() {
    const std::string installed =
        InstalledGuidePath(QCoreApplication::applicationDirPath().toStdString());
    return QFileInfo::exists(QString::fromStdString(installed)) ? installed : "the README";
}

// --port, else the controller's rig-control port when it has one, else the
// usual port.
int PortToUse(const std::optional<int>& given, const SharedState& settings) {
    if (given) return *given;
    return settings.rigControlPort != 0 ? settings.rigControlPort : DefaultPort;
}

// Listens on the first of `addresses` that can; none: the first one's error.
std::optional<QHostAddress> ListenOnFirst(RigctlServer& server,
                                          const std::vector<QHostAddress>& addresses, quint16 port,
                                          std::string& error) {
    std::string firstError;
    for (const QHostAddress& address : addresses) {
        if (server.Listen(address, port, error)) return address;
        if (firstError.empty()) firstError = error;
    }
    error = firstError;
    return std::nullopt;
}

// "127.0.0.1", "localhost (127.0.0.1)".
std::string Described(const std::string& name, const QHostAddress& address) {
    const std::string text = address.toString().toStdString();
    return text == name ? name : name + " (" + text + ")";
}

std::string CloseReasonText(const RigctlEvent& event) {
    switch (event.reason) {
        case RigctlCloseReason::ClientQuit: return "client quit";
        case RigctlCloseReason::ClientClosed: return "client closed the connection";
        case RigctlCloseReason::Idle:
            return "idle for " + std::to_string(RigctlServer::IdleLimitMs / 60000) + " minutes";
        case RigctlCloseReason::NotReading: return "client does not read its answers";
        case RigctlCloseReason::ServerStopped: return "server stopped";
        case RigctlCloseReason::NetworkError: return "network error: " + event.error;
    }
    return "unknown reason";
}

// What the log says of `event`, after the time and the peer; an exchange
// takes two entries.
std::vector<std::string> LogTexts(const RigctlEvent& event) {
    switch (event.kind) {
        case RigctlEvent::Kind::Connected: return {"connected"};
        case RigctlEvent::Kind::Refused:
            return {"refused: server full (" + std::to_string(RigctlServer::MaxClients) +
                    " connections)"};
        case RigctlEvent::Kind::Closed: return {"closed: " + CloseReasonText(event)};
        case RigctlEvent::Kind::Exchange:
            return {"command: " + EscapedText(event.line),
                    "answer: " + (event.answer.empty() ? "(none)" : EscapedText(event.answer))};
    }
    return {};
}

// In UTC, as stations log: the system's time, or the time the tool was
// given to run on.
std::string LogTime(const CliHost& host) {
    const QDateTime now = host.clock ? QDateTime::fromMSecsSinceEpoch(host.clock->nowMs(), Qt::UTC)
                                     : QDateTime::currentDateTimeUtc();
    return now.toString(Qt::ISODate).toStdString();
}

void Log(Invocation& run, bool verbose, const RigctlEvent& event) {
    if (event.kind == RigctlEvent::Kind::Exchange && !verbose) return;
    for (const std::string& text : LogTexts(event))
        run.err << LogTime(run.host) << ' ' << event.peer << ' ' << text << std::endl;
}

int Serve(Invocation& run, const ServeArguments& arguments) {
    const auto application = EnsureApplication();
    RunSession settings(run);
    if (run.platform.Failed()) return ExitFailure;
    const LockState& lock = settings.session.HoldLock(LockHolderName);
    const std::string lockMessage = DeviceLockMessage(settings.session.LockIdentity(), lock);
    if (DeviceLockRefuses(lock)) return FailWith(run, {lockMessage});
    // The lock only guards against a second controller; without a lock
    // folder the device is still served.
    if (lock.outcome == LockOutcome::Unavailable)
        run.err << CliName << ": " << lockMessage << "; serving without the lock" << std::endl;
    Synthesizer synthesizer(settings.state, run.platform);
    // Rig clients recall the memories by channel; a book that cannot be read
    // leaves the server without memories.
    try {
        synthesizer.memories.Load(MemoryBookPath(run.settingsPath));
    } catch (const AppError& error) {
        run.platform.Warn(error.what());
    }
    for (const std::string& unread : synthesizer.memories.UnreadTexts()) run.platform.Warn(unread);
    // A line a controller that crashed left keyed is not this one's.
    synthesizer.keyer.TakeCharge();
    if (!synthesizer.tuner.Poll().online) {
        FailNotFound(run, settings.state);
        return ExitFailure;
    }

    RigctlServer server(synthesizer.rig);
    server.SetClock([&run] { return run.platform.nowMs(); });
    server.SetObserver(
        [&run, &arguments](const RigctlEvent& event) { Log(run, arguments.verbose, event); });
    const int port = PortToUse(arguments.port, settings.state);
    std::string error;
    const auto address =
        ListenOnFirst(server, arguments.addresses, static_cast<quint16>(port), error);
    if (!address) {
        run.platform.Fail("Cannot listen on " + arguments.listen + " port " + std::to_string(port) +
                          ": " + error);
        return ExitFailure;
    }
    const std::string listening = Described(arguments.listen, *address);
    run.out << "Listening on " << listening << " port " << server.Port() << std::endl;
    if (!address->isLoopback())
        run.platform.Warn("warning: serving on " + listening +
                          ", not on a loopback address: anyone who can reach this computer on port " +
                          std::to_string(server.Port()) + " can tune and key the transmitter");
    // What the main window's status line would say of each change.
    synthesizer.statusLine.SetGuide(GuideText());
    synthesizer.statusLine.changed.add(
        [&] { run.out << synthesizer.statusLine.Text() << std::endl; });

    // The online poll goes on as in the controller.
    QTimer poll;
    // An error of one poll is said, and the next poll goes on.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        try {
            synthesizer.tuner.Poll();
        } catch (const AppError& error) {
            run.platform.Fail(error.what());
        }
    });
    poll.start(OnlinePollMs);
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
    ServeArguments arguments;
    if (const auto port = line.Value("port"))
        arguments.port = ReadInteger("--port", *port, 0, 65535);
    arguments.listen = line.Value("listen").value_or(DefaultAddress);
    arguments.addresses = Addresses(arguments.listen);
    arguments.verbose = line.Flag("verbose");
    return {[arguments](Invocation& run) { return Serve(run, arguments); }};
}

}  // namespace

const Command ServeCommand = {
    .name = "serve",
    .usage = "[--port PORT] [--listen ADDRESS] [--verbose]",
    .summary = "serve the rig-control protocol",
    .details =
        "Serves the rig-control protocol on PORT of ADDRESS until interrupted (SIGINT,\n"
        "SIGTERM or SIGHUP): clients read and set the frequency, as if typed into the\n"
        "main window, and the PTT. Prints each status line of the window. When a client\n"
        "that keyed the transmitter leaves, and when serving ends, the PTT goes back to\n"
        "receive. Refuses a synthesizer that Kelvane or another serve drives. For\n"
        "several synthesizers, run one serve for each, with its --device and --port.\n"
        "\n"
        "Options:\n"
        "  --port PORT       the TCP port; 0: one the system picks. Default: Kelvane's\n"
        "                    rig-control port in the settings unless it is 0, else 4532\n"
        "  --listen ADDRESS  an IP address or a host name (default 127.0.0.1); of a\n"
        "                    name's addresses, the first that can be listened on;\n"
        "                    localhost is 127.0.0.1, whatever the system resolves.\n"
        "                    Beyond the loopback address, anyone who can reach it\n"
        "                    can tune and key the transmitter\n"
        "  --verbose         log each command and its answer too\n"
        "\n"
        "Standard error logs each connection, one line per event, in UTC:\n"
        "  2026-12-16T21:30:05Z 127.0.0.1:50312 connected\n"
        "  2026-12-16T21:40:10Z 127.0.0.1:50312 closed: idle for 10 minutes\n"
        "A connection closes when the client quits or closes it, after 10 minutes in\n"
        "which it sends nothing, when it does not read its answers, and when serving\n"
        "ends.\n"
        "Beyond 64 connections a client reads one line saying the server is full.\n",
    .options = ServeOptions,
    .take = TakeServeArguments,
};
