#pragma once
// The emulated USB side: an implementation of the libusb 0.1 functions of
// <usb.h> over an emulated bus, and the test-side control API below.
// Linked into tests in place of libusb, or preloaded into the programs.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <usb.h>

namespace usbsim {

// One usb_control_msg call as the device saw it.
struct ControlTransfer {
    std::string device;       // "<bus dirname>/<device filename>"
    int requestType = 0;
    int request = 0;
    int value = 0;
    int index = 0;
    int length = 0;           // the size argument of the call
    int timeout = 0;
    std::vector<std::uint8_t> data;  // OUT: bytes sent; IN: bytes delivered
    int result = 0;           // what the call returned
};

// Faults of a device's control transfers (string descriptors included).
enum class TransferFault {
    Fail,        // -EIO; the device never sees the request
    Short,       // IN: only the first `delivered` bytes of the answer arrive, and
                 // that count is returned; the device acts; OUT is unaffected
    Timeout,     // -ETIMEDOUT after the call's timeout; the device never sees it
    LostStatus,  // the device acts, but the status stage is lost: -EIO, and
                 // nothing of an answer arrives
    Unplugged,   // the device is pulled out just before this transfer: -ENODEV
};

// Which transfers a fault strikes. Fields left at -1 match anything; a
// fault counts only the transfers it matches, from the moment it is set.
struct When {
    int request = -1;    // bRequest
    int direction = -1;  // USB_ENDPOINT_IN or USB_ENDPOINT_OUT
    int value = -1;      // wValue
    int skip = 0;        // matching transfers let through first
    int count = -1;      // matching transfers struck then (-1: all later ones)
    int delivered = 0;   // TransferFault::Short: the bytes that arrive

    // GET_DESCRIPTOR of one string.
    static When String(int index) {
        return {.request = USB_REQ_GET_DESCRIPTOR, .value = (USB_DT_STRING << 8) + index};
    }
};

// Errors as usb_control_msg returns them and usb_strerror() words them:
//   -EINVAL    "Invalid argument"         bad buffer or size
//   -ENODEV    "No such device"           device unplugged or restarted since open
//   -EIO       "Input/output error"       TransferFault::Fail and LostStatus
//   -ETIMEDOUT "Connection timed out"     TransferFault::Timeout
//   -EPIPE     "Broken pipe"              request the device refuses (stall)
// usb_open fails with "Permission denied" (failOpens) or "No such device".
//
// What libusb 0.1 leaves undefined is a host fault: a transfer, close or
// usb_device() on a closed or null handle, usb_open on a record freed by an
// earlier rescan. The emulator answers it tidily but records it in
// violations(), as it does the host's breaches of the device's protocol;
// tests check at tear-down that there are none.

// Simulated time: every usb_find_devices costs RescanCostMs, every control
// transfer that reaches the device TransferBaseMs plus one millisecond per
// started 8 bytes sent or delivered (a low-speed device moves one packet per
// frame), a timed-out one its timeout. The host's sleeps advance it too.
constexpr int RescanCostMs = 5;
constexpr int TransferBaseMs = 1;

struct EndpointSpec {
    std::uint8_t address = 0x81;
    std::uint8_t attributes = 0x03;
    std::uint16_t maxPacketSize = 8;
    std::uint8_t interval = 10;
    std::uint8_t refresh = 0;
    std::uint8_t synchAddress = 0;
};
struct AltSettingSpec {
    std::uint8_t interfaceNumber = 0;
    std::uint8_t alternateSetting = 0;
    std::uint8_t interfaceClass = 0xFF;
    std::uint8_t interfaceSubClass = 0;
    std::uint8_t interfaceProtocol = 0;
    std::uint8_t iInterface = 0;
    std::vector<EndpointSpec> endpoints{};
    // false: the endpoint array is null although bNumEndpoints counts them.
    bool hasEndpointArray = true;
};
struct InterfaceSpec {
    std::vector<AltSettingSpec> altSettings{};
    // false: the altsetting array is null although num_altsetting counts them.
    bool hasAltSettingArray = true;
};
struct ConfigSpec {
    std::uint16_t totalLength = 18;
    std::uint8_t configurationValue = 1;
    std::uint8_t iConfiguration = 0;
    std::uint8_t attributes = 0x80;
    std::uint8_t maxPower = 50;
    std::vector<InterfaceSpec> interfaces{};
    // false: the interface array is null although bNumInterfaces counts them.
    bool hasInterfaceArray = true;
};
struct DeviceSpec {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    // An empty string gets string index 0 in the device descriptor.
    std::string manufacturer{};
    std::string product{};
    std::string serial{};
    std::vector<ConfigSpec> configs{};
    // false: usb_device::config is null although bNumConfigurations counts
    // the configs above.
    bool hasConfigArray = true;
    // The device's file name on its bus; empty: the bus's next number.
    std::string fileName{};
    // The physical port it is plugged into, as sysfs names it ("2-1.3");
    // empty: the system knows none. It stays through restarts and re-plugs,
    // while the file name changes; the test keeps it fitting the bus.
    std::string port{};
};

// Bus and file names are cut to their arrays (PATH_MAX + 1 chars); one that
// fills its array has no terminator. The records' unnamed bytes, such as the
// padding after a name, hold this filler, so that a read past a name shows.
constexpr std::uint8_t RecordFiller = 0xA5;

class Device {
public:
    virtual ~Device();
    const DeviceSpec& spec() const;
    std::string name() const;  // "<bus>/<file>"; empty when unplugged
    bool plugged() const;
    // The libusb record of the current (or last) appearance on the bus; null
    // before the first. A replug or a restart brings a new record and file
    // name; the rescan that no longer lists a record frees it (for the host).
    struct usb_device* usbDevice() const;

