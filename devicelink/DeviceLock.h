#pragma once
// One controller per synthesizer: the controller and the rig-control server
// hold an advisory lock on a file named after the device while they run.
// The system frees it when the holder ends, however it ends; the file says
// who holds it.
#include <string>

#include "devicelink/SharedState.h"

// Who holds a device, as its lock file says.
struct LockHolder {
    std::string program;  // empty: the holder has not said yet
    long pid = 0;
};

enum class LockOutcome {
    Free,         // taken by this process (or, when only looked at, nobody has it)
    InUse,        // another holds it
    Unavailable,  // no lock file could be opened; nothing is known
};

struct LockState {
    LockOutcome outcome = LockOutcome::Unavailable;
    LockHolder holder;  // InUse: who
    std::string error;  // Unavailable: why, for a person
};

// The name a device's lock goes by, so that controllers of two synthesizers
// run side by side and two of one never do: the identity (SynthesizerIdentity)
// of the attached synthesizer the choice names (the first found when none);
// when none is attached, the choice, or the product name.
std::string DeviceLockIdentity(const SharedState& state);
// In $XDG_RUNTIME_DIR, or the temporary folder where it is unset.
std::string DeviceLockPath(const std::string& identity);
// Whether another holds the lock, without taking it.
LockState LookAtDeviceLock(const std::string& identity);
// "The synthesizer "X" is in use by Kelvane (process 1234)." for InUse; why
// there is no lock for Unavailable; empty for Free.
std::string DeviceLockMessage(const std::string& identity, const LockState& state);

class DeviceLock {
public:
    // Tries once to take the lock of `identity` for `program` (this
    // process); kept until this goes.
    DeviceLock(const std::string& identity, const std::string& program);
    ~DeviceLock();
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

    const LockState& State() const { return state_; }
    bool Held() const { return state_.outcome == LockOutcome::Free; }

private:
    int fd_ = -1;
    LockState state_;
};
