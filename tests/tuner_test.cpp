// The tuner, the keyer, the status line and the rig they make, without any
// window, against the emulated device.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/AppError.h"
#include "common/NumberText.h"
#include "devicelink/Requests.h"
#include "support/FakePlatform.h"
#include "support/SentImages.h"
#include "support/StoredCalibration.h"
#include "support/TidyWire.h"
#include "synthesizer/Synthesizer.h"
#include "usbsim/UsbSim.h"

namespace {

// Compared word for word with the rig's last error. The product id stands here without its leading
// zero, while the status line writes the same id as 05DC.
const std::string kNotFound =
    "Could not find USB device \"VELKOR-I2C\" with vid=$16C0 and pid=$5DC !";
// The status line's text when no particular synthesizer is chosen and no other guide was set. The
// tests compare it whole, so a change of wording has to be made here too.
constexpr const char* kLookingFor =
    "Looking for VELKOR-I2C (USB ID 16C0:05DC). "
    "See Troubleshooting in the guide (Help \u2192 Manual).";

// The order of the members matters: the synthesizer is built on state and platform, and the
// references bind to its parts, so each must come after what it uses. The shared pointer keeps the
// emulated device alive while it is unplugged, which lets a test plug the very same one in again.
class TunerTest : public ::testing::Test {
protected:
    // The emulated bus is global and outlives each fixture, so what an earlier test plugged in or
    // sent has to go first.
    void SetUp() override { usbsim::reset(); }
    void TearDown() override {
        // Keying keeps a link open until StopKeying closes it. Stopping here covers a test that
        // left early through a failed ASSERT while still keying, so the check of the wire does not
        // trip over that link.
        synthesizer.keyer.StopKeying();
        ExpectTidyWire();
    }

    // Online, with the start-up send done.
    void Online() {
        // A failed ASSERT in here returns from this helper only, not from the test that called it.
        // Clearing the transfers afterwards lets a test count just what it causes itself.
        synth = usbsim::plugSynthesizer();
        ASSERT_TRUE(tuner.Poll().online);
        usbsim::clearTransfers();
    }

    // The output the emulated SI570 makes, as the nominal crystal would.
    double OutputHz() const {
        // The emulated output follows the device's own crystal. With a crystal 1 % above nominal
        // it comes out 1 % high, and the ratio of nominal to own crystal takes that out again.
        return synth->outputFrequencyMHz() * 1e6 * NominalCrystal / synth->options().crystalMHz;
    }

    // Counts the RX/TX requests since the transfers were last cleared; each comparison adds 0 or
    // 1.
    int Switches() const {
        int switches = 0;
        for (const auto& t : usbsim::transfers()) switches += t.request == Request::SET_RXTX_LEVEL;
        return switches;
    }

    SharedState state;
    FakePlatform platform;
    Synthesizer synthesizer{state, platform};
    Tuner& tuner = synthesizer.tuner;
    Keyer& keyer = synthesizer.keyer;
    SynthesizerRig& rig = synthesizer.rig;
    std::shared_ptr<usbsim::Synthesizer> synth;
};

// --- tuning ------------------------------------------------------------------

TEST_F(TunerTest, TuningSendsTheNumberThroughMultiplierAndOffsetAndTellsItsListeners) {
    Online();
    std::vector<Tuning> told;
    tuner.tuned.add([&](const Tuning& tuning) { told.push_back(tuning); });
    // More digits than a field's text keeps: the device gets the number itself.
    const double hz = 14074000.123456789;
    EXPECT_EQ(tuner.TuneTo(hz), TuneResult::Sent);
    // The expected image is built from the same double. Had the tuner gone through the field's
    // shortened text, the lost digits could give another image.
    EXPECT_EQ(SentImages(), (std::vector<std::vector<std::uint8_t>>{ImageFor(hz)}))
        << "sent once, from the number";
    EXPECT_EQ(tuner.Frequency(), hz);
    EXPECT_EQ(tuner.OutputFrequency(), hz);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].frequency, hz);
    EXPECT_EQ(told[0].result, TuneResult::Sent);
    EXPECT_EQ(TuningText(told[0]), "f(SI570) = " + FormatNumber(hz) + " Hz");

    state.multiplier = 4;
    state.offsetMHz = -0.5;
    // Multiplier and offset are read when tuning, so changing the state is enough: 7000000 Hz
    // times 4 is 28000000, less 0.5 MHz is 27500000 on the output.
    EXPECT_EQ(tuner.TuneTo(7000000), TuneResult::Sent);
    EXPECT_EQ(tuner.Frequency(), 7000000) << "the operator's frequency, before them";
    EXPECT_EQ(tuner.OutputFrequency(), 27500000);
    EXPECT_EQ(SentImages().back(), ImageFor(27500000));
}

