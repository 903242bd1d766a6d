/*
 * Keeps the emulated USB world: buses, the devices plugged into them, a clock, and the libusb
 * lists that a program walks. A plugged or restarted device gets a new record, but plug and unplug
 * leave the lists alone until a rescan relinks them. Nearly all state hangs off one World object,
 * reached through world() and emptied by reset(). Time moves by advanceMs() or by the real clock,
 * and devices act on it only when they are settled.
 */
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "usbsim/Internal.h"

namespace usbsim {

namespace {

// Null means no reports. It lives outside World, so reset() leaves it set.
void (*frequencyReporter)(const std::string& serial, double mhz) = nullptr;

// String indices 1, 2 and 3 must agree with stringAt() in Device.cpp, which looks the text up; 0
// tells the host that there is no such string.
usb_device_descriptor deviceDescriptor(const DeviceSpec& spec) {
    usb_device_descriptor d{};
    d.bLength = USB_DT_DEVICE_SIZE;
    d.bDescriptorType = USB_DT_DEVICE;
    d.bcdUSB = 0x0110;
    d.bMaxPacketSize0 = 8;
    d.idVendor = spec.vendorId;
    d.idProduct = spec.productId;
    d.bcdDevice = 0x0100;
    d.iManufacturer = spec.manufacturer.empty() ? 0 : 1;
    d.iProduct = spec.product.empty() ? 0 : 2;
    d.iSerialNumber = spec.serial.empty() ? 0 : 3;
    d.bNumConfigurations = static_cast<std::uint8_t>(spec.configs.size());
    return d;
}

std::string numberedFileName(int number) {
    char name[16];
    std::snprintf(name, sizeof name, "%03d", number);
    return name;
}

// A field not set below holds the filler rather than a plausible zero. The automatic name and
// devnum share one number: with nextFile at 3 the file is "003", devnum is 3 and nextFile becomes
// 4. A file name fixed by the spec uses up a number as well.
std::unique_ptr<struct usb_device> newRecord(World::Bus& bus, Device& device) {
    auto record = std::make_unique<struct usb_device>();
    std::memset(record.get(), RecordFiller, sizeof *record);
    record->next = nullptr;
    record->prev = nullptr;
    const std::string& fileName = device.spec().fileName;
    storeName(record->filename, fileName.empty() ? numberedFileName(bus.nextFile) : fileName);
    record->bus = &bus.record;
    record->descriptor = deviceDescriptor(device.spec());
    record->config = device.impl().tree.configs();
    record->dev = &device;  // how usb_open finds the device again
    record->devnum = static_cast<std::uint8_t>(bus.nextFile++);
    record->num_children = 0;
    record->children = nullptr;
    return record;
}

bool listed(const usb_bus& bus, const struct usb_device* record) {
    for (const struct usb_device* d = bus.devices; d; d = d->next)
        if (d == record) return true;
    return false;
}

// Makes `present` the bus's device list; returns how many came or went.
// libusb frees the records it drops.
int relink(usb_bus& bus, const std::vector<struct usb_device*>& present) {
    // Both counts read the old list, so they come before the rewiring. An old list A, B with
    // `present` B, C gives 2: A went and C came.
    int changes = 0;
    for (const struct usb_device* d = bus.devices; d; d = d->next)
        if (std::find(present.begin(), present.end(), d) == present.end()) {
            // Only noted as freed: the device still owns the memory, so the loop can go on to read
            // d->next.
            world().freedRecords.insert(d);
            ++changes;
        }
    for (const struct usb_device* d : present)
        if (!listed(bus, d)) ++changes;
    struct usb_device* previous = nullptr;
    for (struct usb_device* d : present) {
        d->prev = previous;
        d->next = nullptr;
        if (previous) previous->next = d;
        previous = d;
    }
    bus.devices = present.empty() ? nullptr : present.front();
    bus.root_dev = bus.devices;
    return changes;
}

// The plugged device that holds this port; null for none, and for no port.
const Device* holderOf(const std::string& port) {
    // Devices without a port never compete for one. A device away in a restart still holds its
    // port, as it stays in its bus's vector.
    if (port.empty()) return nullptr;
    for (const auto& bus : world().buses)
        for (const auto& device : bus->devices)
            if (device->spec().port == port) return device.get();
    return nullptr;
}

// The device on the bus now at "<bus>/<file>"; null when none is.
const Device* listedAt(const std::string& name) {
    // Reads the state as last settled, so the caller runs settleAll() first.
    for (const auto& bus : world().buses)
        for (const auto& device : bus->devices)
            if (device->impl().reachable() && device->name() == name) return device.get();
    return nullptr;
}

constexpr const char* LockFolderPrefix = "usbsim-locks-";

// The folders of this user's emulators that ended without removing theirs,
// by a signal say: their names say whose they were.
void removeStaleLockFolders(const std::filesystem::path& temporary) {
    std::error_code error;
    for (std::filesystem::directory_iterator entries(temporary, error), end;
         !error && entries != end; entries.increment(error)) {
        const std::filesystem::path& entry = entries->path();
        const std::string name = entry.filename().string();
        if (!name.starts_with(LockFolderPrefix)) continue;
        const char* digits = name.c_str() + std::strlen(LockFolderPrefix);
        const char* last = name.c_str() + name.size();
        pid_t pid = 0;
        const auto [stop, fault] = std::from_chars(digits, last, pid);
        // After the prefix, "4321-aB3xYz" reads as process 4321 and stops at the dash. Names of
        // another form are left alone, as are pids of 0 or less, which kill() would take for
        // process groups.
        if (fault != std::errc() || stop == last || *stop != '-' || pid <= 0) continue;
        struct stat status;
        const bool ours = ::lstat(entry.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
                          status.st_uid == ::geteuid();
        std::error_code ignored;
        // Signal 0 only asks whether the process exists. ESRCH means it is gone; EPERM would mean
        // it lives under another user, so the folder stays.
        if (ours && ::kill(pid, 0) != 0 && errno == ESRCH)
            std::filesystem::remove_all(entry, ignored);
    }
}

// The folder of this process's device locks: its synthesizers exist in it
// alone. Where none can be made, the locks name one that is not there, and
// are unavailable.
std::string madeLockFolder() {
    std::error_code error;
    std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    if (error) temporary = "/tmp";
    removeStaleLockFolders(temporary);
    const std::string pattern =
        (temporary / (LockFolderPrefix + std::to_string(::getpid()) + "-XXXXXX")).string();
    // A copy, as mkdtemp writes the final name into its argument.
    std::string made = pattern;
    return ::mkdtemp(made.data()) != nullptr ? made : pattern;  // mode 0700
}

pid_t lockFolderMaker = 0;

void removeLockFolder();

// Never destroyed, as the world is; removed at the exit of the process that
// made it, not of its forked children.
const std::string& lockFolder() {
    static const std::string* const folder = [] {
        // The exit handler compares this with getpid(). A forked child inherits both the handler
        // and this value but has another pid, so it leaves the folder to its parent.
        lockFolderMaker = ::getpid();
        const auto* made = new std::string(madeLockFolder());
        std::atexit(removeLockFolder);
        return made;
    }();
    return *folder;
}

void removeLockFolder() {
    if (::getpid() != lockFolderMaker) return;
    std::error_code ignored;
    std::filesystem::remove_all(lockFolder(), ignored);
}

}  // namespace

// Code run by lockFolder() must stay clear of world(), which calls it on each entry and would
// start its static again while that is still being made.
World& world() {
    // Never destroyed: a preloaded program may still call in during exit.
    static World* const instance = new World;
    // Made with the world, so that a test's forked children share their
    // parent's.
    lockFolder();
    return *instance;
}

World::Bus& busNamed(const std::string& dirname) {
    World& w = world();
    // Cut as storeName() cuts it; otherwise a name longer than the array would match no bus and
    // add a new one at each call.
    const std::string name = dirname.substr(0, sizeof(usb_bus::dirname));
    for (auto& bus : w.buses)
        if (nameIn(bus->record.dirname) == name) return *bus;
    // Held by pointer, so the record keeps its address when `buses` grows; device records and the
    // program's list point to it.
    auto bus = std::make_unique<World::Bus>();
    usb_bus& record = bus->record;
    std::memset(&record, RecordFiller, sizeof record);
    record.next = nullptr;
    record.prev = nullptr;
    storeName(record.dirname, name);
    record.devices = nullptr;
    record.location = static_cast<std::uint32_t>(w.buses.size() + 1);
    record.root_dev = nullptr;
    w.buses.push_back(std::move(bus));
    return *w.buses.back();
}

// Takes the negative form that transfers return: -EPIPE gives "Broken pipe". A value not listed, 0
// included, becomes "Unknown error".
void setLastError(int negativeErrno) {
    const char* text;
    switch (-negativeErrno) {
        case EINVAL: text = "Invalid argument"; break;
        case ENODEV: text = "No such device"; break;
        case EIO: text = "Input/output error"; break;
        case ETIMEDOUT: text = "Connection timed out"; break;
        case EPIPE: text = "Broken pipe"; break;
        case EACCES: text = "Permission denied"; break;
        case EFBIG: text = "File too large"; break;
        default: text = "Unknown error"; break;
    }
    world().lastError = text;
}

void reportFrequency(const std::string& serial, double mhz) {
    if (frequencyReporter) frequencyReporter(serial, mhz);
}

void recordViolation(std::string what) { world().violations.push_back(std::move(what)); }

// Needs busName to be set, as it finds the bus by that name. Older records are kept until reset(),
// so pointers to them stay valid; the newest is last, where name() and usbDevice() look.
void enumerate(Device& device) {
    Device::Impl& d = device.impl();
    d.records.push_back(newRecord(busNamed(d.busName), device));
}

void settleAll() {
    const long long now = nowMs();
    for (auto& bus : world().buses)
        for (auto& device : bus->devices) device->impl().settle(now);
}

// Relinks every bus in the order of creation but counts just the new ones: two buses give 2 at the
// first call and 0 at the next. Setting `listed` also lets scanDevices() fill that bus's device
// list.
int scanBusses() {
    int added = 0;
    usb_bus* previous = nullptr;
    for (auto& bus : world().buses) {
        if (!bus->listed) ++added;
        bus->listed = true;
        bus->record.prev = previous;
        bus->record.next = nullptr;
        if (previous) previous->next = &bus->record;
        previous = &bus->record;
    }
    usb_busses = world().buses.empty() ? nullptr : &world().buses.front()->record;
    return added;
}

// The clock moves first, which settles restarts; then the planned pulls happen; last the lists are
// relinked, so they show who is reachable after all that.
int scanDevices() {
    World& w = world();
    ++w.scans;
    advanceMs(RescanCostMs);
    // Collected first, since unplug() erases from the very vector this loop walks.
    std::vector<Device*> pulled;
    for (auto& bus : w.buses)
        for (auto& device : bus->devices)
            if (device->impl().takeScanFault()) pulled.push_back(device.get());
    for (Device* device : pulled) unplug(*device);
    int changes = 0;
    for (auto& bus : w.buses) {
        std::vector<struct usb_device*> present;
        for (auto& device : bus->devices)
            if (device->impl().reachable()) present.push_back(device->impl().records.back().get());
        if (bus->listed) changes += relink(bus->record, present);
    }
    return changes;
}

// --- test-side API -------------------------------------------------------------

void reset() {
    // A test may hold these devices beyond the reset, so each is put back to an unplugged state
    // while everPlugged still names it. Raw string descriptors and the string type stay as set.
    World& w = world();
    for (auto& device : w.everPlugged) {
        Device::Impl& d = device->impl();
        d.plugged = false;
        d.busName.clear();
        d.records.clear();
        d.restart.reset();
        d.away = false;
        device->clearFaults();
        d.breakLinks();
    }
    // Frees the buses and puts the clock back to a simulated zero. usb_busses pointed into those
    // buses, hence the null that follows.
    w = World{};
    usb_busses = nullptr;
}

void addBus(const std::string& dirname) { busNamed(dirname); }

// The synthesizer is returned even when plug() refuses it over a taken port; plugged() tells which
// happened.
std::shared_ptr<Synthesizer> plugSynthesizer(const std::string& bus,
                                             SynthesizerOptions options) {
    auto synthesizer = std::make_shared<Synthesizer>(std::move(options));
    plug(bus, synthesizer);
    return synthesizer;
}

std::shared_ptr<Device> plugDevice(const std::string& bus, DeviceSpec spec) {
    auto device = std::make_shared<GenericDevice>(std::move(spec));
    plug(bus, device);
    return device;
}

// Unplugging first turns a second plug into a move, and keeps the device from being found as the
// holder of its own port. When another device holds the port, this one ends up on no bus.
void plug(const std::string& busName, std::shared_ptr<Device> device) {
    if (!device) return;
    unplug(*device);
    // One socket takes one plug.
    if (const Device* holder = holderOf(device->spec().port)) {
        recordViolation("plug: port " + holder->spec().port + " is taken by the device at " +
                        holder->name());
        return;
    }
    World& w = world();
    World::Bus& bus = busNamed(busName);
    Device::Impl& d = device->impl();
    // Set before enumerate(), which looks the bus up by it. `plugged` follows the new record,
    // because name() reads the last record of a plugged device.
    d.busName = nameIn(bus.record.dirname);
    enumerate(*device);
    d.plugged = true;
    bus.devices.push_back(device);
    // Entered once however often the device is plugged. This reference keeps it and its records
    // alive after an unplug.
    if (std::find(w.everPlugged.begin(), w.everPlugged.end(), device) == w.everPlugged.end())
        w.everPlugged.push_back(std::move(device));
}

void unplug(Device& device) {
    Device::Impl& d = device.impl();
    if (!d.plugged) return;
    auto& devices = busNamed(d.busName).devices;
    // everPlugged still shares the device, so erasing it here does not destroy the object that
    // `device` refers to.
    std::erase_if(devices, [&](const auto& p) { return p.get() == &device; });
    d.plugged = false;
    d.busName.clear();
    // Left behind, the restart would resume after a later plug, and `away` would keep the device
    // unreachable.
    d.restart.reset();
    d.away = false;
    d.breakLinks();
}

const std::vector<ControlTransfer>& transfers() { return world().log; }
void clearTransfers() { world().log.clear(); }
int openHandleCount() { return static_cast<int>(world().handles.size()); }
int initCount() { return world().inits; }
int busScanCount() { return world().scans; }

long long nowMs() {
    const World& w = world();
    if (!w.realClockStart) return w.clockMs;
    const auto elapsed = std::chrono::steady_clock::now() - *w.realClockStart;
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

// A negative step counts as 0, so the simulated clock is not turned back. On the real clock
// nothing is added or waited for, but devices are still settled.
void advanceMs(long long ms) {
    World& w = world();
    if (!w.realClockStart) w.clockMs += std::max(ms, 0LL);
    settleAll();
}

void useRealClock() { world().realClockStart = std::chrono::steady_clock::now(); }

const std::vector<std::string>& violations() { return world().violations; }
void clearViolations() { world().violations.clear(); }

void setFrequencyReporter(void (*report)(const std::string& serial, double mhz)) {
    frequencyReporter = report;
}

}  // namespace usbsim

// Returns the full length of the port name, as snprintf does, so a result not below `capacity`
// means the text was cut. 0 stands both for an unknown device and for one without a port. A
// capacity of 0 or less writes nothing.
extern "C" int kelvane_emulated_usb_port(const char* bus, const char* device, char* port,
                                         int capacity) {
    usbsim::settleAll();
    const usbsim::Device* listed = usbsim::listedAt(std::string(bus) + "/" + device);
    const std::string name = listed ? listed->spec().port : "";
    return std::snprintf(port, static_cast<std::size_t>(std::max(capacity, 0)), "%s", name.c_str());
}

extern "C" const char* kelvane_emulated_lock_folder() {
    return usbsim::lockFolder().c_str();
}
