#include "synthesizer/Session.h"

#include <utility>

#include "common/AppError.h"
#include "common/EscapedText.h"

namespace {

constexpr const char* UnreadFileKept = "The file is kept as it is: this run saves no settings over it.";

}  // namespace

Session::Session(SharedState& state, SessionOptions options)
    : options_(std::move(options)), state_(state) {
    if (options_.device) state_.device = *options_.device;
}

Session::~Session() = default;

const SettingsLoad& Session::LoadSettings() {
    load_ = {};
    // The file's synthesizer is read over, not this run's.
    if (options_.device) state_.device = fileDevice_;
    try {
        load_ = ::LoadSettings(options_.settingsPath, state_);
    } catch (const AppError& error) {
        // What could not be read may still be the operator's only copy of
        // a calibration: no save of this run replaces it.
        unread_ = true;
        UseRunDevice();
        throw AppError(std::string(error.what()) + ". " + UnreadFileKept);
    } catch (...) {
        UseRunDevice();
        throw;
    }
    unread_ = false;
    UseRunDevice();
    written_ = SettingsFileText();
    return load_;
}

void Session::UseRunDevice() {
    fileDevice_ = state_.device;
    if (options_.device) state_.device = *options_.device;
}

std::vector<std::string> Session::IgnoredSettingsTexts() const {
    std::vector<std::string> texts;
    for (const IgnoredSetting& ignored : load_.ignored)
        texts.push_back(IgnoredSettingText(options_.settingsPath, ignored));
    return texts;
}

namespace {

// The settings as the file keeps them: a bus position names whatever unit
// enumerates there next, so it is for one run, as this run's own
// synthesizer is, and the file keeps what it named.
SharedState AsSaved(const SharedState& state, const std::optional<std::string>& runDevice,
                    const std::string& fileDevice) {
    SharedState saved = state;
    const bool forThisRun =
        (runDevice && state.device == *runDevice) || ChoosesBusPosition(state.device);
    if (forThisRun) saved.device = fileDevice;
    return saved;
}

}  // namespace

std::string Session::SettingsFileText() const {
    return SettingsText(AsSaved(state_, options_.device, fileDevice_));
}

void Session::SaveSettingsFile() {
    if (unread_)
        throw AppError("Not saved: \"" + EscapedText(options_.settingsPath) +
                       "\" could not be read at start. " + UnreadFileKept);
    SaveSettings(options_.settingsPath, AsSaved(state_, options_.device, fileDevice_));
    written_ = SettingsFileText();
}

std::string Session::LockIdentity() const { return DeviceLockIdentity(state_); }

LockState Session::LookAtLock() const { return LookAtDeviceLock(LockIdentity()); }

const LockState& Session::HoldLock(const std::string& program) {
    lock_ = std::make_unique<DeviceLock>(LockIdentity(), program);
    return lock_->State();
}