TEST_F(TunerTest, AFrequencyFromOutsideThatNothingReachesLeavesEverythingAsItWas) {
    Online();
    ASSERT_EQ(tuner.TuneTo(7100000), TuneResult::Sent);
    usbsim::clearTransfers();
    const double output = synth->outputFrequencyMHz();
    std::vector<Tuning> told;
    tuner.tuned.add([&](const Tuning& tuning) { told.push_back(tuning); });
    // Too low, zero, negative, too high, not a number and infinite. NaN needs its own entry
    // because it is neither below nor above a limit, so a check that only asks for "too low" or
    // "too high" would let it pass.
    for (double hz : {3000000.0, 0.0, -5.0, 2e12, std::nan(""), HUGE_VAL}) {
        SCOPED_TRACE(hz);
        told.clear();
        EXPECT_EQ(tuner.TuneTo(hz), TuneResult::NotSupported);
        EXPECT_EQ(tuner.Frequency(), 7100000);
        EXPECT_EQ(tuner.OutputFrequency(), 7100000);
        ASSERT_EQ(told.size(), 1u) << "the refusal is told, with what stays";
        // The listeners get the frequency still in force, not the refused one, so a display fed
        // from this event goes on showing what the device makes.
        EXPECT_EQ(told[0].frequency, 7100000);
        EXPECT_EQ(TuningText(told[0]), NotSupportedText);
    }
    EXPECT_TRUE(usbsim::transfers().empty()) << "nothing reached the device";
    EXPECT_EQ(synth->outputFrequencyMHz(), output);
}

TEST_F(TunerTest, TheOperatorsFrequencyIsKeptEvenWhenNothingReachesIt) {
    Online();
    // Unlike TuneTo, Set stores the frequency before it is known whether a divider reaches it. The
    // refusal concerns the sending only.
    EXPECT_EQ(tuner.Set(3000000), TuneResult::NotSupported);
    EXPECT_EQ(tuner.Frequency(), 3000000) << "as typed, so that it is saved as typed";
    EXPECT_TRUE(SentImages().empty());
    EXPECT_EQ(tuner.Set(7100000), TuneResult::Sent);
    // Resend repeats an unchanged frequency on purpose, hence two equal images below: one from
    // Set, one from here.
    EXPECT_EQ(tuner.Resend(), TuneResult::Sent);
    EXPECT_EQ(SentImages(), (std::vector<std::vector<std::uint8_t>>{ImageFor(7100000),
                                                                   ImageFor(7100000)}));
}

