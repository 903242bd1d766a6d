// Kelvane: the synthesizer controller.
#include <QApplication>

#include "controller/KelvaneViews.h"
#include "controller/KelvaneWindows.h"
#include "controller/RemoteControl.h"
#include "controller/SettingsFile.h"
#include "devicelink/DeviceLock.h"
#include "ui/qt/QtPlatform.h"

namespace {

constexpr const char* ProgramName = "Kelvane";

}  // namespace

int main(int argc, char* argv[]) {
    const auto app = ui::qt::StartApplication(argc, argv, ProgramName, "kelvane");

    ui::qt::QtPlatform platform;
    ui::Dispatcher dispatcher(platform, ProgramName);
    SharedState state;
    // One program drives a synthesizer at a time; without a lock file
    // (no runtime folder) Kelvane goes on as before locks existed.
    const std::string identity = DeviceLockIdentity(state);
    const DeviceLock lock(identity, ProgramName);
    if (lock.State().outcome == LockOutcome::InUse) {
        platform.showError(ProgramName, DeviceLockMessage(identity, lock.State()) +
                                            "\nEnd it before starting Kelvane: one program at "
                                            "a time drives the synthesizer.");
        return 1;
    }
    const std::string settingsPath =
        SettingsPath(platform.programDirectory(), platform.userConfigDirectory());

    KelvaneWindows windows(dispatcher, state, settingsPath);
    KelvaneViews views(windows);
    RemoteControl remote(windows, state);
    windows.MainWindow().FormMain.show();
    return QApplication::exec();
}
