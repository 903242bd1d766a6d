// Kelvane: the synthesizer controller.
#include <QApplication>
#include <QIcon>
#include <iostream>
#include <optional>

#include "controller/KelvaneArguments.h"
#include "controller/KelvaneViews.h"
#include "controller/KelvaneWindows.h"
#include "controller/RemoteControl.h"
#include "packaging/ProgramIcons.h"
#include "synthesizer/Session.h"
#include "ui/WindowPlaces.h"
#include "ui/qt/TidyEnd.h"
#include "ui/qt/QtPlatform.h"
#include "ui/qt/Widgets.h"

namespace {

constexpr const char* ProgramName = "Kelvane";

KelvaneArguments ReadArguments(int argc, char* argv[]) {
    return ReadKelvaneArguments({argv + 1, argv + argc});
}

// Prints what the arguments ask for instead of a run, and gives the exit
// status; none for a run.
std::optional<int> AnswerInstead(const KelvaneArguments& arguments) {
    switch (arguments.outcome) {
    case ArgumentsOutcome::Run:
        return std::nullopt;
    case ArgumentsOutcome::Help:
    case ArgumentsOutcome::Version:
        std::cout << arguments.text;
        return 0;
    case ArgumentsOutcome::Wrong:
        std::cerr << arguments.text;
        return ExitUsageError;
    }
    return std::nullopt;
}

// Why Kelvane does not start, with what to do about it.
std::string RefusalText(const Session& session, const LockState& lock) {
    const std::string said = DeviceLockMessage(session.LockIdentity(), lock);
    if (lock.outcome == LockOutcome::InUse)
        return said + "\nEnd it before starting Kelvane: one program at a time drives the "
                      "synthesizer.";
    return said + "\nKelvane does not drive the synthesizer without its lock: remove what "
                  "stands there first.";
}

}  // namespace

int main(int argc, char* argv[]) {
    // Help and version need no display. An argument not known here may be
    // one of Qt's own (-platform), which the application takes.
    const KelvaneArguments beforeQt = ReadArguments(argc, argv);
    if (beforeQt.outcome != ArgumentsOutcome::Wrong)
        if (const auto status = AnswerInstead(beforeQt)) return *status;
    const auto app = ui::qt::StartApplication(argc, argv, ProgramName, "kelvane");
    QApplication::setWindowIcon(QIcon(KelvaneIconPath));
    const KelvaneArguments arguments = ReadArguments(argc, argv);
    if (const auto status = AnswerInstead(arguments)) return *status;

    ui::qt::QtPlatform platform;
    ui::Dispatcher dispatcher(platform, ProgramName);
    const std::string settingsPath = arguments.settingsPath.value_or(
        SettingsPath(platform.programDirectory(), platform.userConfigDirectory()));
    SharedState state;
    Session session(state, {settingsPath, arguments.device});
    // A file that cannot be read is said; Kelvane goes on from the defaults.
    dispatcher.run([&] { session.LoadSettings(); });
    // One program drives a synthesizer at a time; without a lock folder
    // Kelvane goes on as before locks existed (DeviceLock.h).
    if (const LockState& lock = session.HoldLock(ProgramName); DeviceLockRefuses(lock)) {
        platform.showError(ProgramName, RefusalText(session, lock));
        return 1;
    }

    KelvaneWindows windows(dispatcher, session);
    const WriteJournal& journal = windows.Synth().journal;
    const ui::qt::TidyEnd tidyEnd(
        ProgramName, [&journal] { return journal.LastEndText(); },
        [&windows] {
            ui::qt::RememberOpenWindows();
            windows.Main().OnEndWithoutClose();
        });
    // Each window opens where it was left with this settings file.
    ui::WindowPlaces windowPlaces(ui::WindowPlacesPath(settingsPath));
    ui::qt::UseWindowPlaces(&windowPlaces);
    KelvaneViews views(windows);
    RemoteControl remote(windows);
    windows.Main().window.show();
    return QApplication::exec();
}