TEST_F(TunerTest, TuningOfflineKeepsTheFrequencyForTheFirstPollThatFindsTheSynthesizer) {
    synth = usbsim::plugSynthesizer();
    const double hz = 10000000.123456789;
    // The device is plugged in, but until a poll has found it the tuner counts as offline. The
    // call only stores the frequency and does not touch the bus.
    EXPECT_EQ(tuner.TuneTo(hz), TuneResult::Offline);
    EXPECT_TRUE(usbsim::transfers().empty());

    const OnlinePoll poll = tuner.Poll();
    EXPECT_TRUE(poll.online);
    // The poll's result is an optional: empty when there was nothing to send, otherwise the
    // outcome of the send. An empty one never equals Sent, so this also checks that a send took
    // place.
    EXPECT_EQ(poll.sent, TuneResult::Sent);
    EXPECT_EQ(tuner.Frequency(), hz);
    EXPECT_EQ(SentImages(), (std::vector<std::vector<std::uint8_t>>{ImageFor(hz)}));
    const OnlinePoll again = tuner.Poll();
    EXPECT_TRUE(again.online);
    EXPECT_FALSE(again.sent.has_value()) << "only the first poll sends";

    usbsim::unplug(*synth);
    EXPECT_FALSE(tuner.Poll().online);
    EXPECT_FALSE(tuner.Online());

    // Tuned while it is missing again: sent when it is back.
    EXPECT_EQ(tuner.TuneTo(7100000), TuneResult::Offline);
    // The same emulated device returns. The transfers are cleared after that, so the image found
    // below can only come from the poll that notices the return.
    usbsim::plug("001", synth);
    usbsim::clearTransfers();
    EXPECT_EQ(tuner.Poll().sent, TuneResult::Sent);
    EXPECT_EQ(SentImages(), (std::vector<std::vector<std::uint8_t>>{ImageFor(7100000)}));
}

// A first start has no frequency of its own: it takes the one the
// synthesizer is on, and sends nothing, unless the operator gave one first.
TEST_F(TunerTest, AFirstStartTakesTheFrequencyTheSynthesizerIsOn) {
    synth = usbsim::plugSynthesizer();
    state.multiplier = 2;
    state.offsetMHz = 1;
    // Has to be asked for before the first successful poll, since it is that poll which takes over
    // the device's frequency.
    tuner.AdoptAtFirstFind();
    std::vector<Tuning> told;
    tuner.tuned.add([&](const Tuning& tuning) { told.push_back(tuning); });

    const OnlinePoll poll = tuner.Poll();
    EXPECT_FALSE(poll.sent.has_value());
    EXPECT_TRUE(SentImages().empty()) << "the synthesizer keeps what it makes";
    // The inverse of tuning: take off the offset of 1 MHz, divide by the multiplier 2, round to
    // the hertz. An output of 15000001 Hz gives 7000000.5, rounded to 7000001.
    EXPECT_EQ(tuner.Frequency(), std::round((OutputHz() - 1e6) / 2));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].frequency, tuner.Frequency());
    // Going forward again, the rounding error of up to half a hertz is doubled by the multiplier:
    // 7000001 gives 15000002 instead of 15000001. That is 1 Hz off at most, inside the tolerance
    // of 2.
    EXPECT_NEAR(told[0].output, OutputHz(), 2) << "within the rounding to the hertz";
    EXPECT_FALSE(tuner.Poll().sent.has_value()) << "taken once";
}

TEST_F(TunerTest, AFrequencyGivenBeforeTheFirstFindIsSentNotReplaced) {
    synth = usbsim::plugSynthesizer();
    tuner.AdoptAtFirstFind();
    // Set returns Offline, yet it cancels the adoption: the stored frequency is then pending like
    // any other and the first poll sends it.
    EXPECT_EQ(tuner.Set(7100000), TuneResult::Offline);
    EXPECT_EQ(tuner.Poll().sent, TuneResult::Sent);
    EXPECT_EQ(tuner.Frequency(), 7100000);
    EXPECT_EQ(SentImages(), (std::vector<std::vector<std::uint8_t>>{ImageFor(7100000)}));
}

TEST_F(TunerTest, ThePollTellsOfAPendingFrequencyNoDividerReaches) {
    synth = usbsim::plugSynthesizer();
    // Offline, 3000000 is stored without asking whether a divider reaches it, so the refusal comes
    // only with the poll that tries to send it. A frequency of 0 is refused even while offline, as
    // a later test shows.
    EXPECT_EQ(tuner.TuneTo(3000000), TuneResult::Offline);
    EXPECT_EQ(tuner.Poll().sent, TuneResult::NotSupported);
}

