// The controller's device commands, against the emulated synthesizer.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "common/AppError.h"
#include "devicelink/DeviceCommands.h"
#include "devicelink/Requests.h"
#include "support/DeviceLinkFixture.h"
#include "usbsim/UsbSim.h"

namespace {

using usbsim::ControlTransfer;

const std::string kNotFound =
    "Could not find USB device \"VELKOR-I2C\" with vid=$16C0 and pid=$5DC !";
// The registers for 56.32 MHz on the nominal 114.285 MHz crystal: SetFrequency has to produce
// these bytes, and EstimateCrystal has to decode them back to that frequency.
const RegisterImage kStartupImage = {0xE1, 0xC2, 0xB5, 0xDD, 0xE2, 0x74};

class DeviceCommands : public DeviceLink {
protected:
    // Fresh for each test, as gtest builds a new fixture object every time. A test that loops over
    // devices has to reset it by hand.
    SharedState state;
};


TEST_F(DeviceCommands, SetFrequencySendsTheImage) {
    auto synth = usbsim::plugSynthesizer();
    EXPECT_TRUE(SetFrequency(state, 56320000));
    const auto sent = Requests(Request::SET_REGISTERS);
    ASSERT_EQ(sent.size(), 1u);
    // The low byte is the I2C address, 0x55 by default. With the address set to 0x60 the value
    // becomes 0x0760.
    EXPECT_EQ(sent[0].value, 0x0755);
    EXPECT_EQ(sent[0].data, std::vector<std::uint8_t>(kStartupImage.begin(), kStartupImage.end()));
    // The emulated chip runs on its own, slightly different crystal.
    EXPECT_NEAR(synth->outputFrequencyMHz(), 56.32 * synth->options().crystalMHz / 114.285, 1e-6);
}

// The online poll: a chosen synthesizer that is not plugged in is offline,
// as none at all is; a serial number two carry is an error every time.
TEST_F(DeviceCommands, TheChosenSynthesizerIsOnlineOrOfflineAndAnAmbiguousOneAnError) {
    usbsim::plugSynthesizer("001", {.serial = "A1B2"});
    // Chosen while only A1B2 is attached, so a device is on the bus but not the wanted one. The
    // message then lists what is there instead of using the plain not-found text.
    state.device = "C3D4";
    EXPECT_FALSE(DevicePresent(state));
    EXPECT_EQ(DeviceMissingMessage(state),
              "No synthesizer with the serial number \"C3D4\". Attached (bus/device):\n"
              "  001/001 \"VELKOR-I2C\", serial number \"A1B2\"");
    auto chosen = usbsim::plugSynthesizer("002", {.serial = "C3D4"});
    EXPECT_TRUE(DevicePresent(state));
    EXPECT_TRUE(SetFrequency(state, 7100000));
    EXPECT_EQ(Requests(Request::SET_REGISTERS).back().device, chosen->name());

    // A second device with the same serial number makes the choice ambiguous. Both the poll and
    // the command must throw rather than pick one or report offline.
    usbsim::plugSynthesizer("002", {.serial = "C3D4"});
    EXPECT_THROW(DevicePresent(state), AppError);
    EXPECT_THROW(SetFrequency(state, 7100000), AppError);

    state.device.clear();
    EXPECT_EQ(DeviceMissingMessage(state), kNotFound) << "nothing chosen: as ever";
}

TEST_F(DeviceCommands, SetFrequencyUsesTheCalibratedCrystalAndAddress) {
    auto synth = usbsim::plugSynthesizer();
    // With the state holding the emulated chip's real crystal, the output must hit the target to
    // 1e-7 MHz, a tenth of a hertz. No correction for the crystal ratio is needed here.
    state.crystalMHz = synth->options().crystalMHz;
    EXPECT_TRUE(SetFrequency(state, 7100000));
    EXPECT_NEAR(synth->outputFrequencyMHz(), 7.1, 1e-7);

    state.i2cAddress = 0x60;
    SetFrequency(state, 7100000);
    EXPECT_EQ(Requests(Request::SET_REGISTERS).back().value, 0x0760);
}

TEST_F(DeviceCommands, SetFrequencyOfZeroSendsZerosAndFails) {
    usbsim::plugSynthesizer();
    // False does not mean that nothing was sent: zero still transfers six zero bytes. Unreachable
    // frequencies, tested next, also return false but send nothing.
    EXPECT_FALSE(SetFrequency(state, 0));
    const auto sent = Requests(Request::SET_REGISTERS);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data, std::vector<std::uint8_t>(6, 0));
}

