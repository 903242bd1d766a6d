#pragma once

// The time a program runs on: its sleeps and the monotonic clock its waits
// are measured on. Tests put the emulator's simulated clock here.
class Clock {
public:
    virtual ~Clock() = default;
    virtual void sleepMs(int ms) = 0;
    // Milliseconds since some fixed moment; never goes back.
    virtual long long nowMs() = 0;
};
