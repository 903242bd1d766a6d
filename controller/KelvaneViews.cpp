#include "controller/KelvaneViews.h"

KelvaneViews::KelvaneViews(KelvaneWindows& windows)
    : mainView(windows.mainWindow()), aboutView(windows.about()) {}
