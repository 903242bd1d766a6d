// kelvane-cli and the device lock, in-process against the emulated
// synthesizer: the commands that write hold it for as long as they run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "devicelink/DeviceLock.h"
#include "devicelink/Requests.h"
#include "eeprom/IntelHex.h"
#include "si570/RegisterEngine.h"
#include "support/DataHome.h"
#include "support/CliRun.h"
#include "support/LockFolder.h"
#include "support/TempDir.h"
#include "support/TidyWire.h"
#include "usbsim/UsbSim.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The vendor requests among the transfers from the `from`th on: reading the
// synthesizer's strings, to know which one it is, asks nothing of it.
int VendorRequestsSince(std::size_t from) {
    // The log may have been cleared since `from` was taken, so the start is clamped to its present
    // length: with `from` at 40 and 10 transfers in the log the range is empty and the count is 0.
    const auto& transfers = usbsim::transfers();
    return static_cast<int>(std::count_if(
        transfers.begin() + static_cast<std::ptrdiff_t>(std::min(from, transfers.size())),
        transfers.end(),
        [](const usbsim::ControlTransfer& t) { return (t.requestType & USB_TYPE_VENDOR) != 0; }));
}

// Neighbouring bytes differ by 7 modulo 256, so a byte that lands one place off shows. The cast
// wraps: with seed 9, byte 35 is 254 and byte 36 is 261 - 256 = 5.
Bytes Pattern(int size, int seed) {
    Bytes bytes(size);
    for (int a = 0; a < size; ++a) bytes[a] = static_cast<std::uint8_t>(a * 7 + seed);
    return bytes;
}

class CliLockTest : public CliFixture {
protected:
    void SetUp() override {
        CliFixture::SetUp();
        // The rewritable flash starts at 0x1000 here because FirmwareFile gives bytes from that
        // address on.
        synth = usbsim::plugSynthesizer("001", {.flashStart = 0x1000});
        // A serve that is not refused ends as its event loop starts.
        host.interrupted = [] { return true; };
    }
    // The emulator's lock folder is the process's, for every test it runs.
    void TearDown() override {
        // This path may hold a lock file or the FIFO that a test planted, and would meet the next
        // test there. remove_all takes a path with nothing at it without complaint.
        std::filesystem::remove_all(lockPath);
        CliFixture::TearDown();
    }

    std::string EepromFile() {
        const std::string path = dir.file("eeprom.hex");
        WriteHexFile(path, 0, 512, eepromImage);
        return path;
    }

    // Firmware for the rewritable part, from 0x1000 on.
    std::string FirmwareFile() {
        // The image is indexed by flash address, so it must reach up to the end address although
        // the file takes just the last 0x100 bytes. Those run from 0x3C at 0x1000 to 0x3B at
        // 0x10FF, as the cast drops the carry.
        Bytes image(0x1100, 0xFF);
        for (int a = 0x1000; a < 0x1100; ++a) image[a] = static_cast<std::uint8_t>(0x3C + a);
        const std::string path = dir.file("firmware.hex");
        WriteHexFile(path, 0x1000, 0x100, image);
        return path;
    }

    bool EepromWritten() const {
        return std::equal(eepromImage.begin(), eepromImage.end(), synth->eeprom().begin());
    }

    // What the SI570 puts out, seen on the crystal the host assumes.
    double NominalOutputMHz() const {
        // The host works out the registers for NominalCrystal while the emulated chip runs on its
        // own crystal, and the output scales with the crystal. Multiplying by the ratio takes that
        // difference out, so that a test can compare with the frequency it asked for.
        return synth->outputFrequencyMHz() * NominalCrystal / synth->options().crystalMHz;
    }

    std::shared_ptr<usbsim::Synthesizer> synth;
    const Bytes eepromImage = Pattern(512, 9);
    const std::string lockPath = DeviceLockPath("0001");
    // Commands run inside the test process, so a lock held by the test or by a command names this
    // same process.
    const std::string pid = std::to_string(::getpid());
    const std::string forceHint =
        "kelvane-cli: Give --force before the command to write to it all the same.\n";
};

// Three writes, each met by three commands, make nine runs. The second command starts from a hook
// inside a transfer of the first, in the same process, so the lock must refuse a second taker even
// when the process id is its own.
TEST_F(CliLockTest, AControllerOrAWriteStartedWhileAWriteRunsIsRefusedAndSendsNothing) {
    struct Write {
        Args args;
        usbsim::When midWrite;
    };
    // The hook fires once, after `skip` matching requests have passed, so that the write is well
    // under way. For flash that is before the third of the four 64-byte blocks that 0x100 bytes
    // make; the OUT direction leaves the backup's page reads out of the count.
    const Write writes[] = {
        {{"eeprom", "write", EepromFile()}, {.request = Request::EEPROM_WRITE, .skip = 100, .count = 1}},
        {{"calibrate"}, {.request = Request::EEPROM_WRITE, .skip = 100, .count = 1}},
        {{"flash", "write", FirmwareFile()},
         {.request = Request::FLASH_PAGE, .direction = USB_ENDPOINT_OUT, .skip = 2, .count = 1}},
    };
    const std::string holder =
        "kelvane-cli: The synthesizer \"0001\" is in use by kelvane-cli (process " + pid + ").\n";
    struct Started {
        Args args;
        std::string err;
    };
    const Started started[] = {
        {{"serve", "--port", "0"}, holder},
        {{"freq", "7.1"}, holder + forceHint},
        {{"eeprom", "write", EepromFile()}, holder + forceHint},
    };
    for (const Write& write : writes) {
        for (const Started& start : started) {
            SCOPED_TRACE(::testing::PrintToString(write.args) + " with " +
                         ::testing::PrintToString(start.args));
            synth->clearFaults();
            // Both start with values that a refused command cannot leave: if the hook does not
            // run, the optional stays empty and the ASSERT below stops before it is dereferenced.
            std::optional<Result> during;
            int sentDuring = -1;
            synth->beforeTransfers(write.midWrite, [&] {
                // The write under way has already filled the log, so what the refused command sent
                // is counted from here.
                const std::size_t before = usbsim::transfers().size();
                during = Run(start.args);
                sentDuring = VendorRequestsSince(before);
            });
            const Result written = Run(write.args);
            EXPECT_EQ(written.status, 0) << written.err;
            ASSERT_TRUE(during) << "not started in the middle of the write";
            EXPECT_EQ(during->status, 1);
            EXPECT_EQ(during->out, "");
            // After what the journal says of the write under way, when it says anything.
            EXPECT_TRUE(during->err.ends_with(start.err)) << during->err;
            EXPECT_EQ(sentDuring, 0) << "the device was not asked";
            EXPECT_EQ(LookAtDeviceLock("0001").outcome, LockOutcome::Free)
                << "freed when the write ends";
        }
    }
}

