#include "ui/Dispatch.h"

#include <exception>

namespace ui {

Dispatcher::Dispatcher(Platform& platform, std::string programName)
    : platform_(platform), programName_(std::move(programName)) {}

void Dispatcher::run(const std::function<void()>& event) {
    if (!event) return;
    if (depth_ > 0) {
        event();
        return;
    }
    ++depth_;
    try {
        event();
    } catch (const std::exception& error) {
        depth_ = 0;
        report(error.what());
        return;
    } catch (...) {
        depth_ = 0;
        report("Unknown error");
        return;
    }
    depth_ = 0;
}

void Dispatcher::report(const std::string& message) {
    // The box runs its own event loop, in which timers go on; their errors
    // must not stack boxes without bound.
    if (showingError_) return;
    showingError_ = true;
    try {
        platform_.showError(programName_, message);
    } catch (...) {
        showingError_ = false;
        throw;
    }
    showingError_ = false;
}

}  // namespace ui