TEST_F(DeviceCommands, UnreachableFrequencyOpensNothing) {
    // With no device attached, a bus search would end in the not-found exception. A plain false
    // and an unchanged scan count show that the frequency is checked before the bus is touched.
    const int scans = usbsim::busScanCount();
    EXPECT_FALSE(SetFrequency(state, 3000000));  // no device attached either
    EXPECT_EQ(usbsim::busScanCount(), scans);
    usbsim::plugSynthesizer();
    EXPECT_FALSE(SetFrequency(state, -7100000));
    EXPECT_TRUE(usbsim::transfers().empty());
}

// SetFrequency differs from commands such as SetStartupMode and ReadEeprom, which return false
// when no device is found.
TEST_F(DeviceCommands, SetFrequencyWithoutDeviceThrowsNotFound) {
    try {
        SetFrequency(state, 56320000);
        FAIL() << "no error";
    } catch (const AppError& error) {
        EXPECT_EQ(error.what(), kNotFound);
    }
}

TEST_F(DeviceCommands, PollKeySendsOnlyOnChanges) {
    auto synth = usbsim::plugSynthesizer();
    ASSERT_TRUE(SetPersistentLink(state, true));
    // No key byte can equal -1, so the first poll counts as a change and sends a frequency.
    state.lastKeyState = -1;
    state.fskBaseFrequency = 7100000;
    state.fskShiftedFrequency = 7100100;
    // Builds the expected bytes with the program's own divider search and packing, so this test
    // covers which frequency is chosen, not the register arithmetic. The frequency must be
    // reachable, because the result is dereferenced directly.
    const auto image = [](double hz) {
        const auto d = FindDividers(hz / 1e6, NominalCrystal);
        const auto i = PackRegisters(d->hsDivCode, d->n1Code, d->rfreq);
        return std::vector<std::uint8_t>(i.begin(), i.end());
    };

    struct Step {
        std::uint8_t key;
        std::optional<double> sent;
    };
    // Bit 0x20 set selects the base frequency and clear selects the shifted one. The repeated 0x20
    // sends nothing. Going from 0x00 to 0x02 sends 7100100 again: any change in the key byte
    // triggers a send, even when the frequency stays the same.
    const Step steps[] = {{0x20, 7100000}, {0x20, std::nullopt}, {0x00, 7100100}, {0x02, 7100100}};
    for (const auto& step : steps) {
        // Cleared at every step so that the counts below belong to a single poll.
        usbsim::clearTransfers();
        synth->setKeyBits(step.key);
        PollKey(state);
        const auto reads = Requests(Request::READ_KEY);
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0].length, 1);
        const auto sent = Requests(Request::SET_REGISTERS);
        ASSERT_EQ(sent.size(), step.sent ? 1u : 0u) << int(step.key);
        if (step.sent) {
            EXPECT_EQ(sent[0].data, image(*step.sent)) << int(step.key);
        }
        EXPECT_EQ(state.lastKeyState, step.key);
    }
    // The one scan comes from opening the persistent link. The four polls reuse that handle.
    EXPECT_EQ(usbsim::busScanCount(), 1) << "the FSK path must not search the bus";
    SetPersistentLink(state, false);
    EXPECT_EQ(state.deviceHandle, nullptr);
}

TEST_F(DeviceCommands, PollKeyAfterUnplugSendsNothing) {
    auto synth = usbsim::plugSynthesizer();
    ASSERT_TRUE(SetPersistentLink(state, true));
    state.lastKeyState = -1;
    state.fskBaseFrequency = 7100000;
    usbsim::unplug(*synth);
    // Drops whatever opening the link recorded, so only the poll's own traffic is checked.
    usbsim::clearTransfers();
    PollKey(state);
    EXPECT_TRUE(Requests(Request::SET_REGISTERS).empty());
    // A failed read is not stored as a key state, so the marker stays and the next successful read
    // still counts as a change.
    EXPECT_EQ(state.lastKeyState, -1);
    SetPersistentLink(state, false);
}

