#pragma once
// Qt's offscreen platform for a GUI test program (one QApplication for the
// whole program), and what a screen reader is told of a widget.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QWidget>
#include <memory>

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // A desktop's screen, on which every window opens at its own size,
        // unless the test run gives the offscreen platform screens of its own.
        if (!qEnvironmentVariable("QT_QPA_PLATFORM").contains(QLatin1String("configfile=")))
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" GUI_TEST_SCREEN);
        app_ = std::make_unique<QApplication>(argc_, argv_);
        QApplication::setApplicationName("gui_test");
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

// The application's font, grown by a factor while it lives.
class DesktopFont {
public:
    explicit DesktopFont(double factor) : normal_(QApplication::font()) {
        QFont grown = normal_;
        grown.setPointSizeF(normal_.pointSizeF() * factor);
        QApplication::setFont(grown);
    }
    ~DesktopFont() { QApplication::setFont(normal_); }

private:
    QFont normal_;
};

inline QString Spoken(QObject* widget, QAccessible::Text what = QAccessible::Name) {
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(widget);
    return spoken ? spoken->text(what) : QString();
}

inline QAccessibleActionInterface* Actions(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget)->actionInterface();
}


// Whether a listing in this font lines up in columns: the characters it
// shows (hex digits and the space between them) all advance by one width.
inline ::testing::AssertionResult ListingsLineUpIn(const QFont& font) {
    const QFontMetrics metrics(font);
    const QString shown = QStringLiteral("0123456789ABCDEF ");
    for (QChar c : shown)
        if (metrics.horizontalAdvance(c) != metrics.horizontalAdvance(shown.front()))
            return ::testing::AssertionFailure()
                   << font.family().toStdString() << ": '" << QString(c).toStdString() << "' advances "
                   << metrics.horizontalAdvance(c) << " px, '0' " << metrics.horizontalAdvance('0');
    return ::testing::AssertionSuccess();
}
