#pragma once
// A stop signal (SIGINT, SIGTERM, SIGHUP) that came while a write to the
// synthesizer ran was held until the write ended; it ends a window program
// as soon as the write gives its event loop control back, after saying on
// standard error how the write went.
#include <functional>
#include <optional>
#include <string>

#include <QSocketNotifier>

namespace ui::qt {

class HeldStopEnd {
public:
    // `lastEnd` says how the write went; `program` starts the line.
    HeldStopEnd(std::string program, std::function<std::string()> lastEnd);
    ~HeldStopEnd();
    HeldStopEnd(const HeldStopEnd&) = delete;
    HeldStopEnd& operator=(const HeldStopEnd&) = delete;

private:
    void End();

    std::string program_;
    std::function<std::string()> lastEnd_;
    int fds_[2] = {-1, -1};
    std::optional<QSocketNotifier> notifier_;
};

}  // namespace ui::qt
