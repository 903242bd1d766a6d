// The window programs' icons load from their compiled-in resources, so the
// windows carry them from the build tree as installed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QWidget>

#include "packaging/ProgramIcons.h"
#include "support/QtTestEnvironment.h"

namespace {

// The drawings' frame colour, on a 64-unit canvas.
constexpr QRgb FrameColour = 0xff1f2d4d;
constexpr int CanvasSize = 64;

TEST(ProgramIcons, EachProgramsIconIsItsDrawingAndMarksItsWindows) {
    for (const char* path : {KelvaneIconPath, MoravelIconPath}) {
        SCOPED_TRACE(path);
        const QIcon icon(path);
        ASSERT_FALSE(icon.isNull()) << "the resource is missing or unreadable";
        const QImage image =
            icon.pixmap(CanvasSize, CanvasSize).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), QSize(CanvasSize, CanvasSize));
        EXPECT_EQ(image.pixel(32, 52), FrameColour) << "inside the frame, below the drawing";
        EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0) << "outside the rounded frame";

        // What main() does: every window then takes the program's icon.
        QApplication::setWindowIcon(icon);
        const QWidget window;
        EXPECT_EQ(window.windowIcon().cacheKey(), icon.cacheKey());
    }
}

}  // namespace
