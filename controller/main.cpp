// Kelvane: the synthesizer controller.
#include <QApplication>
#include <QLocale>
#include <clocale>

#include "controller/UAboutView.h"
#include "controller/UKelvaneView.h"
#include "controller/SettingsFile.h"
#include "controller/UAbout.h"
#include "controller/UKelvane.h"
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

    // Windows in their order of creation; an error in one is shown and the
    // next is created all the same.
    TFormMain formMain(dispatcher, state, settingsPath);
    dispatcher.run([&] { formMain.FormCreate(); });
    TFAbout about(dispatcher);
    dispatcher.run([&] { about.FormCreate(); });

    TFormMainView mainView(formMain);
    TFAboutView aboutView(about);
    formMain.setOtherWindows({.setup = nullptr, .about = &about.FAbout,
                              .eepromEditor = nullptr, .flasher = nullptr});
    formMain.FormMain.show();
    return QApplication::exec();
}
