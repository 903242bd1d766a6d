// Moravel: the USB test console for the synthesizer.
#include <QApplication>

#include "testconsole/TestConsole.h"
#include "testconsole/TestConsoleView.h"
#include "ui/qt/QtPlatform.h"

namespace {

constexpr const char* ProgramName = "Moravel";

}  // namespace

int main(int argc, char* argv[]) {
    const auto app = ui::qt::StartApplication(argc, argv, ProgramName, "moravel");

    ui::qt::QtPlatform platform;
    ui::Dispatcher dispatcher(platform, ProgramName);
    TestConsole console(dispatcher);
    dispatcher.run([&] { console.OnCreate(); });
    TestConsoleView view(console);
    console.window.show();
    return QApplication::exec();
}
