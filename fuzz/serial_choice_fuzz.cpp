// Serial numbers the synthesizers report (any bytes, control characters,
// ones that read as a bus position or a port, the same on several units,
// none at all) through device discovery and the choice of a synthesizer by
// serial number, bus position, port or none: the device search opens the
// one asked for, refuses a serial number several carry, and finds none
// where none is asked for; the list shows each serial number as its device
// gave it; a write job reaches the same unit; kelvane-cli's --device reads
// that unit alone, and refuses a position or port that is also a serial
// number; and every text that shows a serial number or a choice holds no
// control character. It would catch a choice that opens another unit or the
// first of several, a serial number compared in part or read as another
// kind of choice, a job that finds another unit than the device search, and
// a device's bytes shown raw.
//
// Input: how many synthesizers (one byte, modulo 4, plus one); for each, a
// byte of flags (see UnitFlags) and its serial number (a length and that
// many bytes, the index of an earlier unit whose number it repeats, or a
// byte that picks a place);
// then the choice (a byte, see ChoiceKind, and a unit's index or a length
// and that many bytes). kelvane-cli runs for one input in CliShare, picked
// by a hash of all its bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "common/AppError.h"
#include "devicelink/DeviceDiscovery.h"
#include "devicelink/Requests.h"
#include "fuzz/InputPick.h"
#include "synthesizer/JobTarget.h"
#include "support/SimulatedClock.h"
#include "usbsim/UsbSim.h"
#include "fuzz/FuzzSupport.h"

namespace {



enum UnitFlags : std::uint8_t {
    OnSecondBus = 0x01,
    HasPort = 0x02,
    OtherProduct = 0x04,   // not the product the programs look for
    NoSerial = 0x08,       // no serial number string at all
    RepeatsSerial = 0x10,  // an earlier unit's serial number
    PlaceSerial = 0x20,    // a serial number that reads as a bus position or a port
};

enum ChoiceKind { FirstFound, SerialOfUnit, PositionOfUnit, PortOfUnit, AnyText, ChoiceKindCount };

constexpr std::size_t MaxSerial = 16;
constexpr std::uint32_t CliShare = 8;

// One synthesizer as plugged in, and what the host should read of it.
struct Unit {
    std::shared_ptr<usbsim::Synthesizer> device;
    std::string position;
    std::string port;
    std::string serial;  // as read: up to the first NUL byte; empty for none
    bool looked = true;  // carries the product the programs look for
};

// "001/003" or "1-3", a place where some unit may be.
std::string PlaceOf(std::uint8_t pick) {
    const std::string bus = std::to_string(1 + (pick >> 1) % 2);
    const std::string device = std::to_string(1 + (pick >> 2) % 4);
    return pick & 1 ? "00" + bus + "/00" + device : bus + "-" + device;
}

// The serial number's bytes as one UTF-16 unit each, high byte 0.
std::vector<std::uint8_t> SerialDescriptor(const std::string& bytes) {
    std::vector<std::uint8_t> descriptor = {static_cast<std::uint8_t>(2 + 2 * bytes.size()), 3};
    for (char c : bytes) descriptor.insert(descriptor.end(), {static_cast<std::uint8_t>(c), 0});
    return descriptor;
}

std::vector<Unit> PlugUnits(FuzzInput& in) {
    std::vector<Unit> units;
    const int count = 1 + in.next() % 4;
    int onBus[2] = {0, 0};
    for (int k = 0; k < count; ++k) {
        const std::uint8_t flags = in.next();
        const int bus = flags & OnSecondBus ? 2 : 1;
        Unit unit;
        unit.position = "00" + std::to_string(bus) + "/00" + std::to_string(++onBus[bus - 1]);
        if (flags & HasPort) unit.port = std::to_string(bus) + "-" + std::to_string(k + 1);
        unit.looked = !(flags & OtherProduct);
        std::string bytes;
        if (flags & RepeatsSerial && !units.empty())
            bytes = units[in.next() % units.size()].serial;
        else if (flags & PlaceSerial)
            bytes = PlaceOf(in.next());
        else
            bytes = in.text(MaxSerial);
        usbsim::SynthesizerOptions options;
        options.port = unit.port;
        if (!unit.looked) options.product = "VELKOR-I2C-X";
        if (flags & NoSerial) options.serial.clear();
        unit.device = usbsim::plugSynthesizer("00" + std::to_string(bus), options);
        if (!(flags & NoSerial)) {
            unit.device->setRawStringDescriptor(3, SerialDescriptor(bytes));
            unit.serial = bytes.substr(0, bytes.find('\0'));
        }
        units.push_back(unit);
    }
    return units;
}

std::string ChoiceOf(FuzzInput& in, const std::vector<Unit>& units) {
    const int kind = in.next() % ChoiceKindCount;
    if (kind == AnyText) return in.text(MaxSerial);
    const Unit& unit = units[in.next() % units.size()];
    switch (kind) {
    case SerialOfUnit:
        return unit.serial;
    case PositionOfUnit:
        return unit.position;
    case PortOfUnit:
        return unit.port;
    }
    return "";
}

bool Digits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return c >= '0' && c <= '9';
    });
}