TEST_F(DeviceCommands, PersistentLinkAndPresence) {
    EXPECT_FALSE(SetPersistentLink(state, true));
    EXPECT_EQ(state.deviceHandle, nullptr);
    EXPECT_FALSE(DevicePresent(state));
    usbsim::plugSynthesizer();
    EXPECT_TRUE(DevicePresent(state));
    // The presence check opens the device and must close it again. The same holds below while a
    // persistent link is kept: the count returns to 1, not 2.
    EXPECT_EQ(usbsim::openHandleCount(), 0);
    ASSERT_TRUE(SetPersistentLink(state, true));
    EXPECT_EQ(usbsim::openHandleCount(), 1);
    EXPECT_TRUE(DevicePresent(state)) << "a second handle beside the kept one";
    EXPECT_EQ(usbsim::openHandleCount(), 1);
    EXPECT_TRUE(SetPersistentLink(state, false));
}

TEST_F(DeviceCommands, ReadRegistersSaysWhatCame) {
    // Called in place so that the image and count for the missing device stay local and can't leak
    // into the checks that follow.
    EXPECT_FALSE([&] {
        RegisterImage image{};
        int received = 0;
        return ReadRegisters(state, image, received);
    }()) << "no device";
    auto synth = usbsim::plugSynthesizer();
    RegisterImage image{};
    int received = 0;
    ASSERT_TRUE(ReadRegisters(state, image, received));
    EXPECT_EQ(received, 6);
    // The factory registers, which decode near 56.32 MHz on the nominal crystal.
    EXPECT_NEAR(UnpackRegisters(image).frequencyMHz, 56.32, 0.1);

    synth->failTransfers(usbsim::TransferFault::Short, {.request = Request::READ_REGISTERS, .delivered = 2});
    RegisterImage part{};
    // True only says that the device was found and asked. The caller must look at received to
    // learn whether all six bytes arrived; here two did.
    ASSERT_TRUE(ReadRegisters(state, part, received));
    EXPECT_EQ(received, 2);
    EXPECT_EQ(usbsim::openHandleCount(), 0);
}

TEST_F(DeviceCommands, KeyInputsAreReadOnTheKeptLink) {
    auto synth = usbsim::plugSynthesizer();
    // Each read takes the next scripted byte, so the two reads below see 0x22 and then 0x00.
    synth->setKeyScript({0x22, 0x00});
    ASSERT_TRUE(SetPersistentLink(state, true));
    std::uint8_t bits = 0;
    EXPECT_EQ(ReadKeyInputs(state, bits), 1);
    EXPECT_EQ(bits, 0x22);
    EXPECT_EQ(ReadKeyInputs(state, bits), 1);
    EXPECT_EQ(bits, 0x00);
    synth->failTransfers(usbsim::TransferFault::Fail, {.request = Request::READ_KEY});
    // The result is the number of bytes read, so anything below 1, zero or negative, means the key
    // bits are not usable.
    EXPECT_LT(ReadKeyInputs(state, bits), 1);
    SetPersistentLink(state, false);
}

TEST_F(DeviceCommands, StartupMode) {
    auto synth = usbsim::plugSynthesizer();
    state.i2cAddress = 0x55;
    EXPECT_TRUE(SetStartupMode(state, true));
    EXPECT_EQ(Requests(Request::SET_STARTUP_MODE).back().value, 0x55);
    EXPECT_EQ(synth->eeprom()[6], 0x55);
    // The address is changed before switching off to show that it plays no part then: 0xFF is sent
    // and stored, not 0x60.
    state.i2cAddress = 0x60;
    EXPECT_TRUE(SetStartupMode(state, false));
    EXPECT_EQ(Requests(Request::SET_STARTUP_MODE).back().value, 0xFF);
    EXPECT_EQ(synth->eeprom()[6], 0xFF);
}

