// The main window as a rig for remote control, against the emulated device.
#include <gtest/gtest.h>

#include <functional>

#include "controller/MainWindowRig.h"
#include "devicelink/Requests.h"
#include "support/KelvaneFixture.h"

namespace {

const std::string kNotFound =
    "Could not find USB device \"VELKOR-I2C\" with vid=$16C0 and pid=$5DC !";

// Fixture for driving the main window through MainWindowRig. Each test calls Online() first: main
// and rig are empty until then, and main points at a window that windows owns.
class MainWindowRigTest : public KelvaneFixture {
protected:
    // Online, as the window is once its first poll found the device.
    MainWindowRig& Online() {
        // The device is plugged in before the poll is fired by hand, so this one poll finds it.
        // The rig comes last because it is built on the main window.
        synth = usbsim::plugSynthesizer();
        CreateWindows();
        main = &windows->Main();
        main->onlinePollTimer.fire();
        rig = std::make_unique<MainWindowRig>(*main, state);
        return *rig;
    }

    // The output the emulated SI570 makes, as the nominal crystal would.
    double OutputHz() const {
        // The output rises and falls with the crystal, so a device whose crystal is 1 % high comes
        // out 1 % high. Multiplying by the nominal crystal over the real one takes that share out
        // again, and tests can compare with round numbers.
        return synth->outputFrequencyMHz() * 1e6 * NominalCrystal / synth->options().crystalMHz;
    }

