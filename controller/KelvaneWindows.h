#pragma once
// The controller's windows: the main window and those of the window table,
// created in their order of creation and linked to one another here, the one
// place the program and the tests get them.
#include <memory>
#include <tuple>

#include "controller/MainWindow.h"
#include "controller/WindowTable.h"
#include "synthesizer/Session.h"
#include "synthesizer/Synthesizer.h"
#include "ui/Dispatch.h"

class KelvaneWindows {
public:
    // Creates each window on the session, whose settings are loaded, and
    // runs its creation handler before the next one exists (an error there
    // is shown, and creation goes on), then gives the main window a menu
    // item for each.
    KelvaneWindows(ui::Dispatcher& dispatcher, Session& session);
    ~KelvaneWindows();

    // The jobs the windows show.
    Synthesizer& Synth() { return *synthesizer_; }
    MainWindow& Main() { return *main_; }
    // The window whose logic is `Logic`, as its row made it.
    template <class Logic>
    Logic& Of() {
        return *std::get<std::unique_ptr<Logic>>(windows_);
    }
    // Calls `visit(row, logic)` for each row of the window table, in order.
    template <class Visit>
    void ForEachRow(Visit visit) {
        std::apply(
            [&](const auto&... rows) {
                (visit(rows, *std::get<std::unique_ptr<
                                 typename std::decay_t<decltype(rows)>::LogicType>>(windows_)),
                 ...);
            },
            WindowRows);
    }

private:
    std::unique_ptr<Synthesizer> synthesizer_;
    std::unique_ptr<MainWindow> main_;
    WindowLogics windows_;
};