TEST_F(TunerTest, WithOnlineDetectionOffTheSynthesizerIsTakenToBeThere) {
    synth = usbsim::plugSynthesizer();
    // No poll runs in this test, so nothing would ever mark the synthesizer as found, and nothing
    // notices that it left. The missing device then shows only as an exception from the send
    // itself.
    tuner.AssumeOnline();
    EXPECT_EQ(tuner.Set(7100000), TuneResult::Sent);
    usbsim::unplug(*synth);
    EXPECT_THROW(tuner.Set(7000000), AppError) << "the send finds nothing";
}

TEST_F(TunerTest, WhileHeldTheTunerRefusesFrequenciesFromOutside) {
    Online();
    {
        // The hold lasts as long as this object, so it needs a name: an unnamed temporary would
        // let go at the end of its own statement.
        const Tuner::Hold hold(tuner);
        EXPECT_TRUE(tuner.Busy());
        EXPECT_EQ(tuner.TuneTo(14074000), TuneResult::Busy);
    }
    ASSERT_TRUE(keyer.StartKeying());
    EXPECT_TRUE(tuner.Busy()) << "keying holds it";
    EXPECT_EQ(tuner.TuneTo(14074000), TuneResult::Busy);
    keyer.StopKeying();
    EXPECT_FALSE(tuner.Busy());
    EXPECT_TRUE(SentImages().empty());
    // A refusal for being busy also leaves the stored frequency alone; it is still the 0 the tuner
    // began with.
    EXPECT_EQ(tuner.Frequency(), 0);
}

// --- each synthesizer's own crystal ------------------------------------------------

TEST_F(TunerTest, ACalibratedSynthesizerIsTunedWithItsOwnCrystalWhateverTheSettingsSay) {
    const auto a1b2 = usbsim::plugSynthesizer("001", {.crystalMHz = 114.2852, .serial = "A1B2"});
    const auto c3d4 = usbsim::plugSynthesizer("002", {.crystalMHz = 114.2871, .serial = "C3D4"});
    StoreCalibration(a1b2->eeprom(), 114.2852);
    struct Case {
        const char* what;
        const char* device;
        double settingsCrystal;
        bool calibrated;  // C3D4's EEPROM holds its crystal
        usbsim::Synthesizer& tuned;
    };
    const Case cases[] = {
        {"calibrated, the settings nominal", "A1B2", NominalCrystal, false, *a1b2},
        {"calibrated, the settings another's", "A1B2", 114.2871, false, *a1b2},
        {"uncalibrated: the settings' crystal", "C3D4", 114.2871, false, *c3d4},
        // Chosen by its position this time, so that its EEPROM is read again.
        {"both calibrated, the settings the other's", "002/001", 114.2852, true, *c3d4},
    };
    // The cases build on each other: the third needs C3D4 without a calibration, the fourth stores
    // one. The crystals 114.2852 and 114.2871 are about 17 millionths apart, roughly 118 Hz at 7.1
    // MHz, so a wrong choice of crystal is far outside the tolerance of 1 Hz.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.calibrated) StoreCalibration(c3d4->eeprom(), 114.2871);
        state.device = c.device;
        state.crystalMHz = c.settingsCrystal;
        ASSERT_TRUE(tuner.Poll().online);
        ASSERT_EQ(tuner.TuneTo(7100000), TuneResult::Sent);
        EXPECT_NEAR(c.tuned.outputFrequencyMHz() * 1e6, 7100000, 1);
    }
    // Its last send was in the second case. The later ones went to C3D4 and must not have reached
    // this device.
    EXPECT_NEAR(a1b2->outputFrequencyMHz() * 1e6, 7100000, 1) << "the other keeps its own";
}

