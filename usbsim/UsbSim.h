#pragma once
// The emulated USB side: an implementation of the libusb 0.1 functions of
// <usb.h> over an emulated bus, and the test-side control API below.
// Linked into tests in place of libusb, or preloaded into the programs.
#include <array>
#include <cstdint>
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
// Fail and Timeout keep the request from the device; Short lets the device
// act on it but delivers none of its answer (OUT transfers are unaffected).
enum class TransferFault {
    None,
    Fail,     // returns -EIO, delivers nothing
    Short,    // IN transfers deliver no bytes and return 0
    Timeout,  // returns -ETIMEDOUT after the call's timeout (simulated)
};

// Errors as usb_control_msg returns them and usb_strerror() words them:
//   -EINVAL    "Invalid argument"         null or closed handle, bad buffer
//   -ENODEV    "No such device"           device unplugged or reset since open
//   -EIO       "Input/output error"       TransferFault::Fail, failing strings
//   -ETIMEDOUT "Connection timed out"     TransferFault::Timeout
//   -EPIPE     "Broken pipe"              request the device does not know (stall)
// usb_open fails with "Permission denied" (setOpenFails) or "No such device".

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
};
struct InterfaceSpec {
    std::vector<AltSettingSpec> altSettings{};
};
struct ConfigSpec {
    std::uint16_t totalLength = 18;
    std::uint8_t configurationValue = 1;
    std::uint8_t iConfiguration = 0;
    std::uint8_t attributes = 0x80;
    std::uint8_t maxPower = 50;
    std::vector<InterfaceSpec> interfaces{};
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
};

class Device {
public:
    virtual ~Device();
    const DeviceSpec& spec() const;
    std::string name() const;  // "<bus>/<file>"; empty when unplugged
    bool plugged() const;
    // The libusb record of the current (or last) plug-in; null before the
    // first. Records of earlier plug-ins stay valid until reset().
    struct usb_device* usbDevice() const;

    // Faults.
    void setOpenFails(bool fails);
    void setStringReadsFail(bool fail);        // GET_DESCRIPTOR of strings
    void setStringDescriptorType(std::uint8_t type);  // 3 unless changed
    // Raw answer to GET_DESCRIPTOR for string `index` (for malformed ones).
    void setRawStringDescriptor(int index, std::vector<std::uint8_t> bytes);
    // Schedules `fault` for `count` control transfers after those already
    // scheduled (-1: all later ones). A call after such an open-ended entry
    // replaces it, so setTransferFault(TransferFault::None) clears a fault.
    void setTransferFault(TransferFault fault, int count = -1);
    // After `transfers` more control transfers the device is unplugged
    // (0: at once; negative: never).
    void vanishAfter(int transfers);

    // Emulator internals (the bus and the libusb layer use these).
    struct Impl;
    Impl& impl();
    const Impl& impl() const;

protected:
    explicit Device(DeviceSpec spec);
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
    int resetAbsentScans = 3;           // bus scans the device stays away after RESET_DEVICE
};

// The synthesizer: AVR firmware in front of an SI570. Plugging it in again
// does not power-cycle it; powerCycle() does. Key inputs start idle-high
// (0x22), as the pull-ups hold them with no key attached.
// Firmware choices the host may meet: OUT requests return their length;
// SET_REGISTERS and SET_FREQUENCY_VALUE leave the chip alone for another
// I2C address (or fewer bytes than needed), and READ_REGISTERS for another
// address answers no bytes; a frequency without dividers is ignored;
// SET_STARTUP_MODE answers the six registers; FLASH_BEGIN and FLASH_END_1/2
// answer no bytes; EEPROM addresses above 511, a FLASH_PAGE write outside a
// session, a request in the wrong direction and unknown requests stall.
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
    int rxTxLevel() const;
    int resetCount() const;
    bool flashSessionOpen() const;  // between FLASH_BEGIN and FLASH_END_1/2
    // Power-up: factory frequency, or the stored one when EEPROM 0x06 says so.
    void powerCycle();

protected:
    int vendorRequest(int requestType, int request, int value, int index,
                      std::uint8_t* data, int length) override;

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

// Forgets every bus, device, handle, fault and logged transfer, and the
// library-initialised state; the simulated clock restarts at 0. A device
// still held elsewhere is left unplugged. The frequency reporter stays.
void reset();

// Buses appear in usb_get_busses() in the order they were added.
void addBus(const std::string& dirname);
// Plugs a device into the bus (added when missing); it gets the next file
// name on that bus ("001", "002", ...) and is seen at the next rescan.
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
long long nowMs();      // simulated clock: timeouts advance it

// Prints the synthesizer's output frequency whenever it changes (demo).
void setFrequencyReporter(void (*report)(double mhz));

}  // namespace usbsim
