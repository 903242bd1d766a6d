// Kelvane: the synthesizer controller.
#include <QApplication>

#include "controller/KelvaneViews.h"
#include "controller/KelvaneWindows.h"
#include "controller/RemoteControl.h"
#include "controller/SettingsFile.h"
#include "ui/qt/QtPlatform.h"

namespace {

constexpr const char* ProgramName = "Kelvane";

}  // namespace

int main(int argc, char* argv[]) {
    const auto app = ui::qt::StartApplication(argc, argv, ProgramName, "kelvane");

    ui::qt::QtPlatform platform;
    ui::Dispatcher dispatcher(platform, ProgramName);
    SharedState state;
    const std::string settingsPath =
        SettingsPath(platform.programDirectory(), platform.userConfigDirectory());

    KelvaneWindows windows(dispatcher, state, settingsPath);
    KelvaneViews views(windows);
    RemoteControl remote(windows, state);
    windows.MainWindow().FormMain.show();
    return QApplication::exec();
}
