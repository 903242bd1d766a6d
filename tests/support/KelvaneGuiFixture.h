#pragma once
// The controller's windows with their Qt views, on Qt's offscreen platform
// (one QApplication for the whole test program), and what a screen reader
// is told of a widget.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QWidget>

#include "controller/KelvaneViews.h"
#include "KelvaneFixture.h"

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
        QApplication::setApplicationName("Kelvane");
    }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[9] = "gui_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

// Each GUI test program includes this once.
[[maybe_unused]] inline auto* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

inline QString Spoken(QObject* widget, QAccessible::Text what = QAccessible::Name) {
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(widget);
    return spoken ? spoken->text(what) : QString();
}

inline QAccessibleActionInterface* Actions(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget)->actionInterface();
}

class KelvaneGuiFixture : public KelvaneFixture {
protected:
    void SetUp() override {
        KelvaneFixture::SetUp();
        CreateWindows();
        views = std::make_unique<KelvaneViews>(*windows);
    }
    void TearDown() override {
        views.reset();
        KelvaneFixture::TearDown();
    }

    // The widget of a control, by its name, in one window.
    template <class Widget>
    static Widget* FindIn(QWidget* window, const char* name) {
        auto* found = window->findChild<Widget*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    std::unique_ptr<KelvaneViews> views;
};
