/*
 * Serves the programs' needs of the desktop through Qt: start-up, file dialogs, message boxes,
 * paths, time and the manual. StartApplication has to run before the dialogs and paths are used,
 * as they rely on the QApplication and its name. Paths cross as std::string through LocalPath, in
 * the file system's encoding, other texts as UTF-8. The file dialogs answer a cancel with an empty
 * string, while openManual answers success with one.
 */
#include "ui/qt/QtPlatform.h"

#include <QApplication>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QFile>
#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <clocale>

#include "common/GuidePath.h"

namespace ui::qt {
namespace {

std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

std::string RunFileDialog(QFileDialog::AcceptMode mode, const std::string& filter,
                          const std::string& defaultExt, const std::string& start) {
    QFileDialog dialog(QApplication::activeWindow());
    const QString startPath = QFile::decodeName(start.c_str());
    // A directory is only opened; any other path, even of a file not yet made, also preselects its
    // name. An empty start leaves the place to Qt.
    if (QFileInfo(startPath).isDir())
        dialog.setDirectory(startPath);
    else if (!startPath.isEmpty())
        dialog.selectFile(startPath);
    dialog.setAcceptMode(mode);
    // Saving must accept a name that does not exist yet, opening must not.
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    dialog.setNameFilters(NameFilters(filter));
    dialog.setDefaultSuffix(QString::fromStdString(defaultExt));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return LocalPath(dialog.selectedFiles().constFirst());
}

}  // namespace

QStringList NameFilters(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts).join(u' ');
        filters << parts[i] + " (" + patterns + ")";
    }
    return filters;
}

namespace {

void UsePointForNumbers() {
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());
}

}  // namespace

// argc is a reference because QApplication keeps it: argc and argv must live as long as the
// application returned.
std::unique_ptr<QApplication> StartApplication(int& argc, char** argv, const char* name,
                                               const char* desktopFile) {
    UsePointForNumbers();
    auto app = std::make_unique<QApplication>(argc, argv);
    // QApplication has just taken the user's locale for everything.
    UsePointForNumbers();
    // The name becomes part of the path that userConfigDirectory returns, so changing it changes
    // that directory.
    QApplication::setApplicationName(name);
    QApplication::setDesktopFileName(desktopFile);
    QuitWhenShownIfAsked(*app);
    return app;
}

namespace {

// Installed on the application, it sees the events of other objects too; isWindowType() makes the
// cast to QWindow valid, and isExposed() passes over the expose event a window gets when it is
// hidden.
class QuitAtFirstExpose : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Queued: the window is drawn as this event is handled. The loop
        // ends without closing the windows, so no close handler runs.
        if (event->type() == QEvent::Expose && watched->isWindowType() &&
            static_cast<QWindow*>(watched)->isExposed())
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] { QCoreApplication::exit(0); },
                Qt::QueuedConnection);
        // False lets the event go on to the window, which still has to draw.
        return false;
    }
};

}  // namespace

// The variable counts when set, even to nothing. The application is the filter's parent and
// deletes it.
void QuitWhenShownIfAsked(QApplication& app) {
    if (qEnvironmentVariableIsSet("KELVANE_QUIT_WHEN_SHOWN"))
        app.installEventFilter(new QuitAtFirstExpose(&app));
}

QtPlatform::QtPlatform() { clock_.start(); }

void QtPlatform::beep() { QApplication::beep(); }

// Blocks the calling thread, whose events wait meanwhile; ms must not be negative, as the cast
// makes it unsigned.
void QtPlatform::sleepMs(int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }

// Paints at once without taking other events, so no timer tick runs in the
// middle of the operation that asked for the repaint.
void QtPlatform::repaintNow() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible()) window->repaint();
}

std::string QtPlatform::programDirectory() {
    return LocalPath(QCoreApplication::applicationDirPath());
}

std::string QtPlatform::userConfigDirectory() {
    return LocalPath(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
}

std::string QtPlatform::userDocumentsDirectory() {
    return LocalPath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

std::string QtPlatform::today() {
    // Year first with fixed widths, so sorting these texts sorts them by day.
    return QDate::currentDate().toString(QStringLiteral("yyyyMMdd")).toStdString();
}

std::string QtPlatform::openFileName(const std::string& filter, const std::string& defaultExt,
                                     const std::string& start) {
    return RunFileDialog(QFileDialog::AcceptOpen, filter, defaultExt, start);
}

std::string QtPlatform::saveFileName(const std::string& filter, const std::string& defaultExt,
                                     const std::string& start) {
    return RunFileDialog(QFileDialog::AcceptSave, filter, defaultExt, start);
}

void QtPlatform::showError(const std::string& title, const std::string& message) {
    QMessageBox::critical(QApplication::activeWindow(), QString::fromStdString(title),
                          QString::fromStdString(message));
}

void QtPlatform::showInformation(const std::string& title, const std::string& message) {
    QMessageBox::information(QApplication::activeWindow(), QString::fromStdString(title),
                             QString::fromStdString(message));
}

QAbstractButton* MakeQuestionBox(QMessageBox& box, const std::string& title,
                                 const std::string& message, const std::string& accept,
                                 const std::string& reject) {
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QString::fromStdString(title));
    box.setText(QString::fromStdString(message));
    QPushButton* yes = box.addButton(QString::fromStdString(accept), QMessageBox::AcceptRole);
    QPushButton* no = box.addButton(QString::fromStdString(reject), QMessageBox::RejectRole);
    // Enter, by default, and Escape both answer no, so confirm is true only after the accept
    // button itself was chosen.
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    return yes;
}

bool QtPlatform::confirm(const std::string& title, const std::string& message,
                         const std::string& accept, const std::string& reject) {
    QMessageBox box(QApplication::activeWindow());
    const QAbstractButton* yes = MakeQuestionBox(box, title, message, accept, reject);
    box.exec();
    return box.clickedButton() == yes;
}

long long QtPlatform::nowMs() { return clock_.elapsed(); }

// Installed with the programs, or beside them in an unpacked archive.
std::string QtPlatform::openManual() {
    const QDir programs(QCoreApplication::applicationDirPath());
    const QString installed =
        QFile::decodeName(InstalledGuidePath(LocalPath(programs.path())).c_str());
    // Installed, beside the program, or, for one run from its build tree,
    // the sources' own.
    for (const QString& place :
         {installed, QStringLiteral("README.md"), QStringLiteral(KELVANE_SOURCE_DIR "/README.md")}) {
        const QString path = programs.absoluteFilePath(place);
        // The first file found decides: if the desktop cannot show it, the later places are not
        // tried. absoluteFilePath takes a relative place from the program's directory and leaves
        // an absolute one alone.
        if (!QFileInfo::exists(path)) continue;
        if (QDesktopServices::openUrl(QUrl::fromLocalFile(QDir::cleanPath(path)))) return {};
        return "No program of the desktop could show the manual " +
               LocalPath(QDir::cleanPath(path)) + ".";
    }
    return "The manual is not installed: README.md was found neither in " +
           LocalPath(QFileInfo(installed).path()) + " nor beside the program.";
}

}  // namespace ui::qt
