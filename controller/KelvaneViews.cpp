#include "controller/KelvaneViews.h"

KelvaneViews::KelvaneViews(KelvaneWindows& windows)
    : mainView(windows.MainWindow()), setupView(windows.SetUp()), aboutView(windows.About()),
      editorView(windows.Editor()),
      flasherView(windows.Flasher()) {}