TEST_F(TunerTest, TheCalibrationIsReadOnceAndAgainAfterTheSynthesizerWasMissed) {
    synth = usbsim::plugSynthesizer("001", {.crystalMHz = 114.2852});
    StoreCalibration(synth->eeprom(), 114.2852);
    // Counts over the whole test, as the transfers are never cleared here: 5 after the first find,
    // and 5 more after the return make 10.
    const auto eepromReads = [] {
        int reads = 0;
        for (const auto& t : usbsim::transfers()) reads += t.request == Request::EEPROM_READ;
        return reads;
    };
    tuner.Poll();
    tuner.Set(7000000);
    tuner.Set(7100000);
    EXPECT_EQ(eepromReads(), 5) << "the mark and the crystal word, once";
    ASSERT_TRUE(state.synthesizerCrystalMHz.has_value());
    EXPECT_NEAR(*state.synthesizerCrystalMHz, 114.2852, 1e-7) << "its own";
    usbsim::unplug(*synth);
    // This poll sees the gap and drops the crystal that was read. The next find then reads the
    // EEPROM afresh instead of trusting the value of a device that may have been swapped.
    tuner.Poll();
    EXPECT_FALSE(state.synthesizerCrystalMHz.has_value()) << "another may come in its place";
    usbsim::plug("001", synth);
    tuner.Poll();
    tuner.Set(7000000);
    EXPECT_EQ(eepromReads(), 10);
    EXPECT_NEAR(synth->outputFrequencyMHz() * 1e6, 7000000, 1);
}

// --- keying and the RX/TX line -------------------------------------------------

TEST_F(TunerTest, KeyingSendsTheShiftedFrequencyWhileTheKeyIsDown) {
    Online();
    state.fskShift = 500;
    ASSERT_EQ(tuner.Set(7000000), TuneResult::Sent);
    usbsim::clearTransfers();
    ASSERT_TRUE(keyer.StartKeying());
    synth->setKeyBits(0x00);  // the CW key down: its input reads low
    // A frequency is sent only when the key's state changes: key down sends 7000000 + 500 =
    // 7000500, the repeated poll sends nothing, and key up sends 7000000 again.
    keyer.PollKey();
    keyer.PollKey();  // no change, nothing sent
    synth->setKeyBits(KeyBit);
    keyer.PollKey();
    EXPECT_EQ(SentImages(), (std::vector<std::vector<std::uint8_t>>{ImageFor(7000500),
                                                                   ImageFor(7000000)}));
    keyer.StopKeying();
    EXPECT_FALSE(keyer.Keying());
    EXPECT_EQ(usbsim::openHandleCount(), 0) << "the kept link is closed";
}

TEST_F(TunerTest, KeyingCannotStartWithoutTheSynthesizer) {
    EXPECT_FALSE(keyer.StartKeying());
    EXPECT_FALSE(keyer.Keying());
    EXPECT_FALSE(tuner.Busy());
}

TEST_F(TunerTest, TheRxTxLineFollowsAndAMissingDeviceIsSaid) {
    Online();
    EXPECT_EQ(keyer.SwitchRxTx(true), RxTxResult::Done);
    EXPECT_EQ(synth->rxTxLevel(), 1);
    EXPECT_TRUE(keyer.Transmitting());
    usbsim::unplug(*synth);
    // No poll comes between the unplugging and this call: switching finds out by itself that the
    // device is gone. Transmitting keeps telling the last state that really reached the line.
    EXPECT_EQ(keyer.SwitchRxTx(false), RxTxResult::Offline);
    EXPECT_TRUE(keyer.Transmitting()) << "the line was not switched";
    usbsim::plug("001", synth);
    EXPECT_EQ(keyer.SwitchRxTx(false), RxTxResult::Done);
    EXPECT_EQ(synth->rxTxLevel(), 0);
    EXPECT_FALSE(keyer.Transmitting());
}

