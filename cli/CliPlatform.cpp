#include "cli/CliPlatform.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <chrono>
#include <filesystem>
#include <thread>

void RealClock::sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

long long RealClock::nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The tool is installed beside the controller, so its own directory stands
// for the controller's when the settings file is looked for.
std::string CliPlatform::programDirectory() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : program.parent_path().string();
}

std::string CliPlatform::userConfigDirectory() {
    QCoreApplication::setApplicationName("Kelvane");
    const QString directory = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    return QFile::encodeName(directory).toStdString();
}

void CliPlatform::Fail(const std::string& message) {
    failed_ = true;
    Warn(message);
}

void CliPlatform::Warn(const std::string& message) { err_ << CliName << ": " << message << '\n'; }