TEST_F(DeviceCommands, EstimateCrystalFromTheStartupImage) {
    auto synth = usbsim::plugSynthesizer();
    // These registers give exactly 56.32 MHz on the nominal crystal. Told that the true output is
    // 56.32, the estimate must therefore return the nominal 114.285.
    synth->setRegisters(kStartupImage);
    CrystalEstimate estimate{};
    int received = 0;
    ASSERT_TRUE(EstimateCrystal(state, 56.32, estimate, received));
    EXPECT_NEAR(estimate.decodedMHz, 56.32, 1e-8);
    EXPECT_NEAR(estimate.crystalMHz, 114.285, 1e-7);
    const auto reads = Requests(Request::READ_REGISTERS);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].value, 0x55);
}

TEST_F(DeviceCommands, EstimateCrystalFindsTheRealCrystalAfterPowerUp) {
    auto synth = usbsim::plugSynthesizer();
    // The decoded frequency is now slightly off, because decoding assumes the nominal crystal. Its
    // ratio to the true 56.32 MHz is what reveals the real one.
    synth->powerCycle();  // factory registers for 56.32 MHz on the real crystal
    CrystalEstimate estimate{};
    int received = 0;
    ASSERT_TRUE(EstimateCrystal(state, 56.32, estimate, received));
    EXPECT_NEAR(estimate.crystalMHz, synth->options().crystalMHz, 1e-6);
}

TEST_F(DeviceCommands, EstimateCrystalOnZeroRegistersIsADivisionError) {
    auto synth = usbsim::plugSynthesizer();
    // All-zero registers give no frequency to divide by, so the estimate must throw instead of
    // returning infinity or NaN.
    synth->setRegisters({});
    CrystalEstimate estimate{};
    int received = 0;
    EXPECT_THROW(EstimateCrystal(state, 56.32, estimate, received), AppError);
    // TearDown checks the handle was closed on the way out.
}

TEST_F(DeviceCommands, ARegisterReadThatFailsGivesNoEstimate) {
    auto synth = usbsim::plugSynthesizer();
    synth->setRegisters(kStartupImage);
    for (const auto fault : {usbsim::TransferFault::Fail, usbsim::TransferFault::Short}) {
        // Removes the previous round's fault so that each kind is tested alone.
        synth->clearFaults();
        synth->failTransfers(fault, {.request = Request::READ_REGISTERS, .delivered = 3});
        // Recognisable values, so the check below can tell an untouched estimate from a computed
        // one. The call still returns true, and only received below 6 tells the caller not to use
        // the estimate.
        CrystalEstimate estimate{1, 2};
        int received = 0;
        EXPECT_TRUE(EstimateCrystal(state, 56.32, estimate, received));
        EXPECT_LT(received, 6);
        EXPECT_EQ(estimate.crystalMHz, 1) << "untouched";
    }
}

TEST_F(DeviceCommands, EraseEepromResetsTheCrystalOnlyWhenFound) {
    // Any value other than the nominal 114.285 would do: it must survive when no device is found
    // and be reset once one has been erased.
    state.crystalMHz = 114.3;
    EXPECT_FALSE(EraseEeprom(state));
    EXPECT_EQ(state.crystalMHz, 114.3);

    auto synth = usbsim::plugSynthesizer();
    synth->eeprom().fill(0x12);
    EXPECT_TRUE(EraseEeprom(state));
    EXPECT_EQ(state.crystalMHz, 114.285);
    const auto writes = Requests(Request::EEPROM_WRITE);
    ASSERT_EQ(writes.size(), 512u);
    for (int a = 0; a < 512; ++a) {
        // An EEPROM write carries the address in value and the data byte in index, so erasing is
        // 512 writes of 0xFF in ascending order.
        EXPECT_EQ(writes[a].value, a);
        EXPECT_EQ(writes[a].index, 0xFF);
    }
    for (auto byte : synth->eeprom()) ASSERT_EQ(byte, 0xFF);
}

