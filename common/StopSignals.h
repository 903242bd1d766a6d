#pragma once
// Ctrl-C, a kill and a closed terminal (SIGINT, SIGTERM, SIGHUP). A program
// that waits for them (key --watch, serve) notes them and ends tidily at its
// next look, so that serve sets the transmitter back to receive; a write to
// the synthesizer holds them until it has ended, so that no EEPROM or flash
// is left half written; anywhere else they end the program at once, as
// usual.
#include <string>

// Whether one of them came. The first call installs handlers that note
// them, so a program that never asks is ended by them at once.
bool StopRequested();
// Installs those handlers, for a program that hears of them by
// NotifyStopsTo and TakeStopSignal instead of asking.
void NoteStopSignals();

// While one lives, a stop signal does not end the program: the first is
// held for the program to end with once the write has ended and been told
// of; a second one ends the program at once, after writing `forcedEndText`
// (what state the device is left in, and what restores it) to standard
// error. One lives at a time.
class StopsHeld {
public:
    explicit StopsHeld(const std::string& forcedEndText);
    ~StopsHeld();
    StopsHeld(const StopsHeld&) = delete;
    StopsHeld& operator=(const StopsHeld&) = delete;
};

// A stop signal that came, noted or held, forgotten as it is taken.
struct StopSignal {
    int number = 0;     // 0: none came
    bool held = false;  // it came while a write held it
};
StopSignal TakeStopSignal();

// A descriptor (the writing end of a pipe) that gets a byte the moment a
// stop signal is noted or held, so that an event loop hears of it as soon
// as it has control (after the write, for a held one); -1 for none.
void NotifyStopsTo(int fd);

// Ends the program as `signal` would have, whatever handles it now; returns
// at once for 0.
void EndWithSignal(int signal);
