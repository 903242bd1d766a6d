#pragma once
// The user's runtime folder ($XDG_RUNTIME_DIR), where the device locks are,
// in a folder of the test's own for as long as this lives, so that no test
// meets a lock of a program the user runs.
#include <filesystem>
#include <string>

#include "ScopedEnvironment.h"

class ScopedRuntimeDir : public ScopedEnvironment {
public:
    explicit ScopedRuntimeDir(const std::string& folder)
        : ScopedEnvironment("XDG_RUNTIME_DIR", Made(folder)) {}

private:
    static const std::string& Made(const std::string& folder) {
        std::filesystem::create_directories(folder);
        return folder;
    }
};
