/*
 * Keeps one array of pointers to the commands, which Commands hands out whole and FindCommand
 * searches by exact name.
 */
#include "cli/CommandTable.h"

#include <algorithm>
#include <array>

namespace {

// The size must match the list: a missing entry would be a null pointer, which FindCommand
// dereferences.
constexpr std::array<const Command*, 12> AllCommands = {
    &ListCommand,    &FreqCommand,  &StepCommand, &CalibrateCommand,
    &StartupModeCommand, &CrystalCommand, &EepromCommand, &FlashCommand,
    &KeyCommand,     &PttCommand,   &MemCommand,  &ServeCommand,
};

}  // namespace

std::span<const Command* const> Commands() { return AllCommands; }

const Command* FindCommand(std::string_view name) {
    const auto found = std::find_if(AllCommands.begin(), AllCommands.end(),
                                    [&](const Command* c) { return name == c->name; });
    return found == AllCommands.end() ? nullptr : *found;
}
