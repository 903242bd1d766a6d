#pragma once
// The controller's rig-control server: on the loopback address at the port
// of the settings (0: off), started with the program and set anew whenever
// the setup dialog closes. What becomes of it shows in the main window's
// rig-control field. It stops when the main window closes or this goes, and a
// transmitter its clients keyed goes back to receive then.
#include "controller/KelvaneWindows.h"
#include "remote/RigctlServer.h"

class RemoteControl {
public:
    explicit RemoteControl(KelvaneWindows& windows);
    ~RemoteControl();
    RemoteControl(const RemoteControl&) = delete;
    RemoteControl& operator=(const RemoteControl&) = delete;

    // Listens on the port of the settings, when it changed; never again once
    // the main window closed.
    void Apply();

private:
    // Listens on `port` of the loopback address; says what became of it.
    RigControlState Listen(int port);
    void Stop();

    KelvaneWindows& windows_;
    MainWindow& mainWindow_;
    SharedState& state_;
    RigctlServer server_;
    int listening_ = 0;  // the port listened on; 0: none
    bool ended_ = false;  // the main window closed
    int setupClosed_ = 0;  // our listeners, removed when this goes
    int mainClosed_ = 0;
};
