#pragma once
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <memory>
#include <QStringList>

#include "ui/Platform.h"

namespace ui::qt {

// The program's Qt application, named and tied to its desktop entry, with
// numbers written and read with a point whatever the user's locale.
std::unique_ptr<QApplication> StartApplication(int& argc, char** argv, const char* name,
                                               const char* desktopFile);

// For the start-up benchmark (bench/startup.sh): while the environment
// variable KELVANE_QUIT_WHEN_SHOWN is set, the event loop ends as soon as
// the first window has been drawn, closing no window (the main window's
// close saves nothing). StartApplication calls it.
void QuitWhenShownIfAsked(QApplication& app);

// "Description|*.ext|Other|*.a;*.b" as Qt's name filters:
// "Description (*.ext)", "Other (*.a *.b)".
QStringList NameFilters(const std::string& filter);

// Makes `box` the question that QtPlatform::confirm asks: a warning with the
// accept and reject buttons, reject the default and Escape's answer.
// Returns the accept button.
QAbstractButton* MakeQuestionBox(QMessageBox& box, const std::string& title,
                                 const std::string& message, const std::string& accept,
                                 const std::string& reject);

// The platform services with Qt. Needs a QApplication whose application
// name is set (it names the user's configuration directory).
class QtPlatform : public Platform {
public:
    QtPlatform();
    void beep() override;
    void sleepMs(int ms) override;
    void repaintNow() override;
    std::string programDirectory() override;
    std::string userConfigDirectory() override;
    std::string userDocumentsDirectory() override;
    std::string today() override;
    std::string openFileName(const std::string& filter, const std::string& defaultExt,
                             const std::string& start) override;
    std::string saveFileName(const std::string& filter, const std::string& defaultExt,
                             const std::string& start) override;
    void showError(const std::string& title, const std::string& message) override;
    void showInformation(const std::string& title, const std::string& message) override;
    bool confirm(const std::string& title, const std::string& message, const std::string& accept,
                 const std::string& reject) override;
    long long nowMs() override;
    std::string openManual() override;

private:
    QElapsedTimer clock_;
};

}  // namespace ui::qt
