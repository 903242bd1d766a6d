#pragma once
// The main window as a rig: a remote frequency change is typed into its
// frequency field, so it takes the window's path (unit, multiplier, offset,
// divider search) and shows in the field and the status bar.
#include "controller/UKelvane.h"
#include "devicelink/SharedState.h"
#include "remote/Rig.h"

class MainWindowRig : public Rig {
public:
    MainWindowRig(TFormMain& mainWindow, SharedState& state);

    double Frequency() override;
    RigResult SetFrequency(double hz) override;
    bool Ptt() override;
    RigResult SetPtt(bool transmit) override;
    std::string LastError() override;

private:
    RigResult Fail(RigResult result, std::string why);

    TFormMain& mainWindow_;
    SharedState& state_;
    bool ptt_ = false;
    std::string lastError_;
};
