#include "synthesizer/StatusLine.h"

#include <utility>

#include "common/EscapedText.h"
#include "common/NumberText.h"
#include "devicelink/DeviceDiscovery.h"

// How the choice names the synthesizer: " at port 2-1.3", ...; empty for the first found.
std::string ChosenAs(const std::string& choice) {
    if (choice.empty()) return {};
    if (ChoosesBusPosition(choice)) return " at bus/device " + choice;
    if (ChoosesPort(choice)) return " at port " + choice;
    return " with serial number \"" + choice + "\"";
}

std::string LookingForText(const SharedState& state, const std::string& guide) {
    const std::string wanted = EscapedText(state.productName + ChosenAs(state.device));
    const std::string ids = HexText(DeviceVendorId, 4) + ":" + HexText(DeviceProductId, 4);
    return "Looking for " + wanted + " (USB ID " + ids + "). See Troubleshooting in " + guide + ".";
}

StatusLine::StatusLine(Tuner& tuner, const SharedState& state)
    : tuner_(tuner),
      state_(state),
      tunedListener_(tuner.tuned.add([this](const Tuning& tuning) { Tuned(tuning); })),
      polledListener_(tuner.polled.add([this](const OnlinePoll& poll) { Polled(poll); })) {}

StatusLine::~StatusLine() {
    tuner_.tuned.remove(tunedListener_);
    tuner_.polled.remove(polledListener_);
}

void StatusLine::Show(std::string text) {
    saysMissing_ = false;
    if (text_ == text) return;
    text_ = std::move(text);
    changed();
}

void StatusLine::Tuned(const Tuning& tuning) {
    if (const std::string text = TuningText(tuning); !text.empty()) Show(text);
}

// The missing synthesizer is said once, when a poll first misses it (or
// another choice of it), so that a screen reader hears it once and a later
// message stays; once found, the line says so unless a send said its own.
void StatusLine::Polled(const OnlinePoll& poll) {
    if (poll.online) {
        missedChoice_.reset();
        if (saysMissing_) Show(FoundText);
        return;
    }
    if (missedChoice_ == state_.device) return;
    missedChoice_ = state_.device;
    Show(LookingForText(state_, guide_));
    saysMissing_ = true;
}

void StatusLine::DetectionOff() {
    missedChoice_.reset();
    if (saysMissing_) Show("");
}
