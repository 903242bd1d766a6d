// list: every synthesizer on the USB buses, with its strings.
#include <usb.h>

#include "cli/CommandTable.h"
#include "common/NumberText.h"
#include "devicelink/Requests.h"
#include "devicelink/UUSB.h"

namespace {

constexpr int StringCapacity = 255;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A string descriptor of an open device, or why it cannot be had.
std::string DeviceString(usb_dev_handle* handle, int index) {
    if (index == 0) return "(none)";
    char text[StringCapacity + 1];
    if (ReadStringDescriptor(handle, index, EnglishUS, text, StringCapacity) < 0)
        return "(unreadable: " + LastUsbError() + ")";
    return Quoted(text);
}

std::string Describe(const usb_bus& bus, struct usb_device& device) {
    const std::string where =
        std::string("bus ") + bus.dirname + " device " + device.filename + ": ";
    usb_dev_handle* handle = usb_open(&device);
    if (handle == nullptr) return where + "(cannot open: " + OpenFailure() + ")";
    const std::string strings = DeviceString(handle, device.descriptor.iManufacturer) + " " +
                                DeviceString(handle, device.descriptor.iProduct);
    usb_close(handle);
    return where + strings;
}

int ListSynthesizers(Invocation& run) {
    EnsureUsbInitialised();
    usb_find_busses();
    usb_find_devices();
    int found = 0;
    for (usb_bus* bus = usb_get_busses(); bus != nullptr; bus = bus->next) {
        for (struct usb_device* device = bus->devices; device != nullptr; device = device->next) {
            if (device->descriptor.idVendor != DeviceVendorId ||
                device->descriptor.idProduct != DeviceProductId)
                continue;
            run.out << Describe(*bus, *device) << '\n';
            ++found;
        }
    }
    if (found > 0) return ExitSuccess;
    run.platform.Fail("No USB device with vid=$" + HexText(DeviceVendorId, 1) + " and pid=$" +
                      HexText(DeviceProductId, 1) + " found.");
    return ExitFailure;
}

Work TakeListArguments(CommandLine&) { return {ListSynthesizers}; }

}  // namespace

const Command ListCommand = {
    .name = "list",
    .usage = "",
    .summary = "list the synthesizers on the USB buses",
    .details = "Lists every USB device with vendor id 16C0 and product id 05DC: its bus,\n"
               "its device, its manufacturer and its product string.\n",
    .options = {},
    .take = TakeListArguments,
};
