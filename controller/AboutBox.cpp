/*
 * Builds the About box's logic and its text. The constructor makes the controls and joins Close,
 * which Escape also presses, to closing the window. OnCreate must run afterwards, as until then
 * the two lower labels are empty. The version, date, platform and address are build macros, so the
 * build must define them.
 */
#include "controller/AboutBox.h"

#include "controller/MainWindow.h"

const char* const UpdatesAddress = KELVANE_UPDATES_ADDRESS;
const char* const ProgramVersion = KELVANE_VERSION;
const char* const ReleaseDate = KELVANE_RELEASE_DATE;
const char* const BuildPlatform = KELVANE_BUILD_PLATFORM;

AboutBox::AboutBox(ui::Dispatcher& d)
    : window(d, "window", "About Kelvane", 428, 296),
      titleLabel(d, "titleLabel", ControllerTitle),
      buildLabel(d, "buildLabel"),
      toolkitLabel(d, "toolkitLabel"),
      closeButton(d, "closeButton", "Close") {
    titleLabel.setTextRole(ui::TextRole::Heading);
    closeButton.setCancel(true);
    closeButton.onClick.add([this] { OnCloseClicked(); });
}

void AboutBox::OnCreate() {
    // The captions break their lines with "\r", and a view has to understand that.
    buildLabel.setCaption(std::string("Version ") + ProgramVersion + " (" + ReleaseDate +
                          ") for " + BuildPlatform +
                          "\r"
                          "\r"
                          "Look at\r"
                          "    " + UpdatesAddress + "\r"
                          "for updates!");
    toolkitLabel.setCaption(
        "Written in C++ with the Qt 6 toolkit.\r"
        "USB access through the libusb 0.1 interface (libusb-compat, from the "
        "libusb project, libusb.info).");
}

void AboutBox::OnCloseClicked() { window.close(); }
