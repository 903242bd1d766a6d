#pragma once
// The controller's rig-control server: on the loopback address at the port
// of the settings (0: off), started with the program and set anew whenever
// the setup dialog closes. What becomes of it shows in the main window's
// rig-control field. It stops when the main window closes or this goes, and a
// transmitter its clients keyed goes back to receive then.
//
// The server lives in a library loaded the first time a port is set, so
// that a start with rig control off carries no network code.
#include <QLibrary>
#include <memory>
#include <string>

#include "controller/KelvaneWindows.h"
#include "remote/RigctlService.h"

// Where the server's library is: in the installed package's library folder
// when there is one beside the program, else in the build tree.
std::string RigctlPluginPath();

class RemoteControl {
public:
    explicit RemoteControl(KelvaneWindows& windows, const std::string& pluginPath = RigctlPluginPath());
    ~RemoteControl();
    RemoteControl(const RemoteControl&) = delete;
    RemoteControl& operator=(const RemoteControl&) = delete;

    // Listens on the port of the settings, when it changed; never again once
    // the main window closed.
    void Apply();

private:
    // Listens on `port` of the loopback address; says what became of it.
    RigControlState Listen(int port);
    // The server, loaded on first use; null with the reason in `error`
    // when its library cannot be loaded.
    RigctlService* Service(std::string& error);
    void Stop();

    KelvaneWindows& windows_;
    MainWindow& mainWindow_;
    SharedState& state_;
    QLibrary plugin_;
    std::unique_ptr<RigctlService> service_;  // goes before the library
    int listening_ = 0;  // the port listened on; 0: none
    bool ended_ = false;  // the main window closed
    int setupClosed_ = 0;  // our listeners, removed when this goes
    int mainClosed_ = 0;
};
