#pragma once
// The synthesizer a write job works on, found once as the job starts, and
// reached by the same unit's choice to the job's end: a reset that gives it
// a new bus position, or another synthesizer that appears first on the bus,
// cannot turn the job's later transfers to another unit.
#include <optional>
#include <string>

#include "devicelink/SharedState.h"
#include "synthesizer/WriteJournal.h"

struct JobTarget {
    WriteTarget target;  // what its backups and records go by, and what finds it after a reset
    std::string name;    // "A1B2", "at port 2-1.3", ..., for messages
    // What the job's transfers choose it by: what finds it after a reset,
    // else its bus position.
    std::string reach;
    // Whether `reach` finds this unit again after a reset: its own serial
    // number or port does, and "the first found" does for the only one
    // attached.
    bool followsResets = false;
};

// The synthesizer the state's choice names; none when none is attached.
// The device search's errors pass as AppError, and a serial number that
// several carry is refused with one.
std::optional<JobTarget> FindJobTarget(const SharedState& state);

// "<name> cannot be found again after its reset: ..."; why a job that
// resets the device refuses this one before it changes anything.
std::string CannotFollowText(const JobTarget& job);

// While it lives, the device commands on `state` reach the job's target in
// place of the state's own choice, which comes back afterwards.
class TargetReached {
public:
    TargetReached(SharedState& state, const JobTarget& job);
    ~TargetReached();
    TargetReached(const TargetReached&) = delete;
    TargetReached& operator=(const TargetReached&) = delete;

private:
    SharedState& state_;
    std::string choice_;
};
