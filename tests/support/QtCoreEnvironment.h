#pragma once
// One QCoreApplication for a whole test program that needs Qt's event loop
// and network but no widgets.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>

class QtCoreEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QCoreApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[10] = "core_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
};

// Each such test program includes this once.
[[maybe_unused]] inline auto* const qtCoreEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtCoreEnvironment);
