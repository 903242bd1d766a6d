#include "controller/AboutBox.h"

#include "controller/MainWindow.h"

const char* const UpdatesAddress = KELVANE_UPDATES_ADDRESS;
const char* const BuildDate = KELVANE_BUILD_DATE;
const char* const BuildPlatform = KELVANE_BUILD_PLATFORM;

AboutBox::AboutBox(ui::Dispatcher& d)
    : FAbout(d, "FAbout", "About Kelvane", 428, 296),
      Label1(d, "Label1", ControllerTitle),
      Label2(d, "Label2"),
      Label3(d, "Label3"),
      Button1(d, "Button1", "Close") {
    Label1.setColor(ui::Navy);
    Button1.setCancel(true);
    Button1.onClick.add([this] { Button1Click(); });
}

void AboutBox::FormCreate() {
    Label2.setCaption(std::string("Build dated ") + BuildDate + " for " + BuildPlatform +
                      "\r"
                      "\r"
                      "Look at\r"
                      "    " + UpdatesAddress + "\r"
                      "for updates!");
    Label3.setCaption(
        "Written in C++ with the Qt 6 toolkit.\r"
        "USB access through the libusb 0.1 interface (libusb-compat, from the "
        "libusb project, libusb.info).");
}

void AboutBox::Button1Click() { FAbout.close(); }