TEST_F(DeviceCommands, EepromReadAndWriteWholeImage) {
    auto synth = usbsim::plugSynthesizer();
    // The product wraps at 256, so address 37 holds 259 - 256 = 3. Neighbouring addresses always
    // differ, which makes a shift by one visible.
    for (int a = 0; a < 512; ++a) state.eepromImage[a] = static_cast<std::uint8_t>(a * 7);
    EXPECT_TRUE(WriteEeprom(state));
    for (int a = 0; a < 512; ++a) ASSERT_EQ(synth->eeprom()[a], static_cast<std::uint8_t>(a * 7));

    // Overwritten before the read, so the comparison can't pass on the bytes left over from the
    // write.
    state.eepromImage.fill(0xFF);
    usbsim::clearTransfers();
    EXPECT_TRUE(ReadEeprom(state));
    const auto reads = Requests(Request::EEPROM_READ);
    ASSERT_EQ(reads.size(), 512u);
    EXPECT_EQ(reads[511].value, 511);
    EXPECT_EQ(reads[511].index, 0xFF);
    EXPECT_EQ(state.eepromImage, synth->eeprom());
}

TEST_F(DeviceCommands, UndeliveredEepromBytesKeepTheirValue) {
    auto synth = usbsim::plugSynthesizer();
    synth->eeprom().fill(0x00);
    state.eepromImage.fill(0xAA);
    // The first three bytes do not arrive.
    synth->failTransfers(usbsim::TransferFault::Short,
                         {.request = Request::EEPROM_READ, .count = 3});
    std::vector<std::pair<int, bool>> told;
    EXPECT_TRUE(ReadEeprom(state, [&](int a, bool read) { told.emplace_back(a, read); }));
    EXPECT_EQ(told, (std::vector<std::pair<int, bool>>{{0, false}})) << "the read stops there";
    EXPECT_EQ(Requests(Request::EEPROM_READ).size(), 1u);
    EXPECT_EQ(state.eepromImage[0], 0xAA);
    // Byte 3 lies beyond the injected fault and would have arrived. It keeps 0xAA because the pass
    // had already stopped at address 0.
    EXPECT_EQ(state.eepromImage[3], 0xAA);
}

// A device that stops answering costs one timeout, not one per byte.
TEST_F(DeviceCommands, EepromPassesStopAtTheFirstByteThatFails) {
    auto synth = usbsim::plugSynthesizer();
    synth->eeprom().fill(0x12);
    EepromCopy pattern{};
    pattern.fill(0x34);
    // Wraps the three passes in one signature so that a single loop can check them. The request
    // code says which transfers to fail and count.
    const struct {
        const char* what;
        std::function<bool(const EepromProgress&)> pass;
        int request;
    } passes[] = {
        {"erase", [&](const EepromProgress& p) { return EraseEeprom(state, p); },
         Request::EEPROM_WRITE},
        {"write", [&](const EepromProgress& p) { return WriteEeprom(state, pattern, p); },
         Request::EEPROM_WRITE},
        {"read", [&](const EepromProgress& p) { return ReadEeprom(state, p); },
         Request::EEPROM_READ},
    };
    for (const auto& pass : passes) {
        SCOPED_TRACE(pass.what);
        synth->clearFaults();
        // The first 100 requests, addresses 0 to 99, go through and the one for address 100 times
        // out. That makes 101 requests in all, the failed one included.
        synth->failTransfers(usbsim::TransferFault::Timeout, {.request = pass.request, .skip = 100});
        usbsim::clearTransfers();
        const long long start = usbsim::nowMs();
        int went = 0;
        // Empty until a byte fails, which keeps "no failure reported" distinct from a failure at
        // address 0.
        std::optional<int> failed;
        EXPECT_TRUE(pass.pass([&](int a, bool through) {
            if (through) ++went;
            else failed = a;
        }));
        EXPECT_EQ(went, 100);
        EXPECT_EQ(failed, 100);
        EXPECT_EQ(Requests(pass.request).size(), 101u);
        EXPECT_LT(usbsim::nowMs() - start, 2 * VendorTimeoutMs);
    }
    // The passes share one EEPROM and run in table order: erase sets bytes 0 to 99 to 0xFF, write
    // then sets them to 0x34, and read changes nothing. Byte 100 keeps its initial 0x12
    // throughout.
    EXPECT_EQ(synth->eeprom()[99], 0x34);
    EXPECT_EQ(synth->eeprom()[100], 0x12) << "nothing written past the failure";
}

