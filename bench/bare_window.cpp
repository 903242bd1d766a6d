// A bare Qt window of the main window's size: the yardstick of the start-up
// benchmark (bench/startup.sh).
#include <QApplication>
#include <QWidget>

#include "ui/qt/QtPlatform.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    ui::qt::QuitWhenShownIfAsked(app);
    QWidget window;
    window.resize(356, 202);
    window.show();
    return QApplication::exec();
}
