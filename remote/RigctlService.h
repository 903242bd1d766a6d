#pragma once
// The rig-control server as the controller drives it: built into a library
// of its own (RigctlPlugin.cpp), loaded only when rig control is used, so
// that a start without it loads no network code. Nothing of Qt Network
// crosses this line.
#include <string>

#include "remote/Rig.h"

// The address the controller listens on, as it shows it.
inline constexpr const char* RigctlLoopbackHost = "127.0.0.1";

enum class RigctlListenOutcome {
    Listening,
    PortInUse,     // another program holds the port
    CannotListen,  // any other reason the system gives
};

struct RigctlListenResult {
    RigctlListenOutcome outcome = RigctlListenOutcome::CannotListen;
    std::string reason;  // why it cannot, in the system's words
};

class RigctlService {
public:
    virtual ~RigctlService() = default;
    // Listens on `port` of the loopback address.
    virtual RigctlListenResult Listen(int port) = 0;
    // Stops listening and closes every connection; a keyed line goes back
    // to receive.
    virtual void Close() = 0;
};

// The library's one entry point, looked up by this name: a new service on
// `rig`, which outlives it.
using CreateRigctlServiceFunction = RigctlService* (*)(Rig& rig);
inline constexpr const char* CreateRigctlServiceName = "CreateRigctlService";
