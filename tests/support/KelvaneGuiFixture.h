#pragma once
// The controller's windows with their Qt views, on Qt's offscreen platform.
#include <QWidget>

#include "controller/KelvaneViews.h"
#include "KelvaneFixture.h"
#include "QtTestEnvironment.h"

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
