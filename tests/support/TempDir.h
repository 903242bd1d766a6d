/*
 * Gives the running test a scratch directory named after the process and the test, and moves whole
 * files in and out as strings. The directory lives exactly as long as its object.
 */
#pragma once
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

// A fresh directory for the running test, removed when it ends.
class TempDir {
public:
    TempDir() {
        // Null outside a running test, so build this inside a test or as a fixture member.
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = "kelvane-" + std::to_string(::getpid()) + "-" +
                           test->test_suite_name() + "-" + test->name();
        // Parameterised tests have "/" in their names; keep to one directory.
        std::replace(name.begin(), name.end(), '/', '-');
        path_ = std::filesystem::temp_directory_path() / name;
        // Clears what an earlier process with the same id and test name may have left.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        // The overload with an error code does not throw for a failed removal, which in a
        // destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

inline void WriteWholeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}
