#pragma once
// The emulated bus, fresh for every test, and the helpers the device tests
// share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devicelink/DeviceDiscovery.h"
#include "TidyWire.h"
#include "usbsim/UsbSim.h"

class DeviceLink : public ::testing::Test {
protected:
    void SetUp() override { usbsim::reset(); }
    void TearDown() override { ExpectTidyWire(); }

    static usbsim::DeviceSpec Spec(const std::string& manufacturer, const std::string& product,
                                   std::uint16_t vid = DeviceVendorId,
                                   std::uint16_t pid = DeviceProductId) {
        usbsim::DeviceSpec spec;
        spec.vendorId = vid;
        spec.productId = pid;
        spec.manufacturer = manufacturer;
        spec.product = product;
        return spec;
    }

    static std::vector<usbsim::ControlTransfer> Requests(int request) {
        std::vector<usbsim::ControlTransfer> found;
        for (const auto& t : usbsim::transfers())
            if (t.request == request) found.push_back(t);
        return found;
    }

    // Opens the first device of the bus list directly, bypassing discovery.
    static usb_dev_handle* OpenFirst() {
        usb_init();
        usb_find_busses();
        usb_find_devices();
        return usb_open(usb_get_busses()->devices);
    }

};
