#pragma once
// An environment variable set for as long as this lives, then as it was.
#include <cstdlib>
#include <string>

class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        const char* before = std::getenv(name);
        hadOne_ = before != nullptr;
        if (hadOne_) before_ = before;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (hadOne_)
            ::setenv(name_, before_.c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    std::string before_;
    bool hadOne_ = false;
};