    MainWindow* main = nullptr;
    std::unique_ptr<MainWindowRig> rig;
};

TEST_F(MainWindowRigTest, AFrequencyIsTakenAsIfTyped) {
    MainWindowRig& r = Online();
    // With kHz chosen, 14074000 Hz has to show as 14074, which proves that the rig writes the
    // field in the operator's unit.
    main->unitBox.select(1);  // kHz
    EXPECT_EQ(r.SetFrequency(14074000), RigResult::Ok);
    EXPECT_EQ(main->frequencyField.text(), "14074");
    EXPECT_EQ(main->statusBar.text(), "f(SI570) = 14074000 Hz");
    EXPECT_NEAR(OutputHz(), 14074000, 0.01);
    EXPECT_EQ(r.Frequency(), 14074000);
    EXPECT_EQ(r.LastError(), "");

    // The same frequency again is sent again; multiplier and offset apply.
    state.multiplier = 2;
    // Only the multiplier has changed, so the doubled output of 28148000 Hz appears only if an
    // unchanged frequency is still sent.
    EXPECT_EQ(r.SetFrequency(14074000), RigResult::Ok);
    EXPECT_NEAR(OutputHz(), 28148000, 0.01);
    EXPECT_EQ(r.Frequency(), 14074000) << "the operator's frequency, before the multiplier";
}

TEST_F(MainWindowRigTest, FrequenciesNoDividerReachesAreRefused) {
    MainWindowRig& r = Online();
    // A good frequency first gives the refusals something to leave untouched.
    r.SetFrequency(7100000);
    const double before = OutputHz();
    for (double hz : {3000000.0, -5.0, 2e12}) {
        SCOPED_TRACE(hz);
        EXPECT_EQ(r.SetFrequency(hz), RigResult::NotSupported);
        EXPECT_EQ(r.LastError(), "frequency not supported");
        // Compared exactly, not within a tolerance: a refused frequency must not move the device
        // at all.
        EXPECT_EQ(OutputHz(), before);
        EXPECT_EQ(main->frequencyField.text(), "7.1") << "the window keeps what it had";
        EXPECT_EQ(r.Frequency(), 7100000);
    }
}

TEST_F(MainWindowRigTest, NothingChangesWhileTheFrequencyControlsAreInUse) {
    MainWindowRig& r = Online();
    r.SetFrequency(7100000);
    main->fskCheckBox.click();  // keying on
    EXPECT_EQ(r.SetFrequency(14074000), RigResult::Busy);
    EXPECT_EQ(main->frequencyField.text(), "7.1");
    main->fskCheckBox.click();
    // Keying is off again here, so the next Busy can come only from the open editor, and the Ok at
    // the end only from closing it.
    main->eepromEditorItem.click();
    EXPECT_EQ(r.SetFrequency(14074000), RigResult::Busy);
    windows->Editor().window.close();
    EXPECT_EQ(r.SetFrequency(14074000), RigResult::Ok);
}

TEST_F(MainWindowRigTest, WithoutTheDeviceTheFieldChangesAndTheClientIsTold) {
    MainWindowRig& r = Online();
    usbsim::unplug(*synth);
    // The poll after unplugging lets the window notice the loss before the client asks for
    // anything.
    main->onlinePollTimer.fire();
    EXPECT_EQ(r.SetFrequency(10000000), RigResult::DeviceError);
    EXPECT_EQ(r.LastError(), kNotFound);
    EXPECT_EQ(main->frequencyField.text(), "10");
    EXPECT_EQ(r.SetPtt(true), RigResult::DeviceError);
    EXPECT_FALSE(r.Ptt());
}

TEST_F(MainWindowRigTest, PttDrivesTheRxTxLine) {
    MainWindowRig& r = Online();
    EXPECT_EQ(r.SetPtt(true), RigResult::Ok);
    EXPECT_EQ(synth->rxTxLevel(), 1);
    EXPECT_TRUE(r.Ptt());
    EXPECT_EQ(r.SetPtt(false), RigResult::Ok);
    EXPECT_EQ(synth->rxTxLevel(), 0);
}

TEST_F(MainWindowRigTest, TransmitIsRefusedWhileTheFrequencyControlsAreInUseReceiveNever) {
    MainWindowRig& r = Online();
    struct Case {
        const char* what;
        std::function<void()> lock;
        std::function<void()> unlock;
    };
    // Each case pairs a way of occupying the frequency controls with the way to free them. Keying
    // uses the same click twice, as the check box toggles.
    const Case cases[] = {
        {"keying", [&] { main->fskCheckBox.click(); }, [&] { main->fskCheckBox.click(); }},
        {"EEPROM editor", [&] { main->eepromEditorItem.click(); },
         [&] { windows->Editor().window.close(); }},
        {"self-flasher", [&] { main->flasherItem.click(); },
         [&] { windows->Flasher().window.close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Transmit is on before the lock, so the switch to receive below has a level to change.
        ASSERT_EQ(r.SetPtt(true), RigResult::Ok);
        c.lock();
        // Emptied after the lock, so the count below leaves out the switch to transmit made before
        // it.
        usbsim::clearTransfers();
        EXPECT_EQ(r.SetPtt(false), RigResult::Ok) << "back to receive whatever is open";
        EXPECT_EQ(synth->rxTxLevel(), 0);
        EXPECT_EQ(r.SetPtt(true), RigResult::Busy);
        EXPECT_EQ(r.LastError(), "the frequency controls are in use");
        EXPECT_EQ(synth->rxTxLevel(), 0);
        EXPECT_FALSE(r.Ptt());
        EXPECT_EQ(main->SwitchRxTx(true), RxTxResult::Busy);
        int switches = 0;
        // Three switches are asked for since the clearing: one to receive, then two to transmit,
        // by the rig and by the window itself. Both of the latter are Busy, which leaves a count
        // of 1.
        for (const auto& t : usbsim::transfers()) switches += t.request == Request::SET_RXTX_LEVEL;
        EXPECT_EQ(switches, 1) << "only the switch to receive reached the device";
        c.unlock();
        // Transmit working again shows that the refusal ends with the lock.
        EXPECT_EQ(r.SetPtt(true), RigResult::Ok);
        EXPECT_EQ(synth->rxTxLevel(), 1);
        ASSERT_EQ(r.SetPtt(false), RigResult::Ok);
    }
}

}  // namespace
