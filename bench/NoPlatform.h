#pragma once
// The platform for benchmarks: no dialogs, no beeps, and sleeps taken out,
// so that only the host's own work is measured.
#include <string>

#include "ui/Platform.h"

class NoPlatform : public ui::Platform {
public:
    void beep() override {}
    void sleepMs(int) override {}
    void repaintNow() override {}
    std::string programDirectory() override { return "."; }
    std::string userConfigDirectory() override { return "."; }
    std::string openFileName(const std::string&, const std::string&) override { return {}; }
    std::string saveFileName(const std::string&, const std::string&) override { return {}; }
    void showError(const std::string&, const std::string&) override {}
    long long monotonicMs() override { return 0; }
};
