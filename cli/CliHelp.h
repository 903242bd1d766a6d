#pragma once
// The tool's help, a command's help and the version.
#include <string>

#include "cli/Command.h"

std::string ToolHelp();
std::string CommandHelp(const Command& command);
std::string VersionText();