// "001/004": digits, a slash, digits.
bool ReadsAsPosition(const std::string& choice) {
    const std::size_t slash = choice.find('/');
    return slash != std::string::npos && Digits(choice.substr(0, slash)) &&
           Digits(choice.substr(slash + 1));
}

// "2-1.3": digits, a dash, digits, then any number of a dot and digits.
bool ReadsAsPort(const std::string& choice) {
    const std::size_t dash = choice.find('-');
    if (dash == std::string::npos || !Digits(choice.substr(0, dash))) return false;
    std::size_t start = dash + 1;
    for (;;) {
        const std::size_t dot = choice.find('.', start);
        if (!Digits(choice.substr(start, dot - start))) return false;
        if (dot == std::string::npos) return true;
        start = dot + 1;
    }
}

// Whom the choice names among the units the programs look for, in bus order.
struct Named {
    std::vector<const Unit*> units;
    bool bySerial = false;
    // A serial number several carry names none of them.
    bool Refused() const { return bySerial && units.size() > 1; }
};

Named NamedBy(const std::string& choice, const std::vector<Unit>& units) {
    Named named;
    named.bySerial = !choice.empty() && !ReadsAsPosition(choice) && !ReadsAsPort(choice);
    for (int bus : {1, 2})
        for (const Unit& unit : units) {
            if (!unit.looked || unit.position[2] != '0' + bus) continue;
            const bool chosen = choice.empty()               ? true
                                : ReadsAsPosition(choice)    ? unit.position == choice
                                : ReadsAsPort(choice)        ? unit.port == choice
                                                             : unit.serial == choice;
            if (chosen) named.units.push_back(&unit);
        }
    // Only a serial number is looked for on every unit; the others take the first.
    if (!named.bySerial && named.units.size() > 1) named.units.resize(1);
    return named;
}

// Valid UTF-8 without C0 or C1 control characters.
bool Printable(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            if (byte < 0x20 || byte == 0x7F) return false;
            ++i;
            continue;
        }
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        if (byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) return false;
        i += length;
    }
    return true;
}

// A message of lines, each printable.
bool PrintableLines(const std::string& text) {
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        if (!Printable(text.substr(start, end - start))) return false;
    return Printable(text.substr(start));
}

std::string PositionOf(usb_dev_handle* handle) {
    const struct usb_device* device = usb_device(handle);
    return std::string(device->bus->dirname) + "/" + device->filename;
}

// The unit the device search opens for `choice`, "" for none; refused
// ones throw.
std::string Opened(const std::string& choice) {
    const OpenDevice device(DefaultProductName, choice);
    return device.found() ? PositionOf(device.handle()) : "";
}

void CheckSearch(const std::string& choice, const Named& named) {
    const bool refused = named.Refused();
    try {
        const std::string opened = Opened(choice);
        Check(!refused);
        Check(opened == (named.units.empty() ? "" : named.units.front()->position));
        if (opened.empty()) Check(PrintableLines(DeviceMissingMessage(DefaultProductName, choice)));
    } catch (const AppError& error) {
        Check(refused && Printable(error.what()));
        for (const Unit* unit : named.units)
            Check(std::string(error.what()).find(unit->position) != std::string::npos);
    }
}

