// The test console's bus and descriptor report.
#include "testconsole/BusReport.h"

#include <cstring>
#include <string>
#include <usb.h>

#include "common/EscapedText.h"
#include "common/NumberText.h"

namespace {

using Append = std::function<void(const std::string&)>;

// A name that fills its array carries no terminator.
template <std::size_t N>
std::string NameText(const char (&name)[N]) {
    return {name, strnlen(name, N)};
}

// The "h" marks the base: 0x81 is listed as "81h", while Dec's numbers stand bare.
std::string Hex(unsigned value) { return HexText(value, 2) + "h"; }
std::string Dec(unsigned value) { return std::to_string(value); }

// libusb's arrays carry no length; a null one has nothing in it, whatever
// its count says.
int CountOf(const void* array, int count) { return array ? count : 0; }

void ReportEndpoint(const usb_endpoint_descriptor& e, const Append& append) {
    // Hexadecimal shows the direction, which USB keeps in the top bit: 81h is endpoint 1 towards
    // the host, 01h is endpoint 1 towards the device.
    append("      bEndpointAddress: " + Hex(e.bEndpointAddress));
    append("      bmAttributes:     " + Hex(e.bmAttributes));
    append("      wMaxPacketSize:   " + Dec(e.wMaxPacketSize));
    append("      bInterval:        " + Dec(e.bInterval));
    append("      bRefresh:         " + Dec(e.bRefresh));
    append("      bSynchAddress:    " + Dec(e.bSynchAddress));
}

// The indent grows by two spaces a level, from configuration to alternate setting to endpoint, and
// is all that shows the nesting in a flat list of lines.
void ReportAltSetting(const usb_interface_descriptor& a, const Append& append) {
    append("    bInterfaceNumber:   " + Dec(a.bInterfaceNumber));
    append("    bAlternateSetting:  " + Dec(a.bAlternateSetting));
    append("    bNumEndpoints:      " + Dec(a.bNumEndpoints));
    append("    bInterfaceClass:    " + Dec(a.bInterfaceClass));
    append("    bInterfaceSubClass: " + Dec(a.bInterfaceSubClass));
    append("    bInterfaceProtocol: " + Dec(a.bInterfaceProtocol));
    append("    iInterface:         " + Dec(a.iInterface));
    for (int i = 0; i < CountOf(a.endpoint, a.bNumEndpoints); ++i)
        ReportEndpoint(a.endpoint[i], append);
}

void ReportInterface(const usb_interface& interface, const Append& append) {
    // Alternate settings of one interface share its bInterfaceNumber, so two of them give two
    // blocks that differ in bAlternateSetting.
    for (int i = 0; i < CountOf(interface.altsetting, interface.num_altsetting); ++i)
        ReportAltSetting(interface.altsetting[i], append);
}

void ReportConfig(const usb_config_descriptor& c, const Append& append) {
    append("  wTotalLength:         " + Dec(c.wTotalLength));
    append("  bNumInterfaces:       " + Dec(c.bNumInterfaces));
    append("  bConfigurationValue:  " + Dec(c.bConfigurationValue));
    append("  iConfiguration:       " + Dec(c.iConfiguration));
    append("  bmAttributes:         " + Hex(c.bmAttributes));
    // The raw descriptor value; USB 2.0 counts it in steps of 2 mA, so 50 stands for 100 mA.
    append("  MaxPower:             " + Dec(c.MaxPower));
    for (int i = 0; i < CountOf(c.interface, c.bNumInterfaces); ++i)
        ReportInterface(c.interface[i], append);
}

// Ties a string's index in the device descriptor to its two possible report lines. The member
// pointer lets one loop in ReportStrings serve all the strings.
struct StringField {
    std::uint8_t usb_device_descriptor::*index;
    const char* prefix;
    const char* failure;
};

// The order here is the order of the lines in the report.
constexpr StringField StringFields[] = {
    {&usb_device_descriptor::iManufacturer, "- Manufacturer : ",
     "- Unable to fetch manufacturer string"},
    {&usb_device_descriptor::iProduct, "- Product      : ", "- Unable to fetch product string"},
    {&usb_device_descriptor::iSerialNumber, "- Serial Number: ",
     "- Unable to fetch serial number string"},
};

// A device's string may hold anything: the list shows it escaped.
void ReportString(usb_dev_handle* handle, int index, const StringField& field,
                  const Append& append) {
    char text[256];
    // The call returns the string's length or a negative error. Zero takes the failure line too,
    // so an empty string is reported as not fetched. strnlen stops at the first zero byte and
    // stays inside the buffer even if there is none.
    if (usb_get_string_simple(handle, index, text, sizeof text) > 0)
        append(field.prefix + EscapedText(std::string(text, strnlen(text, sizeof text))));
    else
        append(field.failure);
}

// A device that cannot be opened just has no string lines.
void ReportStrings(struct usb_device& device, const Append& append) {
    usb_dev_handle* handle = usb_open(&device);
    if (!handle) return;
    for (const StringField& field : StringFields)
        if (const int index = device.descriptor.*field.index; index != 0)
            ReportString(handle, index, field, append);
    // The descriptors reported next are already in libusb's memory, so the handle is needed for
    // the strings only.
    usb_close(handle);
}

void ReportDevice(const usb_bus& bus, struct usb_device& device, const Append& append) {
    append(NameText(bus.dirname) + "/" + NameText(device.filename) + "     0x" +
           HexText(device.descriptor.idVendor, 4) + "/0x" + HexText(device.descriptor.idProduct, 4));
    ReportStrings(device, append);
    // The test comes after the identifiers and strings, so a device whose configurations libusb
    // could not read still shows those.
    if (!device.config) {
        append("  Couldn't retrieve descriptors");
        return;
    }
    for (int i = 0; i < device.descriptor.bNumConfigurations; ++i)
        ReportConfig(device.config[i], append);
}

}  // namespace

void ReportBuses(const std::function<void(const std::string&)>& append) {
    // The order matters: libusb must be initialised first, and devices are searched for on the
    // buses already found. The lists that usb_get_busses then gives belong to libusb and are not
    // freed here.
    usb_init();
    usb_find_busses();
    usb_find_devices();
    const usb_bus* busses = usb_get_busses();
    append("bus/device  idVendor/idProduct");
    // Both lists are linked and end with null; with no bus found the report is just its header
    // line.
    for (const usb_bus* bus = busses; bus; bus = bus->next)
        for (struct usb_device* device = bus->devices; device; device = device->next)
            ReportDevice(*bus, *device, append);
}
