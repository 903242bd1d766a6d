#pragma once
// The user's data folder ($XDG_DATA_HOME) in a folder of the test's own for
// as long as this lives, so that backups the programs keep go there.
#include <cstdlib>
#include <string>

class ScopedDataHome {
public:
    explicit ScopedDataHome(const std::string& folder) {
        if (const char* before = std::getenv("XDG_DATA_HOME")) before_ = before;
        hadOne_ = std::getenv("XDG_DATA_HOME") != nullptr;
        ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
    }
    ~ScopedDataHome() {
        if (hadOne_)
            ::setenv("XDG_DATA_HOME", before_.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    ScopedDataHome(const ScopedDataHome&) = delete;
    ScopedDataHome& operator=(const ScopedDataHome&) = delete;

private:
    std::string before_;
    bool hadOne_ = false;
};