// The lock belongs to the test itself for the whole run. Besides the exit status, `done` looks for
// the effect on the emulator, so a forced command that only talks would not pass.
TEST_F(CliLockTest, ForceWritesAllTheSameAndSaysWhomItOverrides) {
    const DeviceLock held("0001", "Kelvane");
    ASSERT_TRUE(held.Held()) << held.State().error;
    const std::string overridden = "kelvane-cli: The synthesizer \"0001\" is in use by Kelvane "
                                   "(process " + pid + "); going on as --force asks.\n";
    struct Case {
        Args args;
        std::function<bool()> done;
    };
    const Case cases[] = {
        {{"--force", "freq", "7.1"}, [&] { return std::abs(NominalOutputMHz() - 7.1) < 1e-6; }},
        {{"--force", "eeprom", "write", EepromFile()}, [&] { return EepromWritten(); }},
        {{"--force", "ptt", "on"}, [&] { return synth->rxTxLevel() == 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        // Compared as a prefix, because a command such as the EEPROM write goes on to report its
        // progress and backup.
        EXPECT_EQ(r.err.substr(0, overridden.size()), overridden) << "said first";
        EXPECT_TRUE(c.done());
    }
    // The last case left the transmitter keyed. `ptt off` needs no --force although the lock is
    // still held.
    EXPECT_EQ(Run({"ptt", "off"}).status, 0);
}

TEST_F(CliLockTest, WhatStandsAtTheLocksPlaceRefusesServeAndWritesUnlessForced) {
    Plant(Planted::Fifo, lockPath);
    // Without a line end, because the refusal ends the sentence there while the forced run goes on
    // with "; going on as --force asks."
    const std::string said = "kelvane-cli: Cannot lock the synthesizer \"0001\": " + lockPath +
                             " is a FIFO, not a lock file";
    usbsim::clearTransfers();
    Result r = Run({"serve", "--port", "0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, said + "\n");
    r = Run({"freq", "7.1"});
    EXPECT_EQ(r.status, 1);
    // The hint about --force follows for a write such as `freq`, while serve above is refused
    // without it.
    EXPECT_EQ(r.err, said + "\n" + forceHint);
    EXPECT_EQ(VendorRequestsSince(0), 0) << "the device was not asked";

    r = Run({"--force", "freq", "7.1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, said + "; going on as --force asks.\n");
    EXPECT_NEAR(NominalOutputMHz(), 7.1, 1e-6);
}

TEST_F(CliLockTest, ReadingCommandsAreNeverRefused) {
    // `ptt off` stands among these although it sends a level: going back to receive is not
    // refused.
    const Args reading[] = {{"freq"},        {"crystal"},         {"eeprom", "show"}, {"key"},
                            {"ptt", "off"},  {"flash", "dump"},   {"list"}};
    const auto expectNoneRefused = [&] {
        for (const Args& args : reading) {
            SCOPED_TRACE(::testing::PrintToString(args));
            const Result r = Run(args);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err.find("Cannot lock"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("in use"), std::string::npos) << r.err;
        }
    };
    {
        SCOPED_TRACE("held by another");
        const DeviceLock held("0001", "Kelvane");
        ASSERT_TRUE(held.Held()) << held.State().error;
        expectNoneRefused();
    }
    SCOPED_TRACE("a FIFO at its place");
    // The lock held above ended with its block. The file it may have left is removed so that the
    // FIFO can take the path.
    std::filesystem::remove(lockPath);
    Plant(Planted::Fifo, lockPath);
    expectNoneRefused();
}

// A lock folder that is not there stops neither command. `freq` says nothing of it, while serve,
// which runs on, warns that it serves without the lock.
TEST_F(CliLockTest, WithoutALockFolderWritesAndServeGoOn) {
    const LockFolderAway gone;
    Result r = Run({"freq", "7.1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NEAR(NominalOutputMHz(), 7.1, 1e-6);
    r = Run({"serve", "--port", "0"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "kelvane-cli: Cannot lock the synthesizer \"0001\": " + lockPath +
                         ": No such file or directory; serving without the lock\n");
}

}  // namespace
