// Kelvane: the synthesizer controller.
#include <QApplication>
#include <QLocale>
#include <clocale>

#include "controller/KelvaneViews.h"
#include "controller/KelvaneWindows.h"
#include "controller/SettingsFile.h"
#include "ui/qt/QtPlatform.h"

namespace {

constexpr const char* ProgramName = "Kelvane";

// Numbers are written and read with a point, whatever the user's locale.
void UsePointForNumbers() {
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());
}

}  // namespace

int main(int argc, char* argv[]) {
    UsePointForNumbers();
    QApplication app(argc, argv);
    // QApplication has just taken the user's locale for everything.
    UsePointForNumbers();
    QApplication::setApplicationName(ProgramName);
    QApplication::setDesktopFileName("kelvane");

    ui::qt::QtPlatform platform;
    ui::Dispatcher dispatcher(platform, ProgramName);
    SharedState state;
    const std::string settingsPath =
        SettingsPath(platform.programDirectory(), platform.userConfigDirectory());

    KelvaneWindows windows(dispatcher, state, settingsPath);
    KelvaneViews views(windows);
    windows.MainWindow().FormMain.show();
    return QApplication::exec();
}
