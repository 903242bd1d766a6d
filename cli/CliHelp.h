#pragma once
// The commands with their help, and the tool's own help and version.
#include <string>
#include <vector>

#include "cli/Commands.h"

struct CommandEntry {
    const char* name;
    int (*run)(Invocation& run);
    const char* usage;    // the arguments after the name
    const char* summary;  // one line, for the tool's help
    const char* details;  // the command's help
};

const std::vector<CommandEntry>& Commands();
const CommandEntry* FindCommand(const std::string& name);

std::string ToolHelp();
std::string CommandHelp(const CommandEntry& command);
std::string VersionText();
