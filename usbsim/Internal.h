#pragma once
// Shared between the emulator's own files: the bus world, a device's inner
// state and the handle behind usb_dev_handle.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "usbsim/UsbSim.h"

struct usb_dev_handle {
    usbsim::Device* device = nullptr;
    struct usb_device* record = nullptr;
    std::string name;    // kept for the log once the device is gone
    int generation = 0;  // the device's link generation at open
};

namespace usbsim {

// The libusb descriptor arrays of one device, built once from its DeviceSpec so
// that pointers handed out stay valid.
class DescriptorTree {
public:
    explicit DescriptorTree(const DeviceSpec& spec);
    usb_config_descriptor* configs() { return configs_; }

private:
    usb_config_descriptor configOf(const ConfigSpec& spec);
    usb_interface interfaceOf(const InterfaceSpec& spec);
    usb_interface_descriptor altSettingOf(const AltSettingSpec& spec);

    std::vector<std::vector<usb_endpoint_descriptor>> endpoints_;
    std::vector<std::vector<usb_interface_descriptor>> altSettings_;
    std::vector<std::vector<usb_interface>> interfaces_;
    std::vector<std::vector<usb_config_descriptor>> configStore_;
    usb_config_descriptor* configs_ = nullptr;
};

struct Device::Impl {
    Impl(Device& owner, DeviceSpec spec);

    // usb_control_msg after the handle checks: faults, strings, firmware.
    // `data` holds the OUT bytes, or is the zeroed IN buffer; returns the
    // result, and for IN the count of leading `data` bytes delivered.
    int transfer(int requestType, int request, int value, int index,
                 std::vector<std::uint8_t>& data, int timeout);
    bool reachable() const { return plugged && !away; }
    bool linkAlive(int handleGeneration) const {
        return reachable() && generation == handleGeneration;
    }
    // Drops every open link, as a restart or unplug does.
    void breakLinks() { ++generation; }
    // Applies a restart whose moment has come.
    void settle(long long nowMs);
    // Whether the next usb_open fails.
    bool takeOpenFault();
    // Whether this rescan pulls the device out.
    bool takeScanFault();

    Device& owner;
    DeviceSpec spec;
    DescriptorTree tree;
    std::vector<std::unique_ptr<struct usb_device>> records;  // one per appearance
    std::string busName;
    bool plugged = false;
    int generation = 0;

    // A restart under way: on the bus until leaveAtMs, back at backAtMs.
    struct Restart {
        long long leaveAtMs;
        long long backAtMs;
    };
    std::optional<Restart> restart;
    bool away = false;  // off the bus during a restart

    std::uint8_t stringType = 3;
    std::map<int, std::vector<std::uint8_t>> rawStrings;
    struct Rule {
        TransferFault fault;
        When when;
        int seen = 0;  // matching transfers so far
    };
    std::vector<Rule> rules;
    struct Answer {
        std::vector<std::uint8_t> bytes;
        When when;
        int seen = 0;
    };
    std::vector<Answer> answers;
    struct Action {
        std::function<void()> run;
        When when;
        int seen = 0;
    };
    std::vector<Action> actions;
    struct CountedFault {
        int skip = 0;
        int count = 0;  // negative: for ever
    };
    CountedFault openFault;
    int unplugScansLeft = -1;  // rescans before the pull; negative: none
    int vanishCountdown = -1;

private:
    int stringDescriptor(int index, std::vector<std::uint8_t>& data) const;
    int dispatch(int requestType, int request, int value, int index,
                 std::vector<std::uint8_t>& data);
    const Rule* strike(int requestType, int request, int value);
    const Answer* answer(int requestType, int request, int value);
    // Runs the actions due before this transfer.
    void act(int requestType, int request, int value);
};

// Everything reset() forgets.
struct World {
    struct Bus {
        usb_bus record{};
        std::vector<std::shared_ptr<Device>> devices;  // plugged, in plug order
        int nextFile = 1;
        bool listed = false;  // seen by usb_find_busses
    };

    std::vector<std::unique_ptr<Bus>> buses;
    std::vector<std::shared_ptr<Device>> everPlugged;  // records stay valid
    std::vector<std::unique_ptr<usb_dev_handle>> handles;
    // Closed handles stay allocated, so that a stale pointer is never
    // mistaken for a handle opened later.
    std::vector<std::unique_ptr<usb_dev_handle>> closedHandles;
    std::set<const struct usb_device*> freedRecords;
    std::vector<ControlTransfer> log;
    std::vector<std::string> violations;
    std::string lastError;
    int inits = 0;
    int scans = 0;
    long long clockMs = 0;
    std::optional<std::chrono::steady_clock::time_point> realClockStart;
};

// A bus or file name array as text; a name filling it has no terminator.
template <std::size_t N>
std::string nameIn(const char (&array)[N]) {
    return {array, strnlen(array, N)};
}
// Stores `name` cut to the array, zeros after it.
template <std::size_t N>
void storeName(char (&array)[N], const std::string& name) {
    std::fill_n(array, N, '\0');
    name.copy(array, N);
}

World& world();
World::Bus& busNamed(const std::string& dirname);  // added when missing
// A new record (and file name) for the device on its bus.
void enumerate(Device& device);
void setLastError(int negativeErrno);
void reportFrequency(const std::string& serial, double mhz);
void recordViolation(std::string what);
// Lets every device catch up with the clock (the real one moves by itself).
void settleAll();
// usb_find_busses and usb_find_devices: relink the lists, count changes.
int scanBusses();
int scanDevices();

}  // namespace usbsim
