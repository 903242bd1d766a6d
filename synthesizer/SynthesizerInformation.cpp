#include "synthesizer/SynthesizerInformation.h"

#include <cmath>

#include "common/EscapedText.h"
#include "common/NumberText.h"
#include "si570/RegisterEngine.h"

namespace {

std::string Shown(const DeviceString& text) {
    if (text.text) return text.text->empty() ? "none" : EscapedText(*text.text);
    return text.error.empty() ? "none" : "unreadable (" + text.error + ")";
}

std::string SignedText(double value) {
    const double tenths = std::round(value * 10) / 10;
    return (tenths > 0 ? "+" : "") + FormatNumber(tenths == 0 ? 0 : tenths);
}

std::string FirmwareText(const FirmwareInfo& firmware) {
    switch (firmware.support) {
    case FirmwareSupport::Supported:
        return "rewritable from 0x" + HexText(firmware.flashStart, 4) + "; it reports no version";
    case FirmwareSupport::Unsupported: return "it cannot rewrite itself; it reports no version";
    case FirmwareSupport::Unanswered: return firmware.Refusal();
    case FirmwareSupport::DeviceAbsent: return "not answering";
    }
    return "";
}

}  // namespace

double SynthesizerInformation::CrystalOffsetPpm() const {
    return (crystalMHz / NominalCrystal - 1) * 1e6;
}

std::string SynthesizerInformation::Text() const {
    std::string text;
    if (unit) {
        text += "Synthesizer: " + Shown(unit->product) + ", serial number " + Shown(unit->serial) +
                "\n";
        text += "Port: " + (unit->port.empty() ? std::string("unknown") : unit->port) +
                " (bus/device " + unit->Position() + ")\n";
        text += "Firmware: " + FirmwareText(firmware) + "\n";
    } else {
        text += "Synthesizer: not attached\n";
    }
    // To the hertz: the calibration word holds it no finer.
    text += "Crystal: " + FormatNumber(std::round(crystalMHz * 1e6) / 1e6) + " MHz, " +
            (crystalFromSynthesizer ? "the synthesizer's own calibration" : "from the settings") +
            " (" + SignedText(CrystalOffsetPpm()) + " ppm from the nominal " +
            FormatNumber(NominalCrystal) + " MHz)";
    return text;
}

SynthesizerInformation ReadSynthesizerInformation(SharedState& state, Tuner& tuner) {
    SynthesizerInformation information;
    information.unit = FindSynthesizerOnBus(state.productName, state.device);
    if (information.unit) {
        information.firmware = AskFirmwareInfo(state);
        tuner.KnowCrystal();
    }
    information.crystalMHz = state.TuningCrystalMHz();
    information.crystalFromSynthesizer = state.synthesizerCrystalMHz.has_value();
    return information;
}
