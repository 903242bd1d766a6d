#pragma once
#include <functional>
#include <utility>
#include <vector>

// An event of a control, a window or a job: every listener added runs, in
// the order added. The window logic adds its handler, a view adds its own
// listener, and another window may listen too, without one replacing the
// other.
template <class... Args>
class Event {
public:
    using Listener = std::function<void(Args...)>;

    // Returns an id for remove().
    int add(Listener listener) {
        listeners_.emplace_back(++lastId_, std::move(listener));
        return lastId_;
    }

    void remove(int id) {
        for (auto& [listenerId, listener] : listeners_)
            if (listenerId == id) listener = nullptr;
    }

    explicit operator bool() const {
        for (const auto& entry : listeners_)
            if (entry.second) return true;
        return false;
    }

    // A listener may add or remove listeners meanwhile; one added runs from
    // the next time on.
    void operator()(Args... args) {
        const std::size_t count = listeners_.size();
        for (std::size_t i = 0; i < count; ++i) {
            // A copy: the list may grow (and move) while the listener runs.
            const Listener listener = listeners_[i].second;
            if (listener) listener(args...);
        }
    }

private:
    std::vector<std::pair<int, Listener>> listeners_;
    int lastId_ = 0;
};
