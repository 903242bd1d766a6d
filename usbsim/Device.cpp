/*
 * Models one emulated device: how its spec becomes libusb descriptor arrays, and how a control
 * transfer is answered, altered or refused. A transfer runs the due actions, counts the fault
 * rules, then normally reaches the string descriptors or the subclass's vendorRequest(), and costs
 * time on the shared clock. Tests queue faults, answers, actions and restarts through Device, and
 * Impl holds them until a transfer, open, scan or clock step makes them due. Leaving the bus
 * changes the link generation, which cuts off handles opened earlier.
 */
#include <algorithm>
#include <cerrno>

#include "usbsim/Internal.h"

namespace usbsim {

namespace {

// 126 units make 254 bytes; 127 would make 256, which wraps to 0 in that byte.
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
    // `i` must be inside the text on entry. For E2 82 AC the lead announces 2 more bytes and gives
    // 2, then the value grows to 0x82 and to 0x20AC, the euro sign.
    const auto lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80) return lead;
    if (lead < 0xC0) return 0xFFFD;
    const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    std::uint32_t point = lead & (0x3F >> extra);
    for (int k = 0; k < extra; ++k, ++i) {
        if (i >= text.size()) return 0xFFFD;
        const auto next = static_cast<unsigned char>(text[i]);
        // `i` stays on the offending byte, which is then read as a lead of its own: C3 41 gives
        // U+FFFD and then "A".
        if ((next & 0xC0) != 0x80) return 0xFFFD;
        point = (point << 6) | (next & 0x3F);
    }
    // Four bytes can encode more than Unicode holds, and such a value would not fit the surrogate
    // pair made in utf16Units().
    return point > 0x10FFFF ? 0xFFFD : point;
}

std::vector<std::uint16_t> utf16Units(const std::string& text) {
    std::vector<std::uint16_t> units;
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t point = nextCodePoint(text, i);
        if (point > 0xFFFF) {
            // U+1F600 less 0x10000 is 0xF600: its upper bits, 0x3D, give 0xD83D and its low ten,
            // 0x200, give 0xDE00.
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

// Never writes beyond the host's buffer: an 18-byte answer to a 4-byte read copies 4 and returns
// 4.
int deliver(const std::vector<std::uint8_t>& answer, std::vector<std::uint8_t>& data) {
    const std::size_t count = std::min(answer.size(), data.size());
    std::copy_n(answer.begin(), count, data.begin());
    return static_cast<int>(count);
}

}  // namespace

// --- descriptor tree ----------------------------------------------------------

DescriptorTree::DescriptorTree(const DeviceSpec& spec) {
    // configs() then stays null while the device descriptor still counts the spec's
    // configurations, so a test can build a device whose count and array disagree.
    if (!spec.hasConfigArray) return;
    std::vector<usb_config_descriptor> configs;
    for (const ConfigSpec& config : spec.configs) configs.push_back(configOf(config));
    configs_ = keep(configStore_, std::move(configs));
}

// Children are built first, as the parent stores the pointer that keep() returns. The interface
// count is taken before the vector is moved away, and it stands even when the spec withholds the
// array.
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
    d.interface = spec.hasInterfaceArray ? keep(interfaces_, std::move(interfaces)) : nullptr;
    return d;
}

usb_interface DescriptorTree::interfaceOf(const InterfaceSpec& spec) {
    std::vector<usb_interface_descriptor> settings;
    for (const AltSettingSpec& setting : spec.altSettings)
        settings.push_back(altSettingOf(setting));
    usb_interface interface{};
    interface.num_altsetting = static_cast<int>(settings.size());
    interface.altsetting =
        spec.hasAltSettingArray ? keep(altSettings_, std::move(settings)) : nullptr;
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
    d.endpoint = spec.hasEndpointArray ? keep(endpoints_, std::move(endpoints)) : nullptr;
    return d;
}

// --- transfers ---------------------------------------------------------------

Device::Impl::Impl(Device& owner, DeviceSpec deviceSpec)
    : owner(owner), spec(std::move(deviceSpec)), tree(spec) {}

