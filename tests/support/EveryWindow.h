#pragma once
// Every window of Kelvane, as the operator opens it, for the tests that walk
// them all; and how such a test names a widget in its messages.
#include <QAction>
#include <QString>
#include <QWidget>

#include "controller/KelvaneViews.h"

struct KelvaneWindow {
    const char* window;
    const char* item;  // the main window's menu item that opens it; null: open from the start
    QWidget* (*view)(KelvaneViews&);  // a window's view exists once the window opened
};

inline const KelvaneWindow kelvaneWindows[] = {
    {"main window", nullptr, [](KelvaneViews& v) { return v.mainView().window(); }},
    {"About box", "aboutItem", [](KelvaneViews& v) { return v.viewOf<AboutBox>()->window(); }},
    {"setup dialog", "generalSetupItem", [](KelvaneViews& v) { return v.viewOf<SetupDialog>()->window(); }},
    {"EEPROM editor", "eepromEditorItem", [](KelvaneViews& v) { return v.viewOf<EepromEditor>()->window(); }},
    {"self-flasher", "flasherItem", [](KelvaneViews& v) { return v.viewOf<SelfFlasher>()->window(); }},
    {"memories window", "memoriesItem", [](KelvaneViews& v) { return v.viewOf<MemoryList>()->window(); }},
};

// Opens the window as the operator does, from the main window's menu, and
// returns it.
inline QWidget* OpenWindow(const KelvaneWindow& w, KelvaneViews& views) {
    if (w.item) views.mainView().window()->findChild<QAction*>(w.item)->trigger();
    return w.view(views);
}

inline QString NameOf(const QWidget* widget) {
    if (!widget) return {};
    return widget->objectName().isEmpty()
               ? QStringLiteral("<unnamed %1>").arg(widget->metaObject()->className())
               : widget->objectName();
}
