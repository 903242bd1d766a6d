// Synthesizers known by the physical USB port they are plugged into: the
// lookup in sysfs, and discovery by port on the emulated bus.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "devicelink/DeviceDiscovery.h"
#include "devicelink/DeviceLock.h"
#include "devicelink/Requests.h"
#include "devicelink/SharedState.h"
#include "devicelink/UsbPorts.h"
#include "support/DeviceLinkFixture.h"
#include "support/TempDir.h"
#include "usbsim/UsbSim.h"

namespace {

namespace fs = std::filesystem;

// --- port names ---------------------------------------------------------------

TEST(PortName, IsTheBusADashAndOnePortPerHubTier) {
    // Digits for the bus, a dash, then port numbers separated by single dots: 12-10.4.7 is bus 12,
    // port 10, and below it ports 4 and 7 of two hubs. A colon marks an interface, and a stray
    // space, newline or second dash spoils the name.
    const std::pair<const char*, bool> cases[] = {
        {"2-1", true},      {"2-1.3", true},    {"12-10.4.7", true}, {"usb2", false},
        {"2-1.3:1.0", false}, {"2-", false},    {"-1", false},       {"2-1.", false},
        {"2-1..3", false},  {"2.1-3", false},   {"2-1-3", false},    {"002/005", false},
        {"", false},        {"A1B2", false},    {" 2-1", false},     {"2-1\n", false},
    };
    for (const auto& [name, port] : cases) {
        EXPECT_EQ(IsPortName(name), port) << name;
        // A choice counts as a port by its form alone, without looking at the bus. A serial number
        // shaped like a port is therefore taken for a port.
        EXPECT_EQ(ChoosesPort(name), port) << name;
    }
}

// --- the lookup in sysfs ------------------------------------------------------

// An entry of a sysfs-like devices folder: as sysfs has it, a link to the
// device's own folder, holding the files given (none where nullopt).
void AddEntry(const fs::path& devices, const std::string& name,
              const std::optional<std::string>& busnum,
              const std::optional<std::string>& devnum) {
    // The name of the devices folder is part of the path, so several such folders under one
    // temporary directory keep their entries apart even when the entries are named alike.
    const fs::path folder = devices.parent_path() / "platform" / devices.filename() / name;
    fs::create_directories(folder);
    fs::create_directories(devices);
    // No value leaves the file out altogether, while an empty string writes an empty file. The
    // lookup meets both cases in the tests.
    if (busnum) WriteWholeFile(folder / "busnum", *busnum);
    if (devnum) WriteWholeFile(folder / "devnum", *devnum);
    // Throws when the name is already there, so an entry can be added only once to a folder.
    fs::create_directory_symlink(folder, devices / name);
}

class SysfsLookup : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(SysfsLookup, FindsThePortEntryWithTheDevicesNumbers) {
    const fs::path devices = dir.path() / "devices";
    AddEntry(devices, "usb1", "1\n", "1\n");
    AddEntry(devices, "usb2", "2\n", "1\n");
    AddEntry(devices, "1-2", "1\n", "3\n");
    AddEntry(devices, "1-9", "1\n", "x\n");  // garbled: passed over
    AddEntry(devices, "2-1", "2\n", "2\n");  // the hub
    AddEntry(devices, "2-1.3", "2\n", "5\n");
    // No entry with a proper port name has the numbers 4/7 or 4/8. The empty answers expected for
    // them below can therefore only come from the check of the name.
    AddEntry(devices, "2-1.3:1.0", "4\n", "7\n");  // an interface
    AddEntry(devices, "port", "4\n", "8\n");
    fs::create_directories(devices / "2-1.4");  // a plain folder serves as well
    WriteWholeFile(devices / "2-1.4" / "busnum", "2\n");
    WriteWholeFile(devices / "2-1.4" / "devnum", "6\n");

