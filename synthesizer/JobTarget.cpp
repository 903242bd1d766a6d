#include "synthesizer/JobTarget.h"

#include <vector>

#include "common/AppError.h"
#include "devicelink/DeviceDiscovery.h"

std::optional<JobTarget> FindJobTarget(const SharedState& state) {
    const std::vector<SynthesizerOnBus> attached = ListSynthesizersOnBus();
    // Refused as opening it would refuse it: no job starts on the wrong one.
    if (const auto shared = SharedSerialText(attached, state.productName, state.device))
        throw AppError(*shared);
    const auto found = FindSynthesizerIn(attached, state.productName, state.device);
    if (!found) return std::nullopt;
    JobTarget job;
    job.name = SynthesizerName(*found);
    job.target.identity = SynthesizerIdentity(*found);
    if (const auto following = FollowingChoice(*found, attached)) {
        job.target.choice = *following;
        job.reach = *following;
        job.followsResets = true;
    } else {
        job.reach = found->Position();
        // Alone on the bus, it is the first found after its reset too.
        job.followsResets = attached.size() == 1;
        if (job.followsResets) job.reach.clear();
    }
    return job;
}

std::string CannotFollowText(const JobTarget& job) {
    return "The synthesizer " + job.name +
           " could not be told apart from others after its reset (no serial number of its own, "
           "no known USB port), so nothing was changed. Plug it in alone and try again.";
}

TargetReached::TargetReached(SharedState& state, const JobTarget& job)
    : state_(state), choice_(state.device) {
    state_.device = job.reach;
}

TargetReached::~TargetReached() { state_.device = choice_; }
