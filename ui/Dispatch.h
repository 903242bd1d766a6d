#pragma once
#include <functional>
#include <string>

#include "ui/Platform.h"

namespace ui {

// The one place where events end: an operator action or a timer tick runs
// through run(); an error thrown anywhere inside it (AppError or any other
// exception) ends that event and is shown in the error box, titled with the
// program name. Events raised inside another event (a program change of a
// field) run directly, so their errors end the outer event too.
class Dispatcher {
public:
    Dispatcher(Platform& platform, std::string programName);

    void run(const std::function<void()>& event);
    Platform& platform() { return platform_; }
    const std::string& programName() const { return programName_; }

private:
    void report(const std::string& message);

    Platform& platform_;
    std::string programName_;
    int depth_ = 0;
    // An error box is open: a timer's error meanwhile is not stacked on it.
    bool showingError_ = false;
};

}  // namespace ui