// Actions run before the rules are looked up, so a fault queued by an action can strike this very
// transfer, and `rule` is not left pointing into a vector that an action has grown.
int Device::Impl::transfer(int requestType, int request, int value, int index,
                           std::vector<std::uint8_t>& data, int timeout) {
    act(requestType, request, value);
    const Rule* rule = strike(requestType, request, value);
    const auto struck = [rule](TransferFault fault) { return rule && rule->fault == fault; };
    // The device goes before the request reaches it: no transfer time is charged and
    // vanishCountdown is not lowered.
    if (struck(TransferFault::Unplugged)) {
        unplug(owner);
        return -ENODEV;
    }
    int result;
    // The request is not carried out, and the clock moves by the whole timeout; a negative one
    // counts as 0.
    if (struck(TransferFault::Timeout)) {
        advanceMs(std::max(timeout, 0));
        result = -ETIMEDOUT;
    } else {
        const bool in = (requestType & USB_ENDPOINT_IN) != 0;
        // The result for TransferFault::Fail, which skips the request and moves no bytes.
        result = -EIO;
        int moved = 0;
        if (!struck(TransferFault::Fail)) {
            result = dispatch(requestType, request, value & 0xFFFF, index & 0xFFFF, data);
            // The request has already run, so its effects on the device remain; the canned answer
            // replaces the result, even an error. OUT transfers and failed ones do not count
            // towards answers.
            if (const Answer* given = in ? answer(requestType, request, value) : nullptr) {
                result = static_cast<int>(std::min(given->bytes.size(), data.size()));
                std::copy_n(given->bytes.begin(), result, data.begin());
            }
            // With `delivered` 4, a result of 18 becomes 4, while an error such as -EPIPE stays,
            // being below 0 already.
            if (struck(TransferFault::Short) && in)
                result = std::min(result, std::max(rule->when.delivered, 0));
            moved = in ? std::max(result, 0) : static_cast<int>(data.size());
            // The device has carried out the request and the time for its bytes is still charged;
            // just the host is told that it failed.
            if (struck(TransferFault::LostStatus)) result = -EIO;
        }
        // One millisecond more for each started group of 8 bytes: 18 bytes give (18 + 7) / 8 = 3,
        // and none give 0. This also settles all plugged devices, so a restart may take effect
        // here.
        advanceMs(TransferBaseMs + (moved + 7) / 8);
    }
    // The last transfer keeps its own result: after vanishAfter(3) the third one completes, and
    // then the device is gone. Failed and timed-out transfers count too.
    if (vanishCountdown > 0 && --vanishCountdown == 0) unplug(owner);
    return result;
}

namespace {

// Counts the transfer in `seen` when `w` matches it; whether it strikes now.
bool CountAndStrike(const When& w, int& seen, int requestType, int request, int value) {
    // A negative field matches anything. The direction is compared with the bare direction bit, so
    // it has to be 0 or USB_ENDPOINT_IN.
    if ((w.request >= 0 && w.request != request) ||
        (w.direction >= 0 && w.direction != (requestType & USB_ENDPOINT_IN)) ||
        (w.value >= 0 && w.value != (value & 0xFFFF)))
        return false;
    ++seen;
    // With skip 2 and count 1 only the third match strikes, as 3 > 2 and 3 <= 3. A negative count
    // strikes from there on, and a count of 0 never does.
    return seen > w.skip && (w.count < 0 || seen <= w.skip + w.count);
}

// Every matching rule counts the transfer; the first one due is returned.
template <typename RuleType>
const RuleType* firstDue(std::vector<RuleType>& rules, int requestType, int request, int value) {
    const RuleType* due = nullptr;
    for (RuleType& rule : rules) {
        // Counting has to come first in this condition: with !due in front, rules after the first
        // due one would miss the transfer.
        if (CountAndStrike(rule.when, rule.seen, requestType, request, value) && !due) due = &rule;
    }
    return due;
}

}  // namespace

const Device::Impl::Rule* Device::Impl::strike(int requestType, int request, int value) {
    return firstDue(rules, requestType, request, value);
}

const Device::Impl::Answer* Device::Impl::answer(int requestType, int request, int value) {
    return firstDue(answers, requestType, request, value);
}

void Device::Impl::act(int requestType, int request, int value) {
    // Every one due runs; copies, as an action may set further ones.
    std::vector<std::function<void()>> due;
    // All due actions are collected before one runs, so an action added by another waits for a
    // later transfer.
    for (Action& action : actions) {
        if (CountAndStrike(action.when, action.seen, requestType, request, value))
            due.push_back(action.run);
    }
    for (const auto& run : due) run();
}

// Both steps can happen in one call: when the clock jumps past backAtMs, the device leaves and
// returns at once, with a new record.
void Device::Impl::settle(long long nowMs) {
    if (!restart) return;
    if (!away && nowMs >= restart->leaveAtMs) {
        away = true;
        // Handles opened earlier keep the old generation, so linkAlive() stays false for them even
        // after the device is back.
        breakLinks();
        owner.restarted();
    }
    if (away && nowMs >= restart->backAtMs) {
        away = false;
        restart.reset();
        enumerate(owner);
    }
}

// With skip 2 and count 1, two opens pass, the third fails, and count reaches 0, which switches
// the fault off. A negative count is not lowered and lasts until it is replaced or cleared.
bool Device::Impl::takeOpenFault() {
    if (openFault.count == 0) return false;
    if (openFault.skip > 0) {
        --openFault.skip;
        return false;
    }
    if (openFault.count > 0) --openFault.count;
    return true;
}

