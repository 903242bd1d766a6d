// The commands that need no window: they make their requests through the
// device link themselves, as the test console does.
#include <cstdio>
#include <usb.h>

#include "cli/Commands.h"
#include "common/AppError.h"
#include "common/NumberText.h"
#include "controller/SettingsFile.h"
#include "devicelink/DeviceCommands.h"
#include "devicelink/Requests.h"
#include "devicelink/UUSB.h"

namespace {

// Lists the matching USB devices, reads the SI570 frequency and the key inputs, shows the crystal
// frequency and switches the transmit line. Each Run function takes its arguments before it
// touches the device, writes its result to run.out and returns an exit status. Device failures go
// through run.platform.Fail, misuse is thrown as UsageError. The frequency and crystal commands
// work from the settings file, while RunKey and RunPtt use a default-constructed SharedState.
constexpr int KeyPollMs = 10;  // as often as the main window polls the key while keying
constexpr int StringCapacity = 255;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A string descriptor of an open device, or why it cannot be had.
std::string DeviceString(usb_dev_handle* handle, int index) {
    // In USB, string index 0 means that the device has no such string, so there is nothing to
    // request.
    if (index == 0) return "(none)";
    char text[StringCapacity + 1];
    if (ReadStringDescriptor(handle, index, EnglishUS, text, StringCapacity) < 0)
        return "(unreadable: " + LastUsbError() + ")";
    return Quoted(text);
}

std::string Describe(const usb_bus& bus, struct usb_device& device) {
    const std::string where =
        std::string("bus ") + bus.dirname + " device " + device.filename + ": ";
    // A device that cannot be opened still gets a line with the reason, and RunList counts it as
    // found. Both strings are read before usb_close, as the reads need the open handle.
    usb_dev_handle* handle = usb_open(&device);
    if (handle == nullptr) return where + "(cannot open: " + OpenFailure() + ")";
    const std::string strings = DeviceString(handle, device.descriptor.iManufacturer) + " " +
                                DeviceString(handle, device.descriptor.iProduct);
    usb_close(handle);
    return where + strings;
}

// Why a transfer brought fewer bytes than wanted.
std::string ShortAnswer(int received, int wanted) {
    // A negative count is an error of the transfer; zero or more is a reply that was too short, so
    // 0 of 1 gives "the device answered 0 of 1 byte".
    if (received < 0) return LastUsbError();
    return "the device answered " + std::to_string(received) + " of " + std::to_string(wanted) +
           (wanted == 1 ? " byte" : " bytes");
}

std::string Megahertz(double mhz) {
    char text[48];
    std::snprintf(text, sizeof text, "%.6f MHz", mhz);
    return text;
}

std::string RegisterBytes(const RegisterImage& image) {
    std::string text;
    for (std::uint8_t byte : image) text += (text.empty() ? "" : " ") + HexText(byte, 2);
    return text;
}

int ReadFrequency(Invocation& run) {
    const SharedState state = LoadedSettings(run);
    RegisterImage image{};
    {
        OpenDevice device(state.ProductName);
        if (!device.found()) {
            FailNotFound(run, state);
            return ExitFailure;
        }
        const int received = SendReadRegisters(device.handle(), state.I2CAddress, image);
        // Only a full image is decoded, as the bytes a short reply leaves out would pass for
        // register contents.
        if (received != static_cast<int>(image.size())) {
            run.platform.Fail("Cannot read the SI570 registers: " +
                              ShortAnswer(received, static_cast<int>(image.size())));
            return ExitFailure;
        }
    }
    const DecodedRegisters decoded = UnpackRegisters(image);
    run.out << "SI570 registers: " << RegisterBytes(image) << '\n';
    // The raw bytes are printed before this test, so they can be looked at even when no divider
    // comes out of them.
    if (decoded.hsDiv < 0) {
        run.platform.Fail("The SI570 registers hold no HS_DIV divider.");
        return ExitFailure;
    }
    run.out << "RFREQ = " << FormatNumber(decoded.rfreq) << ", HS_DIV = " << decoded.hsDiv
            << ", N1 = " << decoded.n1 << '\n';
    // With a 100 MHz crystal, RFREQ 50, HS_DIV 5 and N1 10 the output is 100 * 50 / 50 = 100 MHz;
    // an offset of 10 and a multiplier of 2 then make the frequency (100 - 10) / 2 = 45 MHz.
    const double outputMHz = state.fcryst * decoded.rfreq / (decoded.hsDiv * decoded.n1);
    run.out << "f(SI570) = " << Megahertz(outputMHz) << '\n';
    // Floating-point division by zero would print inf or nan instead of stopping, so zero is
    // caught here, after the SI570 output has been shown.
    if (state.Multiplier == 0) throw AppError(DivisionByZeroMessage);
    run.out << "frequency = " << Megahertz((outputMHz - state.Offset) / state.Multiplier) << '\n';
    return ExitSuccess;
}

// "CW key down, second input high": the inputs read 1 when open.
std::string KeyText(std::uint8_t bits) {
    return std::string("CW key ") + (bits & KeyBit ? "up" : "down") + ", second input " +
           (bits & SecondInputBit ? "high" : "low");
}

}  // namespace