    // Faults. Where several transfer faults match, the first set strikes.
    void failTransfers(TransferFault fault, When when = {});
    // usb_open fails with "Permission denied", after `skip` good opens.
    void failOpens(int skip = 0, int count = -1);
    // Pulled out at the start of the rescan after `skip` more rescans.
    void unplugAtScan(int skip = 0);
    // After `transfers` more control transfers the device is unplugged
    // (0: at once; negative: never).
    void vanishAfter(int transfers);
    // Matching IN transfers (counted as the faults count theirs) deliver
    // `bytes`, cut to the buffer, and return their count, whatever the
    // device answered; the device still acts on the request. Where several
    // match, the first set answers; a transfer fault strikes after it.
    void answerWith(When when, std::vector<std::uint8_t> bytes);
    // Matching transfers (counted as the faults count theirs) run `action`
    // just before the device sees them: a signal that arrives mid-job, say.
    void beforeTransfers(When when, std::function<void()> action);
    void clearFaults();  // all of the above
    void setStringDescriptorType(std::uint8_t type);  // 3 unless changed
    // Raw answer to GET_DESCRIPTOR for string `index` (for malformed ones).
    void setRawStringDescriptor(int index, std::vector<std::uint8_t> bytes);

    // Emulator internals (the bus and the libusb layer use these).
    struct Impl;
    Impl& impl();
    const Impl& impl() const;

protected:
    explicit Device(DeviceSpec spec);
    // The device powers up again after a restart (see restartAfter).
    virtual void restarted() {}
    // Leaves the bus `lingerMs` from now, for `absentMs`, and comes back
    // re-enumerated. Open handles die when it leaves.
    void restartAfter(int lingerMs, int absentMs);
    // A vendor/class request that no fault intercepted. For IN requests
    // `data` has `length` bytes to fill; returns the byte count or a
    // negative error.
    virtual int vendorRequest(int requestType, int request, int value, int index,
                              std::uint8_t* data, int length);

private:
    std::unique_ptr<Impl> impl_;
};

struct SynthesizerOptions {
    double crystalMHz = 114.2852;       // the real crystal, not exactly nominal
    std::uint8_t i2cAddress = 0x55;
    double factoryStartupMHz = 56.32;
    std::string manufacturer{};         // empty: the build's manufacturer name
    std::string product = "VELKOR-I2C";
    std::string serial = "0001";
    std::uint16_t flashStart = 0x1800;  // flashable start address
    bool selfFlashing = true;           // false: FLASH_INFO answers FF FF
    // A restart (RESET_DEVICE, or FLASH_END_2 when restartsAfterFlashing)
    // keeps the device on the bus for restartLingerMs, still answering as
    // before, then off it for restartAbsentMs.
    int restartLingerMs = 0;
    int restartAbsentMs = 1000;
    bool restartsAfterFlashing = false;
    std::string port{};                 // as DeviceSpec::port
};

// A key byte that READ_KEY and SET_RXTX_LEVEL answer from a moment of
// simulated time on.
struct KeyChange {
    long long atMs;
    std::uint8_t bits;
};

// The synthesizer: AVR firmware in front of an SI570. Plugging it in again
// does not power-cycle it; powerCycle() does. Key inputs start idle-high
// (0x22), as the pull-ups hold them with no key attached.
// Firmware choices the host may meet: OUT requests return their length;
// SET_REGISTERS and SET_FREQUENCY_VALUE leave the chip alone for another
// I2C address (or fewer bytes than needed), and READ_REGISTERS for another
// address answers no bytes; the all-zero register image makes the SI570
// recall its factory start-up registers; a frequency without dividers is
// ignored. While EEPROM byte 6 holds the chip's address, every frequency
// the chip is set to is kept in bytes 7 to 12 for the next power-up.
// SET_STARTUP_MODE takes a wValue of 0..0xFF, stores it in byte 6 and
// answers the six registers. FLASH_BEGIN and FLASH_END_1/2 answer no bytes.
// Stalls: EEPROM addresses above 511, SET_STARTUP_MODE above 0xFF, a
// request in the wrong direction, unknown requests, and a FLASH_PAGE write
// outside a session, below the flashable start, or with bytes other than
// 0xFF past the end of the flash (nothing of it is stored). The first two
// FLASH_PAGE faults are the host's and are recorded as violations too.
class Synthesizer : public Device {
public:
    explicit Synthesizer(SynthesizerOptions options = {});
    ~Synthesizer() override;

