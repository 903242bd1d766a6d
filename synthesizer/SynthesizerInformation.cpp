/*
 * Gathers what can be told of the chosen synthesizer into one record and words it for people. The
 * bus is searched first, and the firmware and the calibration are asked for only when that finds
 * the unit. The crystal fields are filled either way, so the text ends with a crystal line even
 * for a missing synthesizer.
 */
#include "synthesizer/SynthesizerInformation.h"

#include "common/EscapedText.h"
#include "common/NumberText.h"
#include "si570/RegisterEngine.h"
#include "synthesizer/Calibration.h"

namespace {

// A string that is absent without an error reads "none", just as an empty one does.
std::string Shown(const DeviceString& text) {
    if (text.text) return text.text->empty() ? "none" : EscapedText(*text.text);
    return text.error.empty() ? "none" : "unreadable (" + text.error + ")";
}

}  // namespace

double SynthesizerInformation::CrystalOffsetPpm() const { return ::CrystalOffsetPpm(crystalMHz); }

std::string SynthesizerInformation::Text() const {
    std::string text;
    if (unit) {
        text += "Synthesizer: " + Shown(unit->product) + ", serial number " + Shown(unit->serial) +
                "\n";
        text += "Port: " + (unit->port.empty() ? std::string("unknown") : unit->port) +
                " (bus/device " + unit->Position() + ")\n";
        text += "Firmware: " + firmware.Description() + "\n";
    } else {
        text += "Synthesizer: not attached\n";
    }
    text += "Crystal: " + CrystalMHzText(crystalMHz) + ", " +
            (crystalFromSynthesizer ? "the synthesizer's own calibration" : "from the settings") +
            " (" + PpmText(CrystalOffsetPpm()) + " from the nominal " +
            FormatNumber(NominalCrystal) + " MHz)";
    return text;
}

SynthesizerInformation ReadSynthesizerInformation(SharedState& state, Tuner& tuner) {
    SynthesizerInformation information;
    information.unit = FindSynthesizerOnBus(state.productName, state.device);
    if (information.unit) {
        information.firmware = AskFirmwareInfo(state);
        // Must come before the two crystal fields are taken below, since it may store the unit's
        // own calibration in the state.
        tuner.KnowCrystal();
    }
    information.crystalMHz = state.TuningCrystalMHz();
    information.crystalFromSynthesizer = state.synthesizerCrystalMHz.has_value();
    return information;
}