void FailNotFound(Invocation& run, const SharedState& state) {
    run.platform.Fail(DeviceNotFoundMessage(state.ProductName));
}

bool RequireDevice(Invocation& run, SharedState& state) {
    if (DevicePresent(state)) return true;
    FailNotFound(run, state);
    return false;
}

SharedState LoadedSettings(const Invocation& run) {
    SharedState state;
    LoadSettings(run.settingsPath, state);
    return state;
}

int RunList(Invocation& run) {
    run.args.Done();
    EnsureUsbInitialised();
    // libusb fills its lists in this order, buses first and then the devices on them;
    // usb_get_busses returns what these two calls found.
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

int RunFreq(Invocation& run) {
    // The flag is taken out first, so that an empty rest means no frequency was given.
    const bool save = run.args.Flag("--save");
    if (run.args.Empty()) {
        if (save) throw UsageError("'--save' goes with a frequency to set");
        return ReadFrequency(run);
    }
    const std::string frequency = run.args.Positional("a frequency");
    run.args.Done();
    return SetFrequencyCommand(run, frequency, save);
}

int RunCrystal(Invocation& run) {
    run.args.Done();
    run.out << "crystal frequency = " << FormatNumber(LoadedSettings(run).fcryst) << " MHz\n";
    return ExitSuccess;
}

int RunKey(Invocation& run) {
    const bool watch = run.args.Flag("--watch");
    const auto count = run.args.Option("--count");
    run.args.Done();
    if (count && !watch) throw UsageError("'--count' goes with '--watch'");
    // -1 never equals the change count, which starts at 0 and only rises, so without --count no
    // number of changes ends the watch.
    const int changesWanted = count ? ReadInteger("--count", *count, 1, 1000000000) : -1;

    SharedState state;
    OpenDevice device(state.ProductName);
    if (!device.found()) {
        FailNotFound(run, state);
        return ExitFailure;
    }
    const long long start = run.platform.monotonicMs();
    // No byte equals -1, so the first reading is printed whatever it is, and it does not count as
    // a change.
    int last = -1;
    int changes = 0;
    for (;;) {
        // The moment the device is asked, which is when it samples its inputs.
        const long long at = run.platform.monotonicMs() - start;
        std::uint8_t bits = 0;
        const int received = SendReadKey(device.handle(), bits);
        if (received < 1) {
            run.platform.Fail("Cannot read the key inputs: " + ShortAnswer(received, 1));
            return ExitFailure;
        }
        if (bits != last) {
            if (last >= 0) ++changes;
            last = bits;
            if (watch) run.out << at << " ms: ";
            run.out << KeyText(bits) << std::endl;
            // Without --watch the first reading ends the command. With --count 2, readings 0x22,
            // 0x22, 0x02, 0x22 print three lines: the starting state and two changes.
            if (!watch || changes == changesWanted) return ExitSuccess;
        }
        // The host may have set no callback, so it is tested before the call. An interrupt is the
        // normal end of a watch and counts as success.
        if (run.host.interrupted && run.host.interrupted()) return ExitSuccess;
        run.platform.sleepMs(KeyPollMs);
    }
}

int RunPtt(Invocation& run) {
    const bool transmit = run.args.Choice("on or off", {"on", "off"}) == "on";
    run.args.Done();
    SharedState state;
    if (!SetRxTxLine(state, transmit)) {
        FailNotFound(run, state);
        return ExitFailure;
    }
    run.out << "PTT " << (transmit ? "on" : "off") << '\n';
    return ExitSuccess;
}
