#include <algorithm>
#include <cerrno>

#include "usbsim/Internal.h"

namespace usbsim {

namespace {

constexpr int MaxStringUnits = 126;  // bLength is one byte: 2 + 2 * 126

// Keeps `items` alive in `store` and returns its array (null when empty).
// Moving a vector into the store keeps its buffer, so the pointer stays.
template <typename T>
T* keep(std::vector<std::vector<T>>& store, std::vector<T> items) {
    if (items.empty()) return nullptr;
    store.push_back(std::move(items));
    return store.back().data();
}

// One code point from UTF-8 at `i`; malformed input reads as U+FFFD.
std::uint32_t nextCodePoint(const std::string& text, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80) return lead;
    if (lead < 0xC0) return 0xFFFD;
    const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    std::uint32_t point = lead & (0x3F >> extra);
    for (int k = 0; k < extra; ++k, ++i) {
        if (i >= text.size()) return 0xFFFD;
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return 0xFFFD;
        point = (point << 6) | (next & 0x3F);
    }
    return point > 0x10FFFF ? 0xFFFD : point;
}

std::vector<std::uint16_t> utf16Units(const std::string& text) {
    std::vector<std::uint16_t> units;
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t point = nextCodePoint(text, i);
        if (point > 0xFFFF) {
            point -= 0x10000;
            units.push_back(static_cast<std::uint16_t>(0xD800 + (point >> 10)));
            units.push_back(static_cast<std::uint16_t>(0xDC00 + (point & 0x3FF)));
        } else {
            units.push_back(static_cast<std::uint16_t>(point));
        }
    }
    return units;
}

// The string behind descriptor index 1, 2 or 3 (see the device descriptor).
const std::string* stringAt(const DeviceSpec& spec, int index) {
    const std::string* text = index == 1   ? &spec.manufacturer
                              : index == 2 ? &spec.product
                              : index == 3 ? &spec.serial
                                           : nullptr;
    return text && !text->empty() ? text : nullptr;
}

int deliver(const std::vector<std::uint8_t>& answer, std::vector<std::uint8_t>& data) {
    const std::size_t count = std::min(answer.size(), data.size());
    std::copy_n(answer.begin(), count, data.begin());
    return static_cast<int>(count);
}

}  // namespace

// --- descriptor tree ----------------------------------------------------------

DescriptorTree::DescriptorTree(const DeviceSpec& spec) {
    if (!spec.hasConfigArray) return;
    std::vector<usb_config_descriptor> configs;
    for (const ConfigSpec& config : spec.configs) configs.push_back(configOf(config));
    configs_ = keep(configStore_, std::move(configs));
}

usb_config_descriptor DescriptorTree::configOf(const ConfigSpec& spec) {
    std::vector<usb_interface> interfaces;
    for (const InterfaceSpec& interface : spec.interfaces)
        interfaces.push_back(interfaceOf(interface));
    usb_config_descriptor d{};
    d.bLength = USB_DT_CONFIG_SIZE;
    d.bDescriptorType = USB_DT_CONFIG;
    d.wTotalLength = spec.totalLength;
    d.bNumInterfaces = static_cast<std::uint8_t>(interfaces.size());
    d.bConfigurationValue = spec.configurationValue;
    d.iConfiguration = spec.iConfiguration;
    d.bmAttributes = spec.attributes;
    d.MaxPower = spec.maxPower;
    d.interface = keep(interfaces_, std::move(interfaces));
    return d;
}

usb_interface DescriptorTree::interfaceOf(const InterfaceSpec& spec) {
    std::vector<usb_interface_descriptor> settings;
    for (const AltSettingSpec& setting : spec.altSettings)
        settings.push_back(altSettingOf(setting));
    usb_interface interface{};
    interface.num_altsetting = static_cast<int>(settings.size());
    interface.altsetting = keep(altSettings_, std::move(settings));
    return interface;
}

usb_interface_descriptor DescriptorTree::altSettingOf(const AltSettingSpec& spec) {
    std::vector<usb_endpoint_descriptor> endpoints;
    for (const EndpointSpec& e : spec.endpoints) {
        usb_endpoint_descriptor d{};
        d.bLength = USB_DT_ENDPOINT_SIZE;
        d.bDescriptorType = USB_DT_ENDPOINT;
        d.bEndpointAddress = e.address;
        d.bmAttributes = e.attributes;
        d.wMaxPacketSize = e.maxPacketSize;
        d.bInterval = e.interval;
        d.bRefresh = e.refresh;
        d.bSynchAddress = e.synchAddress;
        endpoints.push_back(d);
    }
    usb_interface_descriptor d{};
    d.bLength = USB_DT_INTERFACE_SIZE;
    d.bDescriptorType = USB_DT_INTERFACE;
    d.bInterfaceNumber = spec.interfaceNumber;
    d.bAlternateSetting = spec.alternateSetting;
    d.bNumEndpoints = static_cast<std::uint8_t>(endpoints.size());
    d.bInterfaceClass = spec.interfaceClass;
    d.bInterfaceSubClass = spec.interfaceSubClass;
    d.bInterfaceProtocol = spec.interfaceProtocol;
    d.iInterface = spec.iInterface;
    d.endpoint = keep(endpoints_, std::move(endpoints));
    return d;
}

