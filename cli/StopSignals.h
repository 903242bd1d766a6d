#pragma once
// Ctrl-C, a kill and a closed terminal (SIGINT, SIGTERM, SIGHUP) end a
// command that waits for them (key --watch, serve) tidily, at its next look,
// so that serve sets the transmitter back to receive; any other command they
// end at once, as usual.

// Whether one of them came. The first call installs the handlers, so a
// command that never asks is ended by them at once.
bool StopRequested();