TEST_F(TunerTest, TransmitIsRefusedWhileTheTunerIsHeldReceiveNever) {
    Online();
    ASSERT_EQ(keyer.SwitchRxTx(true), RxTxResult::Done);
    // Taken only after the switch to transmit, which would otherwise be refused as busy.
    const Tuner::Hold hold(tuner);
    usbsim::clearTransfers();
    EXPECT_EQ(keyer.SwitchRxTx(false), RxTxResult::Done) << "back to receive whatever holds it";
    EXPECT_EQ(keyer.SwitchRxTx(true), RxTxResult::Busy);
    EXPECT_EQ(synth->rxTxLevel(), 0);
    EXPECT_EQ(Switches(), 1) << "only the switch to receive reached the device";
}

// --- the status line -------------------------------------------------------------

TEST_F(TunerTest, WhileNoSynthesizerIsFoundTheStatusLineSaysWhatIsLookedForOnce) {
    const StatusLine& status = synthesizer.statusLine;
    int changes = 0;
    synthesizer.statusLine.changed.add([&] { ++changes; });
    for (int poll = 0; poll < 3; ++poll) EXPECT_FALSE(tuner.Poll().online);
    EXPECT_EQ(status.Text(), kLookingFor);
    EXPECT_EQ(changes, 1) << "said once, not at every poll";

    // Set while missing changes nothing on the line. The count goes 1 for the search, 2 for the
    // send, 3 for the second search and 4 for the return, so each repeated poll adds nothing.
    tuner.Set(7100000);
    synth = usbsim::plugSynthesizer();
    EXPECT_TRUE(tuner.Poll().online);
    EXPECT_EQ(status.Text(), "f(SI570) = 7100000 Hz") << "the send says its own";
    EXPECT_EQ(changes, 2);

    usbsim::unplug(*synth);
    tuner.Poll();
    tuner.Poll();
    EXPECT_EQ(status.Text(), kLookingFor);
    usbsim::plug("001", synth);
    tuner.Poll();
    tuner.Poll();
    EXPECT_EQ(status.Text(), FoundText) << "nothing is sent on a return";
    EXPECT_EQ(changes, 4);
}

TEST_F(TunerTest, AMessageSaidWhileMissingStaysAtTheNextPolls) {
    tuner.Set(7100000);
    tuner.Poll();
    ASSERT_EQ(synthesizer.statusLine.Text(), kLookingFor);
    // The refusal replaces the search text, and the following poll, still without a device, must
    // not write over it. The refused 0 does not displace the pending 7100000, which is sent once
    // the synthesizer appears.
    EXPECT_EQ(tuner.TuneTo(0), TuneResult::NotSupported);
    tuner.Poll();
    EXPECT_EQ(synthesizer.statusLine.Text(), NotSupportedText);
    synth = usbsim::plugSynthesizer();
    tuner.Poll();
    EXPECT_EQ(synthesizer.statusLine.Text(), "f(SI570) = 7100000 Hz");
}

