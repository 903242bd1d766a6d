#pragma once
// The Qt views of the controller's windows, one for each, bound to the
// windows' logic. The windows must outlive the views.
#include "controller/KelvaneWindows.h"
#include "controller/UAboutView.h"
#include "controller/UKelvaneView.h"
#include "eeprom/UEEPROMView.h"
#include "flasher/UFlashView.h"
#include "setup/USetUpView.h"

class KelvaneViews {
public:
    explicit KelvaneViews(KelvaneWindows& windows);

    TFormMainView mainView;
    TFormSetUpView setupView;
    TFAboutView aboutView;
    TFormEEPROMView editorView;
    TFormFlashView flasherView;
};
