#pragma once
// One controller per synthesizer: the controller, the rig-control server and
// the tool's commands that write hold an advisory lock on a file named after
// the device while they run. The file is in the system's lock folder, one
// for every user, service and environment of the machine; the system frees
// the lock when the holder ends, however it ends; the file says who holds it.
//
// Where no lock could be taken (Unavailable), two cases differ:
// - the lock folder is missing, or this user may not make a file in it:
//   nobody else caused it, so a program goes on without the lock, as before
//   locks existed;
// - something stands at the lock's place that is no lock file to trust (a
//   link, a FIFO, a folder, a file this user cannot open, another user's
//   file that others may write to): anyone could have put it there to
//   switch the lock off, so a program refuses to start and says what is
//   there (`untrusted`).
// Nothing at the lock's place is followed or waited on, so nothing planted
// there can hang a program.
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
    Unavailable,  // no lock could be taken; nothing is known of a holder
};

struct LockState {
    LockOutcome outcome = LockOutcome::Unavailable;
    LockHolder holder;  // InUse: who
    std::string error;  // Unavailable: why, for a person
    // Unavailable: what stands at the lock's place is no lock file to trust.
    bool untrusted = false;
};

// The name a device's lock goes by, so that controllers of two synthesizers
// run side by side and two of one never do: the identity (SynthesizerIdentity)
// of the attached synthesizer the choice names (the first found when none);
// when none is attached, the choice, or the product name.
std::string DeviceLockIdentity(const SharedState& state);
// In /run/lock (/var/lock where that is no folder), whatever the
// environment; the emulator's synthesizers, which exist in its process
// alone, have their locks in a folder of its own.
std::string DeviceLockPath(const std::string& identity);
// Whether another holds the lock, without taking it.
LockState LookAtDeviceLock(const std::string& identity);
// Whether the lock keeps a program off the synthesizer: another holds it,
// or what stands at its place is no lock file to trust.
bool DeviceLockRefuses(const LockState& state);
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