TEST_F(TunerTest, TheStatusLineNamesTheChosenSynthesizer) {
    struct Case {
        const char* device;
        const char* text;
    };
    const Case cases[] = {
        {"A1B2", "Looking for VELKOR-I2C with serial number \"A1B2\" (USB ID 16C0:05DC). "
                 "See Troubleshooting in the guide (Help \u2192 Manual)."},
        {"002/001", "Looking for VELKOR-I2C at bus/device 002/001 (USB ID 16C0:05DC). "
                    "See Troubleshooting in the guide (Help \u2192 Manual)."},
        {"2-1.3", "Looking for VELKOR-I2C at port 2-1.3 (USB ID 16C0:05DC). "
                  "See Troubleshooting in the guide (Help \u2192 Manual)."},
    };
    // A synthesizer is on the bus, but none of the choices picks it, so the line has to go by the
    // choice and not by whether the bus is empty.
    synth = usbsim::plugSynthesizer("001", {.serial = "C3D4"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        state.device = c.device;
        EXPECT_FALSE(tuner.Poll().online);
        EXPECT_EQ(synthesizer.statusLine.Text(), c.text);
    }
}

// kelvane-cli serve has no Help menu: it names the guide's file.
TEST_F(TunerTest, TheStatusLinePointsAtTheGuideItIsGiven) {
    const std::string guide = "/usr/share/doc/kelvane/README.md";
    synthesizer.statusLine.SetGuide(guide);
    EXPECT_FALSE(tuner.Poll().online);
    EXPECT_EQ(synthesizer.statusLine.Text(),
              "Looking for VELKOR-I2C (USB ID 16C0:05DC). See Troubleshooting in " + guide + ".");
}

TEST_F(TunerTest, SwitchingDetectionOffStopsSayingWhatIsLookedFor) {
    tuner.Poll();
    ASSERT_EQ(synthesizer.statusLine.Text(), kLookingFor);
    synthesizer.statusLine.DetectionOff();
    EXPECT_EQ(synthesizer.statusLine.Text(), "");
}

// --- the rig -----------------------------------------------------------------------

TEST_F(TunerTest, TheRigTunesAndKeysThroughTheTunerAndTheKeyer) {
    Online();
    EXPECT_EQ(rig.SetFrequency(14074000), RigResult::Ok);
    EXPECT_NEAR(OutputHz(), 14074000, 0.01);
    EXPECT_EQ(rig.Frequency(), 14074000);
    EXPECT_EQ(rig.LastError(), "");
    state.multiplier = 2;
    // A rig that skipped a repeated frequency would miss the changed multiplier: 14074000 times 2
    // has to give 28148000 now.
    EXPECT_EQ(rig.SetFrequency(14074000), RigResult::Ok) << "the same frequency is sent again";
    EXPECT_NEAR(OutputHz(), 28148000, 0.01);
    EXPECT_EQ(rig.Frequency(), 14074000) << "the operator's frequency, before the multiplier";

    EXPECT_EQ(rig.SetPtt(true), RigResult::Ok);
    EXPECT_EQ(synth->rxTxLevel(), 1);
    EXPECT_TRUE(rig.Ptt());
    EXPECT_EQ(rig.SetPtt(false), RigResult::Ok);
    EXPECT_EQ(synth->rxTxLevel(), 0);
}

TEST_F(TunerTest, TheRigSaysWhyAFrequencyOrTheLineWasRefused) {
    Online();
    rig.SetFrequency(7100000);
    for (double hz : {3000000.0, -5.0, 2e12}) {
        SCOPED_TRACE(hz);
        EXPECT_EQ(rig.SetFrequency(hz), RigResult::NotSupported);
        EXPECT_EQ(rig.LastError(), NotSupportedText);
        EXPECT_EQ(rig.Frequency(), 7100000);
    }
    {
        const Tuner::Hold hold(tuner);
        EXPECT_EQ(rig.SetFrequency(14074000), RigResult::Busy);
        EXPECT_EQ(rig.SetPtt(true), RigResult::Busy);
        EXPECT_EQ(rig.LastError(), "the frequency controls are in use");
        EXPECT_FALSE(rig.Ptt());
    }
    usbsim::unplug(*synth);
    // The poll makes the tuner notice the absence. From then on a frequency is stored although the
    // rig reports an error, unlike the refused and busy ones above, which left 7100000 in place.
    tuner.Poll();
    EXPECT_EQ(rig.SetFrequency(10000000), RigResult::DeviceError);
    EXPECT_EQ(rig.LastError(), kNotFound);
    EXPECT_EQ(rig.Frequency(), 10000000) << "kept for the synthesizer's return";
    EXPECT_EQ(rig.SetPtt(true), RigResult::DeviceError);
    EXPECT_FALSE(rig.Ptt());
}

}  // namespace
