#pragma once
// Every command of kelvane-cli. Each is defined in the file of its group.
#include <span>
#include <string_view>

#include "cli/Command.h"

extern const Command ListCommand;         // ListCommand.cpp
extern const Command FreqCommand;         // FrequencyCommands.cpp
extern const Command StepCommand;         // FrequencyCommands.cpp
extern const Command CalibrateCommand;    // CrystalCommands.cpp
extern const Command StartupModeCommand;  // CrystalCommands.cpp
extern const Command CrystalCommand;      // CrystalCommands.cpp
extern const Command EepromCommand;       // EepromCommand.cpp
extern const Command FlashCommand;        // FlashCommand.cpp
extern const Command KeyCommand;          // KeyPttCommands.cpp
extern const Command PttCommand;          // KeyPttCommands.cpp
extern const Command MemCommand;          // MemoryCommand.cpp
extern const Command ServeCommand;        // ServeCommand.cpp

// In the order of the tool's help.
std::span<const Command* const> Commands();
// Null for a name no command has.
const Command* FindCommand(std::string_view name);
