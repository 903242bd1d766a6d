#pragma once
// Shared between the emulator's own files: the bus world, a device's inner
// state and the handle behind usb_dev_handle.
#include <deque>
#include <map>
#include <memory>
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
    bool reachable() const { return plugged && absentScans == 0; }
    bool linkAlive(int handleGeneration) const {
        return reachable() && generation == handleGeneration;
    }
    // Drops every open link, as a reset or unplug does.
    void breakLinks() { ++generation; }

    Device& owner;
    DeviceSpec spec;
    DescriptorTree tree;
    std::vector<std::unique_ptr<struct usb_device>> records;  // one per plug-in
    std::string busName;
    bool plugged = false;
    int generation = 0;
    // After a reset: rescans until the device is back, counting the one
    // that finds it; unreachable meanwhile.
    int absentScans = 0;

    bool openFails = false;
    bool stringReadsFail = false;
    std::uint8_t stringType = 3;
    std::map<int, std::vector<std::uint8_t>> rawStrings;
    struct ScheduledFault {
        TransferFault fault;
        int count;  // negative: for ever
    };
    std::deque<ScheduledFault> faults;
    int vanishCountdown = -1;

private:
    int stringDescriptor(int index, std::vector<std::uint8_t>& data) const;
    int dispatch(int requestType, int request, int value, int index,
                 std::vector<std::uint8_t>& data);
    bool takeFault(TransferFault& taken);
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
    std::vector<ControlTransfer> log;
    std::string lastError;
    int inits = 0;
    int scans = 0;
    long long clockMs = 0;
};

World& world();
World::Bus& busNamed(const std::string& dirname);  // added when missing
void setLastError(int negativeErrno);
void reportFrequency(double mhz);
// usb_find_busses and usb_find_devices: relink the lists, count changes.
int scanBusses();
int scanDevices();

}  // namespace usbsim
