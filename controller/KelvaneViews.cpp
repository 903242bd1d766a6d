#include "controller/KelvaneViews.h"

KelvaneViews::KelvaneViews(KelvaneWindows& windows)
    : mainView(windows.MainWindow()), aboutView(windows.About()) {}
