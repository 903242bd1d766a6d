#pragma once
// What every program that drives the synthesizer starts from, assembled in
// one place: the settings file, the synthesizer it chooses (this run's
// choice, else the file's Device=, else the first found), and the lock
// that keeps a second controller off that synthesizer. The device commands
// then work on the session's state.
#include <memory>
#include <optional>
#include <string>

#include "devicelink/DeviceLock.h"
#include "devicelink/SharedState.h"
#include "synthesizer/Settings.h"

struct SessionOptions {
    std::string settingsPath;
    // This run's synthesizer (a command line's --device), driven in place of
    // the file's; the file keeps its own unless another is chosen for it.
    std::optional<std::string> device = {};
};

// The state is the caller's, shared by reference with the windows and the
// jobs; it must outlive the session.
class Session {
public:
    Session(SharedState& state, SessionOptions options);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Reads the settings file into the state, then takes this run's
    // synthesizer. Throws AppError "Cannot read ..." when the file exists
    // but cannot be read; the settings are then as they were, this run's
    // synthesizer is taken all the same, and SaveSettingsFile refuses to
    // replace the file.
    const SettingsLoad& LoadSettings();
    // What the last load found: whether the file was there, and each value
    // it ignored.
    const SettingsLoad& SettingsFileLoad() const { return load_; }
    // The load's ignored values, a line each, as a person reads them.
    std::vector<std::string> IgnoredSettingsTexts() const;

    SharedState& State() { return state_; }
    const SharedState& State() const { return state_; }
    const std::string& SettingsPath() const { return options_.settingsPath; }

    // Writes the settings file. This run's synthesizer is not written into
    // it, unless another was chosen since, and neither is a bus position:
    // the file keeps the synthesizer it named. Throws AppError with the
    // system's reason.
    void SaveSettingsFile();
    // What SaveSettingsFile would write now.
    std::string SettingsFileText() const;
    // Whether that differs from what the file held as this session last
    // read or wrote it.
    bool SettingsChanged() const { return SettingsFileText() != written_; }

    // The name the chosen synthesizer's lock goes by.
    std::string LockIdentity() const;
    // Whether another program holds the chosen synthesizer, without taking it.
    LockState LookAtLock() const;
    // Takes the chosen synthesizer's lock for `program` until the session
    // ends; says whether it is held, by another or by nobody.
    const LockState& HoldLock(const std::string& program);

private:
    void UseRunDevice();

    SessionOptions options_;
    SharedState& state_;
    SettingsLoad load_;
    std::string fileDevice_;  // the file's synthesizer, while this run drives another
    std::string written_;     // what the file holds, as last read or written
    bool unread_ = false;     // the file is there, but the last load could not read it
    std::unique_ptr<DeviceLock> lock_;
};
