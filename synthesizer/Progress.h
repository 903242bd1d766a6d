#pragma once
// How far a long job has come: what it is doing, in words for a person, and
// how many of its steps are done. A window shows it in its status bar and
// repaints; kelvane-cli draws it as a bar on standard error.
#include <string>

struct Progress {
    std::string text;  // "Reading EEPROM: 64 of 512 bytes"
    int done = 0;
    int total = 0;  // 0: the job counts no steps
};
