// The yardstick of the start-up benchmark (bench/startup.sh): a bare Qt
// window of the main window's size with what every such window has, a menu
// bar, a line edit, a button and a status bar with text, all drawn.
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QWidget>

#include "ui/qt/QtPlatform.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    ui::qt::QuitWhenShownIfAsked(app);
    QMainWindow window;
    window.menuBar()->addMenu("&File")->addAction("&Quit", &app, &QApplication::quit);
    auto* central = new QWidget;
    auto* row = new QHBoxLayout(central);
    row->addWidget(new QLineEdit("7050000"));
    row->addWidget(new QPushButton("Set"));
    window.setCentralWidget(central);
    window.statusBar()->showMessage("Ready");
    window.resize(424, 262);
    window.show();
    return QApplication::exec();
}