void CheckListed(const std::vector<Unit>& units, const std::string& choice) {
    const std::vector<SynthesizerOnBus> listed = ListSynthesizersOnBus();
    Check(listed.size() == units.size());
    for (const SynthesizerOnBus& found : listed) {
        const auto unit = std::find_if(units.begin(), units.end(), [&](const Unit& u) {
            return u.position == found.Position();
        });
        Check(unit != units.end() && found.port == unit->port);
        Check(found.serial.text.value_or("") == unit->serial);
        Check(Printable(SerialNumberText(found.serial)) && Printable(SynthesizerName(found)));
    }
    if (!choice.empty()) Check(PrintableLines(ChosenDeviceNotFoundMessage(choice, listed)));
}

// A write job works on the unit the device search opens, and reaches it
// again by what it keeps.
void CheckJob(const std::string& choice, const Named& named) {
    SharedState state;
    state.device = choice;
    const bool refused = named.Refused();
    std::optional<JobTarget> job;
    try {
        job = FindJobTarget(state);
    } catch (const AppError& error) {
        Check(refused && Printable(error.what()));
        return;
    }
    Check(!refused);
    Check(job.has_value() == !named.units.empty());
    if (!job) return;
    Check(Printable(job->name));
    Check(Opened(job->reach) == named.units.front()->position);
}

// The user's folders and the settings file of kelvane-cli's runs: made
// once, removed when the run ends.
struct Sandbox {
    std::filesystem::path path;
    ~Sandbox() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

const std::filesystem::path& SettingsFile() {
    static const Sandbox sandbox = [] {
        char name[] = "/tmp/kelvane-serial-choice-fuzz-XXXXXX";
        if (!mkdtemp(name)) std::abort();
        for (const char* variable : {"XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "HOME"})
            ::setenv(variable, name, 1);
        std::ofstream(std::filesystem::path(name) / "Kelvane.ini").flush();
        return Sandbox{name};
    }();
    static const std::filesystem::path file = sandbox.path / "Kelvane.ini";
    return file;
}


// `kelvane-cli --device CHOICE freq` reads the registers of the unit the
// choice names and of no other; it fails where none is named, and where a
// place is also a serial number, which could mean either.
void CheckCli(const std::string& choice, const Named& named, const std::vector<Unit>& units) {
    std::vector<std::string> args = {"--settings", SettingsFile().string()};
    if (!choice.empty()) args.push_back("--device=" + choice);
    args.push_back("freq");
    SimulatedClock clock;
    CliHost host;
    host.clock = &clock;
    std::ostringstream out;
    std::ostringstream err;
    usbsim::clearTransfers();
    const int status = RunCli(args, out, err, host);

    const bool place = ReadsAsPosition(choice) || ReadsAsPort(choice);
    const bool placeIsSerial = place && std::any_of(units.begin(), units.end(), [&](const Unit& u) {
                                   return u.serial == choice;
                               });
    const bool one = !placeIsSerial && !named.units.empty() && !named.Refused();
    Check(status == (one ? ExitSuccess : ExitFailure));
    for (const usbsim::ControlTransfer& t : usbsim::transfers())
        if (t.request == Request::READ_REGISTERS)
            Check(one && t.device == named.units.front()->position);
    Check(PrintableLines(err.str().substr(0, err.str().size() - 1)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    usbsim::reset();
    usbsim::addBus("001");
    usbsim::addBus("002");
    const std::vector<Unit> units = PlugUnits(in);
    const std::string choice = ChoiceOf(in, units);
    const Named named = NamedBy(choice, units);
    CheckSearch(choice, named);
    CheckListed(units, choice);
    CheckJob(choice, named);
    if (Picked(data, size, CliShare)) CheckCli(choice, named, units);
    Check(usbsim::openHandleCount() == 0 && usbsim::violations().empty());
    usbsim::reset();
    return 0;
}