    const SynthesizerOptions& options() const;
    // SI570 registers 7..12 and the frequency they make on the real crystal.
    std::array<std::uint8_t, 6> registers() const;
    void setRegisters(const std::array<std::uint8_t, 6>& image);
    double outputFrequencyMHz() const;
    // The register image the firmware computed for SET_FREQUENCY_VALUE.
    std::array<std::uint8_t, 6> calculatedRegisters() const;
    double firmwareCrystalMHz() const;  // its calibration value

    std::array<std::uint8_t, 512>& eeprom();
    std::vector<std::uint8_t>& flash();  // 8 KiB

    void setKeyBits(std::uint8_t bits);
    // Each READ_KEY takes the next byte; after the last the inputs keep it.
    void setKeyScript(std::vector<std::uint8_t> bytes);
    // The inputs change at those moments (in time order).
    void setKeyTimeline(std::vector<KeyChange> changes);
    // The next restarts keep the device off the bus for these times, one
    // each, in order; later ones for restartAbsentMs again.
    void setRestartAbsences(std::vector<int> absentMs);
    int rxTxLevel() const;
    int resetCount() const;
    bool flashSessionOpen() const;  // between FLASH_BEGIN and FLASH_END_1/2
    // Power-up: factory frequency, or the stored one when EEPROM 0x06 says so.
    void powerCycle();

protected:
    int vendorRequest(int requestType, int request, int value, int index,
                      std::uint8_t* data, int length) override;
    void restarted() override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A plain device that answers no vendor request (for the bus report).
class GenericDevice : public Device {
public:
    explicit GenericDevice(DeviceSpec spec) : Device(std::move(spec)) {}
};

// --- the emulated bus -------------------------------------------------------

// Forgets every bus, device, handle, fault, violation and logged transfer,
// and the library-initialised state; the simulated clock restarts at 0. A
// device still held elsewhere is left unplugged. The frequency reporter stays.
void reset();

// Buses appear in usb_get_busses() in the order they were added.
void addBus(const std::string& dirname);
// Plugs a device into the bus (added when missing); it gets the next file
// name on that bus ("001", "002", ...), or its spec's fileName, and is seen
// at the next rescan. A device whose port another plugged device holds is
// left unplugged, and that is recorded in violations().
std::shared_ptr<Synthesizer> plugSynthesizer(const std::string& bus = "001",
                                             SynthesizerOptions options = {});
std::shared_ptr<Device> plugDevice(const std::string& bus, DeviceSpec spec);
void plug(const std::string& bus, std::shared_ptr<Device> device);
void unplug(Device& device);

const std::vector<ControlTransfer>& transfers();
void clearTransfers();
int openHandleCount();
int initCount();        // calls of usb_init
int busScanCount();     // calls of usb_find_devices
long long nowMs();      // the clock: simulated unless useRealClock()
void advanceMs(long long ms);  // the host's sleep on the simulated clock
void useRealClock();    // for the programs: restarts take real time
// Host faults seen so far, one line each, and the test's own set-up faults.
const std::vector<std::string>& violations();
void clearViolations();

// Prints a synthesizer's output frequency, with its serial number, whenever
// it changes (demo).
void setFrequencyReporter(void (*report)(const std::string& serial, double mhz));

}  // namespace usbsim

// The emulator's side of the host's port lookup, which sysfs answers
// without it: the port of the device now on the bus at libusb's bus and
// file names, stored in `port` as snprintf stores it; returns its length, 0
// when no device with a port is there. The host declares it weak and asks
// only when it is linked or preloaded.
extern "C" int kelvane_emulated_usb_port(const char* bus, const char* device, char* port,
                                         int capacity);
// The emulator's side of the host's lock folder: its synthesizers exist in
// this process alone, so their locks are in a folder of its own, made
// under the temporary folder (mode 0700) and removed when the process
// ends. Declared weak by the host, as the port lookup is.
extern "C" const char* kelvane_emulated_lock_folder();
