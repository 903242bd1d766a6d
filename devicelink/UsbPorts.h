#pragma once
// The physical USB port a device is plugged into, as udev and sysfs name it:
// "2-1.3" is bus 2, port 1 of the root hub, port 3 of the hub behind it. It
// survives resets, re-plugs into the same socket and reboots, where libusb's
// device file name does not.
#include <string>

// "BUS-PORT" followed by ".PORT" once per hub further down, all decimal.
bool IsPortName(const std::string& name);

// The port entry of `devicesFolder` (laid out as /sys/bus/usb/devices) whose
// busnum and devnum are the numbers of libusb's `bus` and `device` names
// ("002", "005"); empty when none is. An entry whose numbers cannot be read
// is none.
std::string PhysicalPortIn(const std::string& devicesFolder, const std::string& bus,
                           const std::string& device);

// The same on this system's sysfs; the emulator answers instead when it
// takes libusb's place in the process.
std::string PhysicalPortOf(const std::string& bus, const std::string& device);
