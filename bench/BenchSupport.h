#pragma once
// What the benchmarks share: a platform without dialogs, beeps or sleeps,
// so that only the host's own work is measured, and Qt's offscreen platform.
#include <QApplication>
#include <string>

#include "ui/Platform.h"

class NoPlatform : public ui::Platform {
public:
    void beep() override {}
    void sleepMs(int) override {}
    void repaintNow() override {}
    std::string programDirectory() override { return "."; }
    std::string userConfigDirectory() override { return "."; }
    std::string userDocumentsDirectory() override { return "."; }
    std::string today() override { return "20270101"; }
    std::string openFileName(const std::string&, const std::string&, const std::string&) override {
        return {};
    }
    std::string saveFileName(const std::string&, const std::string&, const std::string&) override {
        return {};
    }
    void showError(const std::string&, const std::string&) override {}
    void showInformation(const std::string&, const std::string&) override {}
    bool confirm(const std::string&, const std::string&, const std::string&,
                 const std::string&) override {
        return false;
    }
    long long nowMs() override { return 0; }
    std::string openManual() override { return {}; }
};

// One QApplication for the whole benchmark program, on the offscreen platform.
inline QApplication& OffscreenApplication() {
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}
