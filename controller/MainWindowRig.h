#pragma once
// The main window as a rig: a remote frequency change takes the window's own
// tuning (multiplier, offset, divider search) and shows in its field and
// status bar as if typed.
#include "controller/MainWindow.h"
#include "devicelink/SharedState.h"
#include "remote/Rig.h"

class MainWindowRig : public Rig {
public:
    MainWindowRig(MainWindow& mainWindow, SharedState& state);

    double Frequency() override;
    RigResult SetFrequency(double hz) override;
    FrequencyRange Range() override;
    bool Ptt() override;
    RigResult SetPtt(bool transmit) override;
    std::string LastError() override;

private:
    RigResult Fail(RigResult result, std::string why);

    MainWindow& mainWindow_;
    SharedState& state_;
    std::string lastError_;
};
