/*
 * Builds the About box in two steps: the constructor makes the window and its labels and gives
 * Label1 the title, while the texts of Label2 and Label3 are set only when FormCreate runs.
 */
#include "controller/UAbout.h"

#include "controller/UKelvane.h"

TFAbout::TFAbout(ui::Dispatcher& d)
    : FAbout(d, "FAbout", "About Kelvane", 428, 296),
      Label1(d, "Label1", ControllerTitle),
      Label2(d, "Label2"),
      Label3(d, "Label3") {
    Label1.setColor(ui::Navy);
}

void TFAbout::FormCreate() {
    Label2.setCaption(
        "Build dated 2010.03.28 11:59:37 for Windows 98, ME, 2000, XP, Vista and 7\r"
        "\r"
        "Look at\r"
        "    https://velkor.example/kelvane\r"
        "for updates!");
    Label3.setCaption(
        "Written in C++ with the Qt 6 toolkit.\r"
        "USB access through the libusb 0.1 interface (libusb-compat, from the "
        "libusb project, libusb.info).");
}
