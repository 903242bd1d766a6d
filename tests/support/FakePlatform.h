#pragma once
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "ui/Platform.h"
#include "usbsim/UsbSim.h"

// The platform as tests see it: sleeps advance the emulator's simulated
// clock, the one clock of a test; dialogs and questions answer from a queue
// (empty: cancelled, rejected); error boxes and questions are recorded.
class FakePlatform : public ui::Platform {
public:
    void beep() override { ++beeps; }
    void sleepMs(int ms) override {
        sleeps.push_back(ms);
        usbsim::advanceMs(ms);
    }
    void repaintNow() override {
        ++repaints;
        if (whileRepainting) whileRepainting();
    }
    std::string programDirectory() override { return programDir; }
    std::string userConfigDirectory() override { return configDir; }
    std::string userDocumentsDirectory() override { return documentsDir; }
    std::string today() override { return date; }
    std::string openFileName(const std::string& filter, const std::string&,
                             const std::string& start) override {
        return Answer(openAnswers, filter, start);
    }
    std::string saveFileName(const std::string& filter, const std::string&,
                             const std::string& start) override {
        return Answer(saveAnswers, filter, start);
    }
    void showError(const std::string& title, const std::string& message) override {
        errorTitles.push_back(title);
        errors.push_back(message);
        // What runs while the modal box is open (timer ticks, for example).
        if (whileErrorShown) whileErrorShown();
    }
    void showInformation(const std::string&, const std::string& message) override {
        informations.push_back(message);
    }
    bool confirm(const std::string& title, const std::string& message, const std::string& accept,
                 const std::string& reject) override {
        questions.push_back({title, message, accept, reject});
        if (confirmAnswers.empty()) return false;
        const bool answer = confirmAnswers.front();
        confirmAnswers.pop_front();
        return answer;
    }
    long long nowMs() override { return usbsim::nowMs(); }
    std::string openManual() override {
        ++manualOpenings;
        return manualFailure;
    }

    struct Question {
        std::string title;
        std::string message;
        std::string accept;
        std::string reject;
    };

    int beeps = 0;
    int repaints = 0;
    std::vector<int> sleeps;
    std::string programDir = ".";
    std::string configDir = ".";
    std::deque<std::string> openAnswers;
    std::deque<std::string> saveAnswers;
    std::vector<std::string> dialogFilters;
    // Where each dialog was asked to start.
    std::vector<std::string> dialogStarts;
    std::string documentsDir = ".";
    std::string date = "20270105";
    std::vector<std::string> errors;
    std::vector<std::string> errorTitles;
    std::vector<std::string> informations;
    std::vector<Question> questions;
    // true: the accept answer.
    std::deque<bool> confirmAnswers;
    std::function<void()> whileErrorShown;
    std::function<void()> whileRepainting;
    int manualOpenings = 0;
    // Why the manual cannot show; empty: it shows.
    std::string manualFailure;

private:
    std::string Answer(std::deque<std::string>& answers, const std::string& filter,
                       const std::string& start) {
        dialogFilters.push_back(filter);
        dialogStarts.push_back(start);
        if (answers.empty()) return {};
        std::string name = answers.front();
        answers.pop_front();
        return name;
    }
};
