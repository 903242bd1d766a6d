// The self-flasher's Qt view bound to its logic, on Qt's offscreen platform
// and the emulated USB bus.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include "devicelink/Requests.h"
#include "eeprom/IntelHex.h"
#include "support/Firmware.h"
#include "support/KelvaneGuiFixture.h"
#include "support/Requests.h"

namespace {

// Works the widgets as an operator would: a test opens the flasher from the menu, clicks or types,
// and then compares the widgets with what the fake platform recorded and what reached the emulated
// device. A test that needs a synthesizer plugs it before Open(), because the window asks for its
// identification as it opens. Dialogs are answered from the platform's queues, filled before the
// click, and an empty queue acts as Cancel.
class FlasherGui : public KelvaneGuiFixture {
protected:
    QWidget* MainWidget() const { return views->mainView().window(); }
    QWidget* Window() const { return views->viewOf<SelfFlasher>()->window(); }

    // As the operator opens it: Setup, Flash in the main window's menu.
    void Open() const {
        FindIn<QAction>(MainWidget(), "flasherItem")->trigger();
        // A child widget gets the keyboard focus only while its window is active, so a test that
        // calls setFocus() depends on this.
        Window()->activateWindow();
        QCoreApplication::processEvents();  // takes the activation, without waiting
    }

    QPushButton* Button(const char* name) const { return FindIn<QPushButton>(Window(), name); }
    QString Status() const {
        return FindIn<QStatusBar>(Window(), "statusBar")->findChild<QLabel*>()->text();
    }

