#pragma once
// The one line that says what became of the synthesizer's last tuning and
// of its polls, made from the tuner's events: the main window's status bar
// shows it, and kelvane-cli serve prints it.
#include <optional>
#include <string>
#include <utility>

#include "common/Event.h"
#include "devicelink/SharedState.h"
#include "synthesizer/Tuner.h"

// Said when a poll finds the synthesizer the polls were looking for.
constexpr const char* FoundText = "Synthesizer found.";

// Where the windows' operator reads on when the synthesizer is not found.
constexpr const char* WindowsGuide = "the guide (Help \u2192 Manual)";

// What the polls look for while they find nothing: the synthesizer, with
// its USB ids, and the guide to read on in.
std::string LookingForText(const SharedState& state, const std::string& guide);

class StatusLine {
public:
    StatusLine(Tuner& tuner, const SharedState& state);
    ~StatusLine();
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    const std::string& Text() const { return text_; }
    // Online detection is off: nothing is looked for now.
    void DetectionOff();
    // A program without Help → Manual names the guide's file instead.
    void SetGuide(std::string guide) { guide_ = std::move(guide); }

    // After every change of the text.
    Event<> changed;

private:
    void Show(std::string text);
    void Tuned(const Tuning& tuning);
    void Polled(const OnlinePoll& poll);

    Tuner& tuner_;
    const SharedState& state_;
    int tunedListener_;
    int polledListener_;
    std::string text_;
    std::string guide_ = WindowsGuide;
    // The synthesizer choice the last poll missed; none when it was found.
    std::optional<std::string> missedChoice_;
    // The line says what the polls look for.
    bool saysMissing_ = false;
};
