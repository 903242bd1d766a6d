#pragma once
// Hamlib's rigctl as a real client of our rig-control server, run in a
// test whose server lives in the same thread: the event loop turns while
// the client runs.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <string>

// Runs the event loop until `done`, or for at most `ms` of waiting.
template <class Done>
bool SpinUntil(Done done, int ms = 30000) {
    QTimer heartbeat;  // wakes the wait below now and then
    heartbeat.start(20);
    const QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

struct RigctlRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The client program, or empty when it is not installed.
inline QString RigctlProgram() { return QStandardPaths::findExecutable("rigctl"); }

// `rigctl -m 2 -r 127.0.0.1:PORT commands...`, its network model only.
inline RigctlRun RunRigctl(const QString& program, quint16 port, const QStringList& commands,
                           const QString& workingDirectory) {
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    process.start(program, QStringList{"-m", "2", "-r", QString("127.0.0.1:%1").arg(port)} + commands);
    const bool finished = SpinUntil([&] { return process.state() == QProcess::NotRunning; }, 60000);
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    RigctlRun run;
    run.exitCode = finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}