TEST_F(DeviceCommands, WriteEepromAndCheckReadsTheBytesBack) {
    auto synth = usbsim::plugSynthesizer();
    EepromCopy pattern{};
    for (int a = 0; a < 512; ++a) pattern[a] = static_cast<std::uint8_t>(a * 3);
    struct Case {
        const char* what;
        usbsim::TransferFault fault;
        usbsim::When when;
        bool held;
    };
    // With a lost status stage the byte is stored but the write is reported as failed. On the last
    // byte the whole pattern is in place, so reading back confirms it. At address 200 the pass
    // stops, the rest stays 0xFF and the comparison fails. A read back that breaks off proves
    // nothing, so it counts as not held.
    const Case cases[] = {
        {"a lost status stage on the last byte", usbsim::TransferFault::LostStatus,
         {.request = Request::EEPROM_WRITE, .skip = 511}, true},
        {"a lost status stage halfway", usbsim::TransferFault::LostStatus,
         {.request = Request::EEPROM_WRITE, .skip = 200}, false},
        {"a failed read back", usbsim::TransferFault::Fail,
         {.request = Request::EEPROM_READ, .skip = 511}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        synth->clearFaults();
        synth->eeprom().fill(0xFF);
        synth->failTransfers(c.fault, c.when);
        // Starts as the opposite of the expected result, so the function has to assign it for the
        // case to pass.
        bool held = !c.held;
        EXPECT_TRUE(WriteEepromAndCheck(state, pattern, held));
        EXPECT_EQ(held, c.held);
    }
    usbsim::unplug(*synth);
    // Starts true to show that a missing device clears it as well as returning false.
    bool held = true;
    EXPECT_FALSE(WriteEepromAndCheck(state, pattern, held));
    EXPECT_FALSE(held);
}

// Polls without pause until the device answers; false when `boundMs` of
// simulated time ran out first.
bool WaitOnline(SharedState& state, long long boundMs) {
    // Nothing in the loop advances the simulated clock except the presence check itself. The bound
    // is tested only after a failed check, so the device is asked at least once even with a bound
    // of 0. Exceptions from the check pass through to the caller.
    const long long start = usbsim::nowMs();
    while (!DevicePresent(state))
        if (usbsim::nowMs() - start >= boundMs) return false;
    return true;
}

TEST_F(DeviceCommands, ResetMakesTheDeviceVanishForAWhile) {
    auto synth = usbsim::plugSynthesizer();
    // Taken before the reset so that the measured span covers the whole absence.
    const long long start = usbsim::nowMs();
    EXPECT_TRUE(ResetDevice(state));
    const auto resets = Requests(Request::RESET_DEVICE);
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0].index, 0xFF);
    EXPECT_FALSE(DevicePresent(state));
    EXPECT_TRUE(WaitOnline(state, 5000));
    EXPECT_GE(usbsim::nowMs() - start, synth->options().restartAbsentMs);
    EXPECT_EQ(synth->resetCount(), 1);
}

TEST_F(DeviceCommands, CalibrationFindsTheEmulatorsCrystal) {
    for (double crystal : {114.2852, 114.27, 114.31}) {
        SCOPED_TRACE(crystal);
        // Each crystal needs an empty bus and a fresh state. Otherwise the previous round's device
        // and calibrated crystal would carry over.
        usbsim::reset();
        state = SharedState{};
        auto synth = usbsim::plugSynthesizer("001", {.crystalMHz = crystal});
        // In use before: tuned elsewhere, and told to remember it.
        SetStartupMode(state, true);
        SetFrequency(state, 7100000);

        // The erase comes before the reset so that the device restarts without the remembered
        // frequency. The estimate needs the factory registers, which stand for 56.32 MHz on the
        // real crystal.
        ASSERT_TRUE(EraseEeprom(state));
        ASSERT_TRUE(ResetDevice(state));
        usbsim::advanceMs(500);
        ASSERT_TRUE(WaitOnline(state, 5000)) << "the device did not come back";
        ASSERT_TRUE(SetStartupMode(state, false));
        // The result is not asserted because a frequency of zero returns false even when its
        // transfer succeeds.
        SetFrequency(state, 0);
        CrystalEstimate estimate{};
        int received = 0;
        ASSERT_TRUE(EstimateCrystal(state, 56.32, estimate, received));
        EXPECT_NEAR(estimate.crystalMHz, crystal, crystal * 1e-6);

        // The crystal as fixed point with 24 fractional bits. For 114.285 the whole part 114 gives
        // 0x72 and 0.285 * 2^24 rounds to 4781507, or 0x48F5C3, making the word 0x7248F5C3. It
        // fits 32 bits for values below 256 MHz.
        const auto word =
            static_cast<std::uint32_t>(std::llround(std::ldexp(estimate.crystalMHz, 24)));
        ASSERT_TRUE(WriteCrystalCalibration(state, word));
        EXPECT_EQ(synth->eeprom()[1], 0x00);
        state.crystalMHz = estimate.crystalMHz;
        SetFrequency(state, 7100000);
        EXPECT_NEAR(synth->outputFrequencyMHz(), 7.1, 7.1e-6) << "within 1 ppm on the real crystal";
    }
}

