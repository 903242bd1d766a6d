#include "remote/RigctlProtocol.h"

RigctlSession::RigctlSession(Rig& rig) : rig_(rig) {}

std::string RigctlSession::HandleLine(std::string_view) { return "RPRT -11\n"; }
