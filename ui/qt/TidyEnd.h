#pragma once
// Whatever ends a window program besides its own close, it ends tidily: a
// stop signal (SIGINT, SIGTERM, SIGHUP) as soon as the event loop has
// control (one that came while a write to the synthesizer ran waited for
// the write to end, and the program says how it went), and the loss of the
// display, on which the toolkit exits. `beforeEnd` runs first: the
// transmitter back to receive, the settings saved.
#include <functional>
#include <optional>
#include <string>

#include <QSocketNotifier>

namespace ui::qt {

class TidyEnd {
public:
    // `lastWrite` says how the last write went; `program` starts the line.
    TidyEnd(std::string program, std::function<std::string()> lastWrite,
            std::function<void()> beforeEnd);
    ~TidyEnd();
    TidyEnd(const TidyEnd&) = delete;
    TidyEnd& operator=(const TidyEnd&) = delete;

private:
    void End();
    static void AtExit();

    std::string program_;
    std::function<std::string()> lastWrite_;
    std::function<void()> beforeEnd_;
    int fds_[2] = {-1, -1};
    std::optional<QSocketNotifier> notifier_;
};

}  // namespace ui::qt