// Each call counts as one scan: 2 lets two scans pass and pulls at the third. Going back to -1
// makes the pull happen once.
bool Device::Impl::takeScanFault() {
    if (unplugScansLeft < 0) return false;
    if (unplugScansLeft > 0) {
        --unplugScansLeft;
        return false;
    }
    unplugScansLeft = -1;
    return true;
}

int Device::Impl::dispatch(int requestType, int request, int value, int index,
                           std::vector<std::uint8_t>& data) {
    if ((requestType & USB_TYPE_RESERVED) == USB_TYPE_STANDARD) {
        // A value of 0x0302 asks for type 3, a string, at index 2, the product. Other standard
        // requests end in -EPIPE, as a stalled pipe does.
        const bool stringRead = requestType == USB_ENDPOINT_IN &&
                                request == USB_REQ_GET_DESCRIPTOR &&
                                (value >> 8) == USB_DT_STRING;
        if (!stringRead) return -EPIPE;
        return stringDescriptor(value & 0xFF, data);
    }
    const int size = static_cast<int>(data.size());
    const int result = owner.vendorRequest(requestType, request, value, index, data.data(), size);
    const bool in = (requestType & USB_ENDPOINT_IN) != 0;
    // A subclass that claims more bytes than the buffer holds is cut to its size; an OUT result
    // passes unchanged.
    return in ? std::min(result, size) : result;
}

// Raw bytes win over the spec's text and the language list at index 0, and go out without a check
// of their length or type.
int Device::Impl::stringDescriptor(int index, std::vector<std::uint8_t>& data) const {
    if (auto raw = rawStrings.find(index); raw != rawStrings.end())
        return deliver(raw->second, data);
    if (index == 0) return deliver({4, stringType, 0x09, 0x04}, data);  // en-US only
    const std::string* text = stringAt(spec, index);
    if (!text) return -EPIPE;
    std::vector<std::uint16_t> units = utf16Units(*text);
    if (units.size() > MaxStringUnits) units.resize(MaxStringUnits);
    // "AB" gives length 6, the type, then 41 00 42 00: the length includes the two header bytes,
    // and each unit goes low byte first.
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

// During a restart this is still the last place held, as no new record exists until the device is
// back. A plugged device has at least one record, so back() is valid.
std::string Device::name() const {
    if (!impl_->plugged) return {};
    return impl_->busName + "/" + nameIn(impl_->records.back()->filename);
}

bool Device::plugged() const { return impl_->plugged; }

// Still gives the last record after an unplug; null before the first plug and after reset().
struct usb_device* Device::usbDevice() const {
    return impl_->records.empty() ? nullptr : impl_->records.back().get();
}

void Device::setStringDescriptorType(std::uint8_t type) { impl_->stringType = type; }

void Device::setRawStringDescriptor(int index, std::vector<std::uint8_t> bytes) {
    impl_->rawStrings[index] = std::move(bytes);
}

// `seen` starts at 0, so only transfers from now on count. When several rules are due at once, the
// one added first wins.
void Device::failTransfers(TransferFault fault, When when) {
    impl_->rules.push_back({fault, when});
}

void Device::answerWith(When when, std::vector<std::uint8_t> bytes) {
    impl_->answers.push_back({std::move(bytes), when});
}

void Device::beforeTransfers(When when, std::function<void()> action) {
    impl_->actions.push_back({std::move(action), when});
}

void Device::failOpens(int skip, int count) { impl_->openFault = {std::max(skip, 0), count}; }

void Device::unplugAtScan(int skip) { impl_->unplugScansLeft = std::max(skip, 0); }

// 0 pulls the device now and leaves the countdown at 0, which transfer() ignores like a negative
// one.
void Device::vanishAfter(int transfers) {
    impl_->vanishCountdown = transfers < 0 ? -1 : transfers;
    if (transfers == 0) unplug(*this);
}

// String overrides and a restart under way are not faults here and stay as they are.
void Device::clearFaults() {
    impl_->rules.clear();
    impl_->answers.clear();
    impl_->actions.clear();
    impl_->openFault = {};
    impl_->unplugScansLeft = -1;
    impl_->vanishCountdown = -1;
}

// Replaces a restart still pending. At time 1000, a linger of 100 and an absence of 500 give 1100
// and 1600. Settling at the end lets a linger of 0 take the device off at once.
void Device::restartAfter(int lingerMs, int absentMs) {
    const long long now = nowMs();
    const long long leave = now + std::max(lingerMs, 0);
    impl_->restart = Impl::Restart{leave, leave + std::max(absentMs, 0)};
    impl_->settle(now);
}

Device::Impl& Device::impl() { return *impl_; }
const Device::Impl& Device::impl() const { return *impl_; }

// Without an override, whatever dispatch() passes on is refused as a stall.
int Device::vendorRequest(int, int, int, int, std::uint8_t*, int) { return -EPIPE; }

}  // namespace usbsim