    // Bus and device are compared as numbers, not as text, so 002/005 and 0002/00005 both find the
    // entry that holds 2 and 5. Anything but digits, a sign included, matches nothing, and neither
    // does an empty part.
    const struct {
        const char* bus;
        const char* device;
        const char* port;
    } cases[] = {
        {"002", "005", "2-1.3"}, {"2", "5", "2-1.3"},   {"0002", "00005", "2-1.3"},
        {"002", "002", "2-1"},   {"001", "003", "1-2"}, {"002", "006", "2-1.4"},
        {"001", "001", ""},      {"002", "001", ""},    // root hubs
        {"004", "007", ""},      {"004", "008", ""},    // not port names
        {"005", "002", ""},      {"002", "009", ""},    {"003", "001", ""},
        {"", "005", ""},         {"002", "", ""},       {"002", "5a", ""},
        {"-2", "5", ""},         {"002", "+5", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PhysicalPortIn(devices.string(), c.bus, c.device), c.port)
            << c.bus << "/" << c.device;
}

TEST_F(SysfsLookup, NumbersThatCannotBeReadMatchNothing) {
    // A file counts only if it holds digits with at most one newline after them. All but the first
    // two cases break this in one file, or leave the file out, while the other file is good, so
    // each refusal has a single cause.
    const struct {
        const char* what;
        std::optional<std::string> busnum;
        std::optional<std::string> devnum;
        bool found;
    } cases[] = {
        {"as sysfs writes them", "3\n", "4\n", true},
        {"without the newline", "3", "4", true},
        {"no devnum", "3\n", std::nullopt, false},
        {"no busnum", std::nullopt, "4\n", false},
        {"empty", "3\n", "", false},
        {"a newline alone", "3\n", "\n", false},
        {"a letter", "3\n", "4x\n", false},
        {"a space before", " 3\n", "4\n", false},
        {"a space after", "3 \n", "4\n", false},
        {"a sign", "+3\n", "4\n", false},
        {"two lines", "3\n3\n", "4\n", false},
        {"too large", "3\n", "99999999999\n", false},
    };
    int folder = 0;
    for (const auto& c : cases) {
        // A fresh folder for each case: the entry 3-2 could not be added twice, and a readable one
        // left from an earlier case would be found in place of the broken one.
        const fs::path devices = dir.path() / ("devices" + std::to_string(++folder));
        AddEntry(devices, "3-2", c.busnum, c.devnum);
        EXPECT_EQ(PhysicalPortIn(devices.string(), "003", "004"), c.found ? "3-2" : "") << c.what;
    }

    const fs::path folderForFile = dir.path() / "folder-for-a-file";
    AddEntry(folderForFile, "3-2", std::nullopt, "4\n");
    // Makes busnum a folder, so that the path exists but cannot be read as a file. That has to end
    // in an empty answer like a missing file, as do a devices folder that is absent and one that
    // is a plain file.
    fs::create_directories(dir.path() / "platform" / "folder-for-a-file" / "3-2" / "busnum");
    EXPECT_EQ(PhysicalPortIn(folderForFile.string(), "003", "004"), "");
    EXPECT_EQ(PhysicalPortIn(dir.file("missing"), "003", "004"), "");
    WriteWholeFile(dir.path() / "a-file", "3-2\n");
    EXPECT_EQ(PhysicalPortIn(dir.file("a-file"), "003", "004"), "");
}

// --- the emulated bus ---------------------------------------------------------

// The position of the synthesizer `choice` names, read from the handle
// opened for it; empty when none is found.
std::string OpenedPosition(const std::string& choice) {
    usb_dev_handle* handle = nullptr;
    // Any result other than 0 means there is no handle to ask or to close. A device that refuses
    // to open throws instead, which a test below relies on.
    if (FindAndOpenDevice(handle, DeviceVendorId, ManufacturerName, DeviceProductId,
                          DefaultProductName, choice) != 0)
        return "";
    const struct usb_device* device = usb_device(handle);
    // Copied into a string of its own before the handle is closed, so the result does not depend
    // on the library's structures afterwards.
    const std::string position = std::string(device->bus->dirname) + "/" + device->filename;
    usb_close(handle);
    return position;
}

// In the order of the listing, with an empty string for a synthesizer whose port is not known, so
// the positions in the result still match the devices.
std::vector<std::string> ListedPorts() {
    std::vector<std::string> ports;
    for (const SynthesizerOnBus& listed : ListSynthesizersOnBus()) ports.push_back(listed.port);
    return ports;
}

using UsbPorts = DeviceLink;

TEST_F(UsbPorts, TheEmulatorAnswersThePortLookup) {
    auto atPort = usbsim::plugSynthesizer("002", {.serial = "", .port = "2-1.3"});
    usbsim::plugSynthesizer("002", {.serial = ""});
    usbsim::DeviceSpec keyboard = Spec("Keys", "Keyboard", 0x04D9, 0x1603);
    keyboard.port = "1-4";
    usbsim::plugDevice("001", keyboard);
    ListSynthesizersOnBus();

    EXPECT_EQ(PhysicalPortOf("002", "001"), "2-1.3");
    EXPECT_EQ(PhysicalPortOf("002", "002"), "") << "plugged without a port";
    EXPECT_EQ(PhysicalPortOf("001", "001"), "1-4") << "any device, not only synthesizers";
    EXPECT_EQ(PhysicalPortOf("002", "003"), "");
    EXPECT_EQ(PhysicalPortOf("003", "001"), "") << "the emulated bus, never the system's";

    // Filled with x, so that the terminating zero EXPECT_STREQ depends on must have been written
    // by the call.
    char port[4] = {'x', 'x', 'x', 'x'};
    // The result is the full length of "2-1.3", which is 5, although only three characters and the
    // zero fit into the buffer. A result not below the buffer's size thus tells the caller that
    // the name was cut.
    EXPECT_EQ(kelvane_emulated_usb_port("002", "001", port, sizeof port), 5);
    EXPECT_STREQ(port, "2-1") << "cut to the buffer";

    usbsim::unplug(*atPort);
    EXPECT_EQ(PhysicalPortOf("002", "001"), "");
}

TEST_F(UsbPorts, ASynthesizerIsListedFoundAndOpenedByItsPort) {
    usbsim::plugSynthesizer("002", {.serial = "A1B2", .port = "2-1"});
    usbsim::plugSynthesizer("002", {.serial = "", .port = "2-1.3"});
    usbsim::plugSynthesizer("002", {.serial = ""});
    usbsim::plugSynthesizer("003", {.product = "OTHER", .serial = "", .port = "3-1"});
    // The listing takes in the synthesizer with another product name as well; only the search by
    // name below leaves it out.
    EXPECT_EQ(ListedPorts(), (std::vector<std::string>{"2-1", "2-1.3", "", "3-1"}));

    const std::pair<std::string, std::string> cases[] = {
        {"2-1.3", "002/002"}, {"2-1", "002/001"}, {"2-1.4", ""},
        {"3-1", ""},  // there, but another product
        {"2-1.3.1", ""}, {"1-1.3", ""},
    };
    // The whole port name has to match: 2-1 must not find the device behind it at 2-1.3, nor
    // 2-1.3.1 the one at 2-1.3. Opening and searching are both asked, since they have to agree on
    // the same device.
    for (const auto& [choice, position] : cases) {
        EXPECT_EQ(OpenedPosition(choice), position) << choice;
        const auto found = FindSynthesizerOnBus(DefaultProductName, choice);
        EXPECT_EQ(found ? found->Position() : "", position) << choice;
        if (found) {
            EXPECT_EQ(found->port, choice);
        }
    }
}

TEST_F(UsbPorts, AChosenPortOpensNoOtherDevice) {
    auto unopenable = usbsim::plugSynthesizer("002", {.serial = "", .port = "2-1"});
    // This one comes first on the bus, so a search that opened each device in turn to compare it
    // would run into the failure before it got to 2-2.
    unopenable->failOpens();
    usbsim::plugSynthesizer("002", {.serial = "", .port = "2-2"});
    // Opening the other would throw: the port is looked up first.
    EXPECT_EQ(OpenedPosition("2-2"), "002/002");
    for (const auto& t : usbsim::transfers()) EXPECT_EQ(t.device, "002/002");

    const std::vector<SynthesizerOnBus> listed = ListSynthesizersOnBus();
    ASSERT_EQ(listed.size(), 2u);
    // A device that cannot be opened stays in the listing with the reason in openError, instead of
    // vanishing or failing the whole listing.
    EXPECT_FALSE(listed[0].openError.empty());
    EXPECT_EQ(listed[0].port, "2-1") << "the port needs no opening";
}

// Sends RESET_DEVICE to the synthesizer `choice` names, and lets the time
// it is away pass.
void ResetAndWait(const std::string& choice, int absentMs) {
    // A failed ASSERT leaves only this function, and can be used here only because the function
    // returns nothing.
    usb_dev_handle* handle = nullptr;
    ASSERT_EQ(FindAndOpenDevice(handle, DeviceVendorId, ManufacturerName, DeviceProductId,
                                DefaultProductName, choice),
              0);
    EXPECT_EQ(SendResetDevice(handle), 1);
    usb_close(handle);
    EXPECT_FALSE(FindSynthesizerOnBus(DefaultProductName, choice)) << "still away";
    // Moves the emulated clock, so no real time passes. It has to cover the restartAbsentMs the
    // device was plugged with, or the next search would still miss it.
    usbsim::advanceMs(absentMs);
}

TEST_F(UsbPorts, AResetOrReplugKeepsThePortWhileThePositionChanges) {
    constexpr int AbsentMs = 300;
    using Synthesizer = std::shared_ptr<usbsim::Synthesizer>;
    const std::pair<const char*, std::function<void(const Synthesizer&)>> ways[] = {
        {"RESET_DEVICE", [](const Synthesizer&) { ResetAndWait("2-1.3", AbsentMs); }},
        {"re-plugged", [](const Synthesizer& synthesizer) {
             usbsim::unplug(*synthesizer);
             // Listing the bus between unplugging and plugging makes discovery look at it once
             // while the device is gone.
             ListSynthesizersOnBus();
             usbsim::plug("002", synthesizer);
         }},
    };
    for (const auto& [way, restart] : ways) {
        SCOPED_TRACE(way);
        // Each way starts on an empty bus. The synthesizer at 2-1 is plugged first and takes
        // 002/001, so the one under test begins at 002/002 both times.
        usbsim::reset();
        usbsim::plugSynthesizer("002", {.serial = "A1B2", .port = "2-1"});
        auto synthesizer = usbsim::plugSynthesizer(
            "002", {.serial = "", .restartAbsentMs = AbsentMs, .port = "2-1.3"});
        SharedState state;
        state.device = "2-1.3";

        const auto before = FindSynthesizerOnBus(DefaultProductName, "2-1.3");
        ASSERT_TRUE(before);
        EXPECT_EQ(before->Position(), "002/002");
        const std::string identity = SynthesizerIdentity(*before);
        // Without a serial number the identity is the product name and the port. The position is
        // left out because it changes with each restart, and a lock named after it would no longer
        // cover the same device.
        EXPECT_EQ(identity, "VELKOR-I2C@2-1.3");
        // The lock's name is worked out from the settings alone, and has to come out the same as
        // the one made from the device found.
        EXPECT_EQ(DeviceLockIdentity(state), identity);
        EXPECT_EQ(FollowingChoice(*before, ListSynthesizersOnBus()), "2-1.3");

        restart(synthesizer);
        const auto after = FindSynthesizerOnBus(DefaultProductName, "2-1.3");
        ASSERT_TRUE(after);
        EXPECT_NE(after->Position(), before->Position());
        EXPECT_EQ(after->port, "2-1.3");
        EXPECT_EQ(OpenedPosition("2-1.3"), after->Position());
        EXPECT_EQ(OpenedPosition(before->Position()), "") << "its old position chooses nothing";
        EXPECT_EQ(SynthesizerIdentity(*after), identity);
        EXPECT_EQ(DeviceLockIdentity(state), identity);
    }
}

TEST_F(UsbPorts, OneSerialLessSynthesizerHasOneLockHoweverItIsChosen) {
    usbsim::plugSynthesizer("002", {.serial = "", .port = "2-1.3"});
    usbsim::plugSynthesizer("002", {.serial = ""});
    // No choice at all takes the first synthesizer, which is the same unit the port and the
    // position name. Were the identities to differ, two programs could each hold a lock on one
    // device.
    for (const char* choice : {"", "2-1.3", "002/001"}) {
        SharedState state;
        state.device = choice;
        EXPECT_EQ(DeviceLockIdentity(state), "VELKOR-I2C@2-1.3") << choice;
    }
    SharedState portless;
    // With neither a serial number nor a port, the position is all that is left to tell the device
    // by.
    portless.device = "002/002";
    EXPECT_EQ(DeviceLockIdentity(portless), "VELKOR-I2C@002/002");
}

TEST_F(UsbPorts, TwoPluggedDevicesNeverShareAPort) {
    auto first = usbsim::plugSynthesizer("002", {.serial = "A1B2", .port = "2-1"});
    // The device object is still made, but it stays unplugged, and the emulator notes a violation
    // naming the position of the device that holds the port.
    auto second = usbsim::plugSynthesizer("002", {.serial = "C3D4", .port = "2-1"});
    EXPECT_FALSE(second->plugged());
    EXPECT_EQ(usbsim::violations(),
              std::vector<std::string>{"plug: port 2-1 is taken by the device at 002/001"});
    // Cleared so that the later check for no violations speaks only of the plugging that follows.
    usbsim::clearViolations();
    usbsim::plug("002", first);
    EXPECT_TRUE(first->plugged()) << "plugged again into its own port";
    usbsim::plugSynthesizer("002", {.serial = "E5F6"});
    usbsim::plugSynthesizer("002", {.serial = "E5F7"});
    EXPECT_TRUE(usbsim::violations().empty()) << "no port is no port to share";

    usbsim::unplug(*first);
    // The second device has kept its wish for port 2-1 and gets it now that the first is gone.
    usbsim::plug("002", second);
    EXPECT_TRUE(second->plugged());
    ListSynthesizersOnBus();
    // The device number is read from the device, as it depends on how many were plugged before.
    EXPECT_EQ(PhysicalPortOf("002", second->usbDevice()->filename), "2-1");
}

// --- names, identities and following choices ---------------------------------

SynthesizerOnBus Listed(const std::string& device, std::optional<std::string> serial,
                        const std::string& port) {
    // In the serial number, no value means that it could not be read, and an empty text that the
    // device has none. Both lead to naming the device by its port.
    SynthesizerOnBus listed{.bus = "002", .device = device, .port = port};
    listed.manufacturer.text = ManufacturerName;
    listed.product.text = DefaultProductName;
    listed.serial.text = std::move(serial);
    return listed;
}

TEST(SynthesizerNames, EachGoesByWhatTellsItApart) {
    const SynthesizerOnBus elsewhere = Listed("009", "C3D4", "2-4");
    // The identity names the lock, the name is for messages, and following is the choice that
    // still finds the unit after it was plugged in again. It is empty when only the position is
    // left, since that does not last.
    const struct {
        const char* what;
        SynthesizerOnBus found;
        std::vector<SynthesizerOnBus> others;
        const char* identity;
        const char* name;
        std::optional<std::string> following;
    } cases[] = {
        {"a serial number of its own", Listed("005", "A1B2", "2-1.3"), {elsewhere},
         "A1B2", "A1B2", "A1B2"},
        {"a serial number of its own, no port", Listed("005", "A1B2", ""), {elsewhere},
         "A1B2", "A1B2", "A1B2"},
        {"a shared serial number", Listed("005", "0001", "2-1.3"), {Listed("007", "0001", "2-2")},
         "0001", "0001", "2-1.3"},
        {"a shared serial number, no port", Listed("005", "0001", ""),
         {Listed("007", "0001", "2-2")}, "0001", "0001", std::nullopt},
        {"no serial number", Listed("005", "", "2-1.3"), {elsewhere},
         "VELKOR-I2C@2-1.3", "at port 2-1.3", "2-1.3"},
        {"an unreadable serial number", Listed("005", std::nullopt, "2-1.3"), {elsewhere},
         "VELKOR-I2C@2-1.3", "at port 2-1.3", "2-1.3"},
        {"no serial number, no port", Listed("005", "", ""), {elsewhere},
         "VELKOR-I2C@002/005", "at bus/device 002/005", std::nullopt},
        {"no serial number, no port, alone", Listed("005", "", ""), {},
         "VELKOR-I2C@002/005", "at bus/device 002/005", std::nullopt},
        {"a serial number read as a port", Listed("005", "1-2", "2-1.3"), {},
         "1-2", "1-2", "2-1.3"},
        {"a serial number read as a position", Listed("005", "001/002", ""), {},
         "001/002", "001/002", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // FollowingChoice gets the full listing, the device itself included. It must not take the
        // device's own entry for a second one with the same serial number, or no serial number
        // would ever count as unique.
        std::vector<SynthesizerOnBus> attached = c.others;
        attached.push_back(c.found);  // as the listing of the bus has it
        EXPECT_EQ(SynthesizerIdentity(c.found), c.identity);
        EXPECT_EQ(SynthesizerName(c.found), c.name);
        EXPECT_EQ(FollowingChoice(c.found, attached), c.following);
    }
}

TEST_F(UsbPorts, AFollowingChoiceFindsTheSameUnit) {
    usbsim::plugSynthesizer("002", {.serial = "0001", .port = "2-1"});
    usbsim::plugSynthesizer("002", {.serial = "0001", .port = "2-2"});
    usbsim::plugSynthesizer("002", {.serial = "A1B2"});
    usbsim::plugSynthesizer("002", {.serial = "", .port = "2-3"});
    const std::vector<SynthesizerOnBus> attached = ListSynthesizersOnBus();
    ASSERT_EQ(attached.size(), 4u);
    for (const SynthesizerOnBus& found : attached) {
        // The two units sharing 0001 have to go by their ports, A1B2 without a port by its serial
        // number, and the last by its port. Opening by that choice must lead back to the same
        // position.
        const std::optional<std::string> choice = FollowingChoice(found, attached);
        ASSERT_TRUE(choice) << found.Position();
        EXPECT_EQ(OpenedPosition(*choice), found.Position()) << *choice;
    }
}

// --- what is said when the chosen port is empty ------------------------------

TEST(PortNotFound, TheMessageListsWhatIsAttachedWithTheirPorts) {
    // A device that could not be opened has no texts to show, so its line gives the reason in
    // place of product and serial number. The port is still known and is listed.
    SynthesizerOnBus closed{.bus = "002", .device = "004", .port = "2-2",
                            .openError = "Permission denied"};
    EXPECT_EQ(ChosenDeviceNotFoundMessage("2-1.4", {Listed("001", "A1B2", "2-1"),
                                                    Listed("002", "", "2-1.3"),
                                                    Listed("003", "", ""), closed}),
              "No synthesizer at port 2-1.4. Attached (bus/device):\n"
              "  002/001 \"VELKOR-I2C\", serial number \"A1B2\", port 2-1\n"
              "  002/002 \"VELKOR-I2C\", no serial number, port 2-1.3\n"
              "  002/003 \"VELKOR-I2C\", no serial number\n"
              "  002/004 (cannot open: Permission denied), port 2-2");
    EXPECT_EQ(ChosenDeviceNotFoundMessage("2-1.4", {}),
              "No synthesizer at port 2-1.4. None is attached.");
}

TEST_F(UsbPorts, AMissingPortChoiceSaysWhatTheBusHolds) {
    // Here the message gathers the attached devices from the bus itself, where the test above
    // hands them over.
    usbsim::plugSynthesizer("002", {.serial = "", .port = "2-1.3"});
    EXPECT_EQ(DeviceMissingMessage(DefaultProductName, "2-1.4"),
              "No synthesizer at port 2-1.4. Attached (bus/device):\n"
              "  002/001 \"VELKOR-I2C\", no serial number, port 2-1.3");
}

}  // namespace