    // A firmware file for the next open dialog.
    std::string OfferFirmware() {
        const std::string path = dir.file("fw.hex");
        // The file spans 0x0000 to 0x18FF, but its firmware starts at 0x1800: 256 bytes, which is
        // four blocks of 64.
        WriteHexFile(path, 0, 0x1900, Firmware(0x1800, 0x1900));
        platform.openAnswers.push_back(path);
        return path;
    }
};

TEST_F(FlasherGui, OpensOverADisabledMainWindowAndHandsBackOnClose) {
    usbsim::plugSynthesizer();
    Open();
    EXPECT_TRUE(Window()->isVisible());
    EXPECT_EQ(Window()->windowTitle(), "Self-Flasher Utility");
    EXPECT_EQ(Window()->size(), QSize(688, 453));
    EXPECT_FALSE(Window()->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(Window()->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(MainWidget()->isEnabled());
    // Opening switches detection off and closing switches it on again, so the box is looked at on
    // both sides of close().
    EXPECT_FALSE(FindIn<QCheckBox>(MainWidget(), "onlineDetectCheckBox")->isChecked());

    EXPECT_TRUE(Window()->close());
    EXPECT_TRUE(MainWidget()->isEnabled());
    EXPECT_TRUE(FindIn<QCheckBox>(MainWidget(), "onlineDetectCheckBox")->isChecked());
}

// The window has no close button: Escape closes it as the title bar does.
TEST_F(FlasherGui, EscapeClosesThroughTheClosePath) {
    usbsim::plugSynthesizer();
    Open();
    int closes = 0;
    // Counts runs of the logic's own close handlers. A key that just hid the widget would pass the
    // visibility check below but leave this at 0.
    windows->Of<SelfFlasher>().window.onClose.add([&] { ++closes; });
    auto* dump = FindIn<QPushButton>(Window(), "dumpButton");
    // The key is sent to a button, so the window has to react to Escape even when one of its
    // children has the focus.
    dump->setFocus();
    QTest::keyClick(dump, Qt::Key_Escape);
    EXPECT_EQ(closes, 1) << "the close handler ran";
    EXPECT_FALSE(Window()->isVisible());
    EXPECT_TRUE(MainWidget()->isEnabled());
    EXPECT_TRUE(FindIn<QCheckBox>(MainWidget(), "onlineDetectCheckBox")->isChecked());
}

TEST_F(FlasherGui, TheButtonsSitInARowUnderABlueListing) {
    Open();
    QCoreApplication::processEvents();  // lays the window out
    auto* list = FindIn<QListWidget>(Window(), "listing");
    EXPECT_EQ(list->height(), 353);
    EXPECT_TRUE(ListingsLineUpIn(list->font()));
    EXPECT_EQ(list->font().pixelSize(), 16);
    EXPECT_EQ(list->palette().color(QPalette::Text), QColor(Qt::blue));
    EXPECT_EQ(Spoken(list), "Flash listing");

    const char* const names[] = {"dumpButton", "saveDumpButton", "checkVersionButton",
                                 "flashButton", "verifyButton"};
    const QString captions[] = {"Dump Flash", "Save Dump…", "Check Version…", "Flash…",
                                "Verify firmware…"};
    // Starts below any valid x, so a first button at x = 0 would still pass the comparison.
    int left = -1;
    for (int i = 0; i < 5; ++i) {
        auto* button = FindIn<QPushButton>(Window(), names[i]);
        EXPECT_EQ(button->text(), captions[i]);
        EXPECT_EQ(button->size(), QSize(113, 25));
        EXPECT_GT(button->x(), left) << "left to right";
        // bottom() is the list's last row of pixels, so a button directly under the list passes
        // and one that overlaps it fails.
        EXPECT_GT(button->y(), list->geometry().bottom());
        EXPECT_EQ(Spoken(button), captions[i]);
        left = button->x();
    }
    // right() is the last column inside the button. In a window 688 wide it has to be 688 - 1 - 12
    // = 675, which leaves columns 676 to 687 free, 12 in all.
    EXPECT_EQ(FindIn<QPushButton>(Window(), "verifyButton")->geometry().right(),
              Window()->width() - 1 - 12)
        << "verify stands at the right";
}

TEST_F(FlasherGui, DumpFlashThroughItsButton) {
    const auto synthesizer = usbsim::plugSynthesizer();
    Open();
    QTest::mouseClick(FindIn<QPushButton>(Window(), "dumpButton"), Qt::LeftButton);
    auto* list = FindIn<QListWidget>(Window(), "listing");
    // 8192 bytes at 16 a line make 512 lines, and the last starts at 511 * 16 = 0x1FF0. The
    // assertion ends the test on a shorter list, where item() would return null.
    ASSERT_EQ(list->count(), 512);
    EXPECT_TRUE(list->item(0)->text().startsWith("0000  "));
    EXPECT_TRUE(list->item(511)->text().startsWith("1FF0  "));
    EXPECT_EQ(FindIn<QStatusBar>(Window(), "statusBar")->findChild<QLabel*>()->text(),
              "Flash read: 8192 bytes.");
}

TEST_F(FlasherGui, OpeningShowsTheSynthesizerAndItsFirmware) {
    usbsim::plugSynthesizer("001", {.serial = "A1B2", .flashStart = 0x1000});
    Open();
    auto* label = FindIn<QLabel>(Window(), "identificationLabel");
    const QString shown =
        "VELKOR-I2C A1B2: boot area 0x0000-0x0FFF, rewritable from 0x1000; it reports no firmware "
        "version.";
    EXPECT_EQ(label->text(), shown);
    EXPECT_EQ(Spoken(label), shown);
    EXPECT_TRUE(label->isVisible());
    EXPECT_LT(label->geometry().bottom(), FindIn<QListWidget>(Window(), "listing")->y())
        << "above the listing";
    EXPECT_TRUE(platform.errors.empty());
}

TEST_F(FlasherGui, FlashAsksAndCancelSendsNothing) {
    const auto synthesizer = usbsim::plugSynthesizer();
    Open();
    // A copy, so that the comparison below is with the flash as it was before the click.
    const std::vector<std::uint8_t> before = synthesizer->flash();
    const std::string path = OfferFirmware();
    QTest::mouseClick(Button("flashButton"), Qt::LeftButton);  // the question: Cancel
    ASSERT_EQ(platform.questions.size(), 1u);
    EXPECT_EQ(platform.questions[0].message,
              "Write " + path + " (256 bytes, 0x1800-0x18FF) to VELKOR-I2C 0001? Do not unplug it "
              "until the flasher says it has finished.");
    EXPECT_EQ(platform.questions[0].reject, "Cancel");
    EXPECT_TRUE(Requests(Request::FLASH_BEGIN).empty());
    // Reads and writes of a block share one request code; the direction picks out the writes.
    EXPECT_TRUE(Requests(Request::FLASH_PAGE, USB_ENDPOINT_OUT).empty());
    EXPECT_EQ(synthesizer->flash(), before);
    EXPECT_EQ(Status(), "Flashing cancelled: nothing was written.");
}

// The widgets themselves are off while the write runs, and a click on them
// meanwhile starts nothing once it ends.
TEST_F(FlasherGui, EveryButtonIsDisabledDuringAWrite) {
    const auto synthesizer = usbsim::plugSynthesizer();
    Open();
    // Without a dump Save Dump would be disabled in any case, and its check during the write would
    // prove nothing.
    QTest::mouseClick(Button("dumpButton"), Qt::LeftButton);
    OfferFirmware();
    platform.confirmAnswers.push_back(true);
    const char* const names[] = {"dumpButton", "saveDumpButton", "checkVersionButton",
                                 "flashButton", "verifyButton"};
    int writing = 0;
    int enabledWhileWriting = 0;
    platform.whileRepainting = [&] {
        // The backup repaints the window too while it reads the flash, under another status text;
        // those repaints are not counted.
        if (!Status().startsWith("Flashing address")) return;
        ++writing;
        for (const char* name : names) {
            enabledWhileWriting += Button(name)->isEnabled();
            QTest::mouseClick(Button(name), Qt::LeftButton);
        }
    };
    QTest::mouseClick(Button("flashButton"), Qt::LeftButton);
    // The callback refers to local variables and counts repaints, so it goes before anything else
    // can repaint.
    platform.whileRepainting = nullptr;
    EXPECT_EQ(writing, 4) << "a repaint before each block";
    EXPECT_EQ(enabledWhileWriting, 0);
    EXPECT_EQ(platform.dialogFilters.size(), 1u) << "no second file dialog";
    EXPECT_EQ(platform.questions.size(), 1u);
    EXPECT_EQ(Requests(Request::FLASH_BEGIN).size(), 1u);
    EXPECT_TRUE(Status().startsWith("Flashing finished: 4 blocks written and read back."));
    // Save Dump stays off because the write changed the flash and so dropped the dump taken before
    // it.
    for (const char* name : names)
        EXPECT_EQ(Button(name)->isEnabled(), std::string(name) != "saveDumpButton") << name;
}

TEST_F(FlasherGui, SaveDumpWaitsForADumpAndSavesIt) {
    const auto synthesizer = usbsim::plugSynthesizer();
    Open();
    auto* save = FindIn<QPushButton>(Window(), "saveDumpButton");
    EXPECT_FALSE(save->isEnabled());
    EXPECT_EQ(save->accessibleDescription(), "Save the last dump as an Intel hex file");
    QTest::mouseClick(FindIn<QPushButton>(Window(), "dumpButton"), Qt::LeftButton);
    ASSERT_TRUE(save->isEnabled());

    const std::string path = dir.file("dump.hex");
    platform.saveAnswers.push_back(path);
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_EQ(FindIn<QStatusBar>(Window(), "statusBar")->findChild<QLabel*>()->text(),
              QString::fromStdString("Saved to " + path));
    // A data record's own address has 16 bits and reaches 0xFFFF, so 65536 bytes have room for it;
    // the flash takes up the first 8192.
    std::vector<std::uint8_t> saved(65536, 0xFF);
    std::vector<bool> covered;
    EXPECT_TRUE(ReadHexFile(path, saved, covered).whole());
    EXPECT_EQ(std::vector<std::uint8_t>(saved.begin(), saved.begin() + 8192), synthesizer->flash());
}

}  // namespace
