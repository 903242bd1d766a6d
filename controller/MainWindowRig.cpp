/*
 * Carries out a rig client's requests by driving the main window's controls and the shared device
 * state. A frequency goes into the edit field as text, and the outcome is read back from the
 * online flag and the status bar. Keying bypasses the window and sets the RX/TX line directly.
 * Both setters clear the last error first, so its text belongs to the latest set request.
 */
#include "controller/MainWindowRig.h"

#include <cmath>

#include "common/AppError.h"
#include "common/NumberText.h"
#include "devicelink/DeviceCommands.h"
#include "devicelink/UUSB.h"

MainWindowRig::MainWindowRig(TFormMain& mainWindow, SharedState& state)
    : mainWindow_(mainWindow), state_(state) {}

double MainWindowRig::Frequency() { return state_.Frequency; }

RigResult MainWindowRig::Fail(RigResult result, std::string why) {
    lastError_ = std::move(why);
    return result;
}

RigResult MainWindowRig::SetFrequency(double hz) {
    lastError_.clear();
    if (!mainWindow_.FormMain.enabled() || !mainWindow_.Edit1.enabled())
        return Fail(RigResult::Busy, "the frequency controls are in use");
    // Written as a negated comparison so that NaN is refused along with negative numbers; zero
    // passes.
    if (!(hz >= 0) || !std::isfinite(hz)) return Fail(RigResult::NotSupported, "frequency not supported");
    // The field holds a number in the chosen unit: 14074000 Hz with kHz selected is entered as
    // 14074.
    const double factor = UnitFactors.at(mainWindow_.ComboBox1.itemIndex());
    const std::string text = FormatNumber(hz / factor);
    const std::string previous = mainWindow_.Edit1.text();
    try {
        // As if typed: a changed text sends itself, an unchanged one is sent again.
        if (mainWindow_.Edit1.text() != text)
            mainWindow_.Edit1.setText(text);
        else
            mainWindow_.Edit1_Exit();
    } catch (const AppError& error) {
        return Fail(RigResult::DeviceError, error.what());
    }
    if (!state_.Online) return Fail(RigResult::DeviceError, DeviceNotFoundMessage(state_.ProductName));
    // The status bar's wording is the only sign of a refusal here, so this text must match the
    // window's message exactly.
    if (mainWindow_.StatusBar1.text() == "frequency not supported") {
        // The client was told no: the window goes back to what it had.
        mainWindow_.Edit1.setText(previous);
        return Fail(RigResult::NotSupported, "frequency not supported");
    }
    return RigResult::Ok;
}

bool MainWindowRig::Ptt() { return ptt_; }

RigResult MainWindowRig::SetPtt(bool transmit) {
    lastError_.clear();
    try {
        if (!SetRxTxLine(state_, transmit))
            return Fail(RigResult::DeviceError, DeviceNotFoundMessage(state_.ProductName));
    } catch (const AppError& error) {
        return Fail(RigResult::DeviceError, error.what());
    }
    // Reached only once the line has switched, so a failed request leaves the reported state as it
    // was.
    ptt_ = transmit;
    return RigResult::Ok;
}

std::string MainWindowRig::LastError() { return lastError_; }
