// list: every synthesizer on the USB buses, with its strings.
#include "cli/CommandTable.h"
#include "common/EscapedText.h"
#include "common/NumberText.h"
#include "devicelink/DeviceDiscovery.h"

namespace {

std::string Shown(const DeviceString& string) {
    if (!string.error.empty()) return "(unreadable: " + string.error + ")";
    if (!string.text) return "(none)";
    return "\"" + EscapedText(*string.text) + "\"";
}

// In the form --device takes: "bus/device 001/004: ". A device's strings
// are shown escaped, so that none moves the cursor or fakes a line.
std::string Described(const SynthesizerOnBus& found) {
    const std::string where = "bus/device " + found.Position() + ": ";
    if (!found.openError.empty()) return where + "(cannot open: " + found.openError + ")";
    const std::string port = found.port.empty() ? "" : ", port " + EscapedText(found.port);
    return where + Shown(found.manufacturer) + " " + Shown(found.product) + ", " +
           SerialNumberText(found.serial) + port;
}

// The one the settings or --device choose, when they choose one, is marked:
// the others' commands drive it.
int ListSynthesizers(Invocation& run) {
    const RunSession settings(run, false);
    if (run.platform.Failed()) return ExitFailure;
    const SharedState& state = settings.state;
    const auto chosen =
        state.device.empty() ? std::nullopt : FindSynthesizerOnBus(state.productName, state.device);
    const std::vector<SynthesizerOnBus> found = ListSynthesizersOnBus();
    for (const SynthesizerOnBus& synthesizer : found) {
        const bool marked = chosen && chosen->Position() == synthesizer.Position();
        run.out << Described(synthesizer) << (marked ? " (chosen)" : "") << '\n';
    }
    if (!found.empty()) return ExitSuccess;
    run.platform.Fail("No USB device with vid=$" + HexText(DeviceVendorId, 1) + " and pid=$" +
                      HexText(DeviceProductId, 1) + " found.");
    return ExitFailure;
}

// Reads nothing from the command line; the buses are searched only when the returned function
// runs.
Work TakeListArguments(CommandLine&) { return {ListSynthesizers}; }

}  // namespace

const Command ListCommand = {
    .name = "list",
    .usage = "",
    .summary = "list the synthesizers on the USB buses",
    .details = "Lists every USB device with vendor id 16C0 and product id 05DC: its bus\n"
               "and device, its manufacturer and product strings, and its serial number\n"
               "(\"no serial number\" when it has none or does not give it), and the USB\n"
               "port it is plugged into where the system names it. The serial number, the\n"
               "port or BUS/DEVICE chooses it with --device; the one that --device or the\n"
               "settings file choose is marked (chosen).\n",
    .options = {},
    .take = TakeListArguments,
};
