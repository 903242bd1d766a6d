#pragma once
// Jobs run at once, each in a child process of its own, as two programs
// would run side by side.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

// Starts every job, then waits for them all; each says whether it did
// what it should.
inline void RunInParallel(const std::vector<std::function<bool()>>& jobs) {
    std::vector<pid_t> children;
    for (const auto& job : jobs) {
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) ::_exit(job() ? 0 : 1);
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}
