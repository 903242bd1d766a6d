// Moravel: the USB test console for the synthesizer.
#include <QApplication>
#include <QIcon>

#include "packaging/ProgramIcons.h"
#include "testconsole/TestConsole.h"
#include "testconsole/TestConsoleView.h"
#include "ui/WindowPlaces.h"
#include "ui/qt/QtPlatform.h"
#include "ui/qt/Widgets.h"

namespace {

// Builds the console's objects in dependency order, runs its creation handler through the
// dispatcher, then shows the form and enters Qt's event loop.
constexpr const char* ProgramName = "Moravel";

}  // namespace

int main(int argc, char* argv[]) {
    const auto app = ui::qt::StartApplication(argc, argv, ProgramName, "moravel");
    QApplication::setWindowIcon(QIcon(MoravelIconPath));

    ui::qt::QtPlatform platform;
    ui::Dispatcher dispatcher(platform, ProgramName);
    TestConsole console(dispatcher);
    dispatcher.run([&] { console.OnCreate(); });
    // The console opens where it was left; it has no settings file to go
    // beside.
    ui::WindowPlaces windowPlaces(platform.userConfigDirectory() + "/Moravel-windows.txt");
    ui::qt::UseWindowPlaces(&windowPlaces);
    TestConsoleView view(console);
    console.window.show();
    return QApplication::exec();
}