// --- transfers ---------------------------------------------------------------

Device::Impl::Impl(Device& owner, DeviceSpec deviceSpec)
    : owner(owner), spec(std::move(deviceSpec)), tree(spec) {}

int Device::Impl::transfer(int requestType, int request, int value, int index,
                           std::vector<std::uint8_t>& data, int timeout) {
    TransferFault taken = TransferFault::None;
    const bool faulted = takeFault(taken);
    int result;
    if (faulted && taken == TransferFault::Fail) {
        result = -EIO;
    } else if (faulted && taken == TransferFault::Timeout) {
        world().clockMs += std::max(timeout, 0);
        result = -ETIMEDOUT;
    } else {
        result = dispatch(requestType, request, value & 0xFFFF, index & 0xFFFF, data);
        const bool in = (requestType & USB_ENDPOINT_IN) != 0;
        if (faulted && taken == TransferFault::Short && in && result > 0) result = 0;
    }
    if (vanishCountdown > 0 && --vanishCountdown == 0) unplug(owner);
    return result;
}

bool Device::Impl::takeFault(TransferFault& taken) {
    if (faults.empty()) return false;
    ScheduledFault& next = faults.front();
    taken = next.fault;
    if (next.count > 0 && --next.count == 0) faults.pop_front();
    return taken != TransferFault::None;
}

int Device::Impl::dispatch(int requestType, int request, int value, int index,
                           std::vector<std::uint8_t>& data) {
    if ((requestType & USB_TYPE_RESERVED) == USB_TYPE_STANDARD) {
        const bool stringRead = requestType == USB_ENDPOINT_IN &&
                                request == USB_REQ_GET_DESCRIPTOR &&
                                (value >> 8) == USB_DT_STRING;
        if (!stringRead) return -EPIPE;
        if (stringReadsFail) return -EIO;
        return stringDescriptor(value & 0xFF, data);
    }
    const int size = static_cast<int>(data.size());
    const int result = owner.vendorRequest(requestType, request, value, index, data.data(), size);
    const bool in = (requestType & USB_ENDPOINT_IN) != 0;
    return in ? std::min(result, size) : result;
}

int Device::Impl::stringDescriptor(int index, std::vector<std::uint8_t>& data) const {
    if (auto raw = rawStrings.find(index); raw != rawStrings.end())
        return deliver(raw->second, data);
    if (index == 0) return deliver({4, stringType, 0x09, 0x04}, data);  // en-US only
    const std::string* text = stringAt(spec, index);
    if (!text) return -EPIPE;
    std::vector<std::uint16_t> units = utf16Units(*text);
    if (units.size() > MaxStringUnits) units.resize(MaxStringUnits);
    std::vector<std::uint8_t> answer{static_cast<std::uint8_t>(2 + 2 * units.size()), stringType};
    for (std::uint16_t unit : units) {
        answer.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        answer.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return deliver(answer, data);
}

// --- Device ------------------------------------------------------------------

Device::Device(DeviceSpec spec) : impl_(std::make_unique<Impl>(*this, std::move(spec))) {}
Device::~Device() = default;

const DeviceSpec& Device::spec() const { return impl_->spec; }

std::string Device::name() const {
    if (!impl_->plugged) return {};
    return impl_->busName + "/" + impl_->records.back()->filename;
}

bool Device::plugged() const { return impl_->plugged; }

struct usb_device* Device::usbDevice() const {
    return impl_->records.empty() ? nullptr : impl_->records.back().get();
}

void Device::setOpenFails(bool fails) { impl_->openFails = fails; }
void Device::setStringReadsFail(bool fail) { impl_->stringReadsFail = fail; }
void Device::setStringDescriptorType(std::uint8_t type) { impl_->stringType = type; }

void Device::setRawStringDescriptor(int index, std::vector<std::uint8_t> bytes) {
    impl_->rawStrings[index] = std::move(bytes);
}

void Device::setTransferFault(TransferFault fault, int count) {
    auto& faults = impl_->faults;
    if (!faults.empty() && faults.back().count < 0) faults.pop_back();
    if (count != 0) faults.push_back({fault, count});
}

void Device::vanishAfter(int transfers) {
    impl_->vanishCountdown = transfers < 0 ? -1 : transfers;
    if (transfers == 0) unplug(*this);
}

Device::Impl& Device::impl() { return *impl_; }
const Device::Impl& Device::impl() const { return *impl_; }

int Device::vendorRequest(int, int, int, int, std::uint8_t*, int) { return -EPIPE; }

}  // namespace usbsim