TEST_F(DeviceCommands, WriteCrystalCalibrationOrder) {
    auto synth = usbsim::plugSynthesizer();
    EXPECT_TRUE(WriteCrystalCalibration(state, 0x7248F5C3));
    std::vector<std::pair<int, int>> writes;
    for (const auto& t : Requests(Request::EEPROM_WRITE)) writes.emplace_back(t.value, t.index);
    // The word goes to addresses 2 to 5, lowest byte first, and the mark at address 1 comes last.
    // Writing the mark earlier would let an interrupted pass leave a partial word that looks
    // complete.
    EXPECT_EQ(writes, (std::vector<std::pair<int, int>>{
                          {2, 0xC3}, {3, 0xF5}, {4, 0x48}, {5, 0x72}, {1, 0x00}}));
    EXPECT_EQ(synth->eeprom()[1], 0x00);
}

TEST_F(DeviceCommands, CommandsReportAMissingDevice) {
    CrystalEstimate estimate{1, 2};
    int received = 0;
    EXPECT_FALSE(SetStartupMode(state, true));
    EXPECT_FALSE(EstimateCrystal(state, 56.32, estimate, received));
    EXPECT_EQ(estimate.crystalMHz, 1);
    EXPECT_FALSE(ReadEeprom(state));
    EXPECT_FALSE(WriteEeprom(state));
    EXPECT_FALSE(ResetDevice(state));
    EXPECT_FALSE(WriteCrystalCalibration(state, 1));
    EXPECT_TRUE(usbsim::transfers().empty());
}

TEST_F(DeviceCommands, SearchErrorsPassThroughCommands) {
    auto synth = usbsim::plugSynthesizer();
    // The device is attached but can't be opened. That must throw, so callers can tell it from the
    // plain false or offline answer for a missing device.
    synth->failOpens();
    EXPECT_THROW(SetStartupMode(state, true), AppError);
    EXPECT_THROW(SetFrequency(state, 7100000), AppError);
    EXPECT_THROW(DevicePresent(state), AppError);
}

// A word cut short never gets the mark that says it is calibrated.
TEST_F(DeviceCommands, ACrystalWordThatFailsPartwayIsNotMarked) {
    auto synth = usbsim::plugSynthesizer();
    synth->failTransfers(usbsim::TransferFault::Fail, {.request = Request::EEPROM_WRITE, .skip = 2});
    std::vector<std::pair<int, bool>> told;
    // The return value is true although the word is incomplete, so only the progress callback
    // reports the failure. With two writes let through, addresses 2 and 3 succeed and 4 fails; 5
    // and the mark are never attempted.
    EXPECT_TRUE(WriteCrystalCalibration(state, 0x7248F5C3,
                                        [&](int a, bool went) { told.emplace_back(a, went); }));
    EXPECT_EQ(told, (std::vector<std::pair<int, bool>>{{2, true}, {3, true}, {4, false}}));
    EXPECT_EQ(Requests(Request::EEPROM_WRITE).size(), 3u);
    EXPECT_EQ(synth->eeprom()[1], 0xFF) << "not marked";
}

}  // namespace
