#pragma once
// The user's runtime folder ($XDG_RUNTIME_DIR), where the device locks are,
// in a folder of the test's own for as long as this lives, so that no test
// meets a lock of a program the user runs.
#include <cstdlib>
#include <filesystem>
#include <string>

class ScopedRuntimeDir {
public:
    explicit ScopedRuntimeDir(const std::string& folder) {
        hadOne_ = std::getenv("XDG_RUNTIME_DIR") != nullptr;
        if (hadOne_) before_ = std::getenv("XDG_RUNTIME_DIR");
        std::filesystem::create_directories(folder);
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    }
    ~ScopedRuntimeDir() {
        if (hadOne_)
            ::setenv("XDG_RUNTIME_DIR", before_.c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    ScopedRuntimeDir(const ScopedRuntimeDir&) = delete;
    ScopedRuntimeDir& operator=(const ScopedRuntimeDir&) = delete;

private:
    std::string before_;
    bool hadOne_ = false;
};
