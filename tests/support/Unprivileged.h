#pragma once
// Runs an action under an ordinary user's rights, so a permission check gives
// the same answer whether the tests run as root (as in CI) or not.
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "common/AppError.h"

// "nobody" and "nogroup".
constexpr uid_t UnprivilegedUser = 65534;
constexpr gid_t UnprivilegedGroup = 65534;

// Empty when `action` succeeds, else the text of its AppError.
inline std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
        return {};
    } catch (const AppError& error) {
        return error.what();
    }
}

// As ErrorOf. Root runs `action` in a forked child that first drops to an
// unprivileged user; the child reports through its exit status (0 success,
// 1 error, 2 it could not drop its rights, as in a container that maps no
// other user: then nothing, and the caller skips its test) and sends the
// error text through a pipe. Paths the action uses must be open to that user.
inline std::optional<std::string> ErrorAsUnprivilegedUser(const std::function<void()>& action) {
    if (::geteuid() != 0) return ErrorOf(action);
    int ends[2];
    if (::pipe(ends) != 0) {
        ADD_FAILURE() << "no pipe";
        return "no pipe";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        int status = 2;
        if (::setgroups(0, nullptr) == 0 && ::setgid(UnprivilegedGroup) == 0 &&
            ::setuid(UnprivilegedUser) == 0) {
            const std::string error = ErrorOf(action);
            status = error.empty() ? 0 : 1;
            for (std::size_t sent = 0; sent < error.size();) {
                const ssize_t n = ::write(ends[1], error.data() + sent, error.size() - sent);
                if (n <= 0) ::_exit(3);
                sent += static_cast<std::size_t>(n);
            }
        }
        ::_exit(status);  // no atexit handlers or buffers of the parent's run
    }
    ::close(ends[1]);
    std::string error;
    char buffer[256];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) error.append(buffer, n);
    ::close(ends[0]);
    int status = -1;
    if (child >= 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
        WEXITSTATUS(status) == 2)
        return std::nullopt;
    if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) > 1) {
        ADD_FAILURE() << "the unprivileged child did not report (status " << status << ")";
        return "no report";
    }
    return WEXITSTATUS(status) == 0 ? std::string() : error;
}
