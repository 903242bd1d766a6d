/*
 * Runs the main window against simulated USB synthesizers and a fake platform, with no real
 * hardware or display boxes. A typical test prepares the settings file and the synthesizers,
 * creates the windows, acts on the controls and fires the timers by hand. It then compares three
 * results of the same action: what the widgets show, what the shared state holds and which images
 * went out on the bus. The state object outlives a set of windows, so tests that start the program
 * again usually reset it first. A few tests at the side cover the frequency history, the command
 * line and two program instances side by side.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <regex>
#include <tuple>

#include "common/AppError.h"
#include "common/NumberText.h"
#include "controller/FrequencyHistory.h"
#include "controller/KelvaneArguments.h"
#include "synthesizer/Settings.h"
#include "devicelink/DeviceCommands.h"
#include "devicelink/DeviceLock.h"
#include "devicelink/Requests.h"
#include "eeprom/IntelHex.h"
#include "synthesizer/WriteJournal.h"
#include "support/KelvaneFixture.h"
#include "support/SentImages.h"
#include "support/StoredCalibration.h"
#include "support/Unprivileged.h"
#include "usbsim/UsbSim.h"

namespace {

namespace fs = std::filesystem;

// The base fixture supplies the state, session, platform, settings path, dispatcher and windows;
// this class adds shortcuts to the two windows used here. Both pointers are null until Create runs
// and are set again by each Create, so a test that builds the windows twice should go on with the
// reference from the later call.
class MainWindowTest : public KelvaneFixture {
protected:
    MainWindow& Create() {
        CreateWindows();
        form = &windows->Main();
        about = &windows->Of<AboutBox>();
        return *form;
    }

    // Online and with the pending start-up send done.
    MainWindow& CreateOnline() {
        // The synthesizer must be attached before the poll fires, because that poll is what turns
        // the window online. The transfers of the search and the start-up exchange are cleared
        // last, so that a test's later checks see just what its own actions cause.
        synth = usbsim::plugSynthesizer();
        Create();
        form->onlinePollTimer.fire();
        usbsim::clearTransfers();
        return *form;
    }

    // Hands the field its whole new text as one edit, so "3.5" arrives at once and not as "3",
    // "3.", "3.5". The key filter is not involved here; tests that need it, or Enter, use typeKey
    // instead.
    void Type(const std::string& text) { form->frequencyField.edited(text); }

    MainWindow* form = nullptr;
    AboutBox* about = nullptr;
};

// --- start and close ---------------------------------------------------------

// Without a settings file there is no frequency of the operator's: the one
// the synthesizer is on is read and shown, and nothing is sent.
TEST_F(MainWindowTest, FirstStartWithoutSettingsShowsTheFrequencyTheSynthesizerIsOn) {
    synth = usbsim::plugSynthesizer();
    MainWindow& f = Create();
    EXPECT_EQ(f.frequencyField.text(), "0");
    // The unit index counts from the smallest unit: 0 is Hz, 1 is kHz and 2 is MHz. The same 7.1
    // MHz therefore reads 7100000, 7100 or 7.1 in the field, while the state keeps hertz whatever
    // the unit.
    EXPECT_EQ(f.unitBox.itemIndex(), 2);
    EXPECT_TRUE(usbsim::transfers().empty()) << "start-up sends nothing";
    EXPECT_EQ(f.onlineLabel.caption(), "Synthesizer offline");
    EXPECT_EQ(f.onlineIndicator.brush(), ui::Red);

    f.onlinePollTimer.fire();
    EXPECT_EQ(f.onlineIndicator.brush(), ui::Lime);
    EXPECT_EQ(f.onlineLabel.caption(), "Synthesizer online");
    EXPECT_TRUE(SentImages().empty()) << "the synthesizer keeps what it makes";
    // The factory start-up frequency, as the settings' crystal reckons it.
    const double onHz = std::round(synth->outputFrequencyMHz() * 1e6 * NominalCrystal /
                                   synth->options().crystalMHz);
    // The simulated output comes from the unit's own crystal, but the program reckons with the
    // nominal one, so the expected value is scaled by the ratio of the two and rounded to whole
    // hertz. The comparison is exact: a frequency left unrounded would fail here.
    EXPECT_EQ(state.frequency, onHz);
    EXPECT_EQ(f.frequencyField.text(), FormatNumber(onHz / 1e6));
    EXPECT_EQ(f.statusBar.text(), "f(SI570) = " + FormatNumber(onHz) + " Hz");

    // A second poll of a synthesizer that is already online must stay silent too; otherwise the
    // frequency just read would be sent back to the unit one tick later.
    usbsim::clearTransfers();
    f.onlinePollTimer.fire();
    EXPECT_TRUE(SentImages().empty());
}

TEST_F(MainWindowTest, StartLoadsTheSettingsAndShowsThem) {
    SharedState saved;
    saved.frequency = 56320000;
    saved.multiplier = 2;
    // Settings are read while the windows are created, so the file has to be complete before
    // Create. With multiplier 2 the field shows the entered 56.32 MHz and the output is 2 *
    // 56320000 = 112640000 Hz.
    SaveSettings(settingsPath, saved);
    MainWindow& f = Create();
    EXPECT_EQ(f.frequencyField.text(), "56.32");
    EXPECT_EQ(state.outputFrequency, 112640000);

    saved.unit = 1;
    SaveSettings(settingsPath, saved);
    // Cleared so that the second start has to take its values from the file. Left as it was, the
    // state would still hold 56320000 from the first start and a failed load could pass unnoticed.
    state = SharedState{};
    MainWindow& g = Create();
    EXPECT_EQ(g.unitBox.itemIndex(), 1);
    EXPECT_EQ(g.frequencyField.text(), "56320");
}

TEST_F(MainWindowTest, TheFirstShowSaysWhichSettingsWereIgnored) {
    SharedState saved;
    saved.frequency = 14074000;
    saved.multiplier = -1;
    saved.crystalMHz = 0;
    SaveSettings(settingsPath, saved);
    synth = usbsim::plugSynthesizer();
    MainWindow& f = Create();
    // The ignored entries come in a fixed order, multiplier before crystal, and the message below
    // lists them in that order. The frequency is in range and so is not among them.
    ASSERT_EQ(session->SettingsFileLoad().ignored.size(), 2u);
    EXPECT_EQ(session->SettingsFileLoad().ignored[0].key, "Multiplier");
    EXPECT_EQ(session->SettingsFileLoad().ignored[1].key, "fcryst");
    // Showing the window again must not repeat the warning: the count stays at one although the
    // window has been shown twice by now.
    f.window.hide();
    f.window.show();  // the fixture showed it first, as the program does
    ASSERT_EQ(platform.errors.size(), 1u) << "once";
    EXPECT_EQ(platform.errorTitles[0], "Kelvane");
    EXPECT_EQ(platform.errors[0],
              settingsPath + ": Multiplier=-1.00000000000000E+0000 ignored (the multiplier must "
                             "be above 0); using 1\n" +
                  settingsPath + ": fcryst= 0.00000000000000E+0000 ignored (the crystal must lie "
                                 "between 110 and 120 MHz); using 114.285 MHz");

    // Each bad value is replaced by itself, not the whole file: the saved 14074000 Hz survives,
    // and with the default multiplier of 1 it is also the output frequency that the first poll
    // sends.
    f.onlinePollTimer.fire();
    EXPECT_EQ(SentImages(), std::vector<std::vector<std::uint8_t>>{ImageFor(14074000)})
        << "the defaults tune";
}

TEST_F(MainWindowTest, AUsableSettingsFileShowsNoWarning) {
    SaveSettings(settingsPath, SharedState{});
    Create();
    EXPECT_TRUE(session->SettingsFileLoad().existed);
    EXPECT_TRUE(platform.errors.empty());
}

TEST_F(MainWindowTest, CloseAndExitBothWriteTheSettings) {
    for (bool byMenu : {false, true}) {
        SCOPED_TRACE(byMenu ? "Exit menu" : "title bar");
        // Both passes start without a file and with fresh state. Otherwise the second pass could
        // succeed on the file the first one wrote, even if the menu item saved nothing.
        fs::remove(settingsPath);
        state = SharedState{};
        MainWindow& f = Create();
        Type("7.1");
        f.unitBox.select(1);
        if (byMenu)
            f.exitItem.click();
        else
            EXPECT_TRUE(f.window.close());
        EXPECT_FALSE(f.window.visible());
        SharedState loaded;
        ASSERT_TRUE(LoadSettings(settingsPath, loaded).existed);
        // The frequency is stored in hertz, so the change to kHz just before closing alters the
        // saved unit but not the saved 7100000.
        EXPECT_EQ(loaded.frequency, 7100000);
        EXPECT_EQ(loaded.unit, 1);
    }
}

TEST_F(MainWindowTest, AnUnreadableSettingsFileIsReportedAndStartGoesOn) {
    fs::create_directory(settingsPath);  // a directory where the file should be
    MainWindow& f = Create();
    ASSERT_EQ(platform.errors.size(), 1u);
    EXPECT_EQ(platform.errors[0], "Cannot read \"" + settingsPath +
                                      "\": Is a directory. The file is kept as it is: this run "
                                      "saves no settings over it.");
    // The failed read leaves the defaults in place: frequency zero, shown as "0". The checks after
    // this one make sure that the error box did not cut the creation of the remaining windows
    // short.
    EXPECT_EQ(f.frequencyField.text(), "0");
    EXPECT_EQ(state.frequency, 0);
    EXPECT_TRUE(about->window.caption() == "About Kelvane") << "the next window was created";
    EXPECT_TRUE(f.WindowItem("aboutItem").enabled());
}

// A file the program cannot read may hold the only record of a calibrated
// crystal: neither the periodic save nor closing writes the defaults over it.
TEST_F(MainWindowTest, ASettingsFileThatCannotBeReadIsNeverSavedOver) {
    // The length is given because the text contains zero bytes, at which a plain C string would
    // end: 2 bytes of byte order mark plus 10 characters of 2 bytes each make 22. The literal is
    // split so that an escape cannot swallow the next character; "\0" followed directly by "1"
    // would be read as the single octal escape "\01".
    const std::string utf16("\xFF\xFE" "f\0c\0r\0y\0s\0t\0=\0" "1\0" "1\0" "4\0", 22);
    WriteWholeFile(settingsPath, utf16);
    MainWindow& f = Create();
    ASSERT_EQ(platform.errors.size(), 1u);
    EXPECT_TRUE(platform.errors[0].starts_with("Cannot read \"" + settingsPath + "\": "))
        << platform.errors[0];
    EXPECT_TRUE(platform.errors[0].ends_with(
        " The file is kept as it is: this run saves no settings over it."))
        << platform.errors[0];
    Type("7.1");
    // Fired twice because a changed setting is written on the second tick that finds it unchanged.
    // One tick would leave the file alone in any case and prove nothing.
    f.settingsSaveTimer.fire();
    f.settingsSaveTimer.fire();
    EXPECT_EQ(ReadWholeFile(settingsPath), utf16) << "the periodic save";

    // Queues the answer to the next question. Accepting closes the window without a write, which
    // is why the bytes are compared once more afterwards.
    platform.confirmAnswers = {true};
    EXPECT_TRUE(f.window.close());
    ASSERT_EQ(platform.questions.size(), 1u);
    EXPECT_EQ(platform.questions[0].message,
              "Not saved: \"" + settingsPath +
                  "\" could not be read at start. The file is kept as it is: this run saves no "
                  "settings over it.\n\nQuit without saving the settings?");
    EXPECT_EQ(ReadWholeFile(settingsPath), utf16) << "closing";
}

TEST_F(MainWindowTest, AFailedSaveKeepsTheWindowOpen) {
    // The path treats Kelvane.ini as a folder, and the next line makes that name a file, so no
    // settings file can be created below it. No answer is queued, and the expected outcome is the
    // one for Cancel: the window stays and the error is shown.
    settingsPath = dir.file("Kelvane.ini/Kelvane.ini");
    WriteWholeFile(dir.file("Kelvane.ini"), "");  // a file where a directory would be needed
    MainWindow& f = Create();
    EXPECT_FALSE(f.window.close());
    EXPECT_TRUE(f.window.visible());
    ASSERT_EQ(platform.errors.size(), 1u);
    EXPECT_EQ(platform.errors[0].rfind("Cannot write \"" + settingsPath + "\": ", 0), 0u)
        << platform.errors[0];
    EXPECT_EQ(platform.errorTitles[0], "Kelvane");
}

TEST_F(MainWindowTest, SettingsThatCannotBeSavedAskToQuitWithoutThem) {
    struct Case {
        const char* what;
        const char* settings;  // in the test's folder
        bool directoryInTheWay;  // else a file, named Kelvane.ini either way
    };
    const Case cases[] = {
        {"a directory of that name", "Kelvane.ini", true},
        {"a file where a directory would be needed", "Kelvane.ini/Kelvane.ini", false},
    };
    const std::string inTheWay = dir.file("Kelvane.ini");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settingsPath = dir.file(c.settings);
        // The windows are created before the obstacle exists, so the start meets no unreadable
        // file. What is tested is therefore a save that fails at closing, not the refusal to save
        // that follows a failed read.
        MainWindow& f = Create();
        Type("7.1");
        if (c.directoryInTheWay)
            fs::create_directory(inTheWay);
        else
            WriteWholeFile(inTheWay, "kept");
        // Messages from the start or from the previous case would upset the counts below, which
        // cover the two attempts to close in this case.
        platform.questions.clear();
        platform.errors.clear();

        // The first attempt is refused and the second accepted. Refusing shows the error that the
        // question already began with; accepting adds a second question but no second error, so
        // the error count stays at one.
        platform.confirmAnswers = {false};
        EXPECT_FALSE(f.window.close());
        EXPECT_TRUE(f.window.visible());
        ASSERT_EQ(platform.questions.size(), 1u);
        const FakePlatform::Question& asked = platform.questions[0];
        EXPECT_EQ(asked.title, "Kelvane");
        EXPECT_EQ(asked.message.rfind("Cannot write \"" + settingsPath + "\": ", 0), 0u)
            << asked.message;
        EXPECT_TRUE(asked.message.ends_with("\n\nQuit without saving the settings?"))
            << asked.message;
        EXPECT_EQ(asked.accept, "Quit without saving");
        EXPECT_EQ(asked.reject, "Cancel");
        ASSERT_EQ(platform.errors.size(), 1u) << "Cancel refuses with the error, as before";
        EXPECT_EQ(asked.message.rfind(platform.errors[0], 0), 0u);

        platform.confirmAnswers = {true};
        EXPECT_TRUE(f.window.close());
        EXPECT_FALSE(f.window.visible());
        EXPECT_EQ(platform.questions.size(), 2u);
        EXPECT_EQ(platform.errors.size(), 1u);
        // Whatever stood in the way must be left as it was: an empty folder stays empty, and a
        // file keeps its text. Quitting without saving may not clear the path by force.
        if (c.directoryInTheWay)
            EXPECT_TRUE(fs::is_directory(inTheWay) && fs::is_empty(inTheWay));
        else
            EXPECT_EQ(ReadWholeFile(inTheWay), "kept");
        // Both cases use the same name, once as a folder and once as a file, so it has to be freed
        // before the next case can create its own kind.
        fs::remove_all(inTheWay);
    }
}

// Run by an ordinary user, whom the file's mode binds, root or not.
TEST_F(MainWindowTest, QuitWithoutSavingClosesWithAReadOnlySettingsFile) {
    SaveSettings(settingsPath, SharedState{});
    const std::string before = ReadWholeFile(settingsPath);
    fs::permissions(settingsPath, fs::perms(0444));
    MainWindow& f = Create();
    Type("7.1");
    // One answer for each of the two attempts to close inside the function below: first Cancel,
    // then quit without saving.
    platform.confirmAnswers = {false, true};

    // The checks throw instead of using the test macros because the result comes back as text: an
    // empty string means that all of them held, a message names the first that did not, and no
    // value means that there was no unprivileged user to run as.
    const auto failure = ErrorAsUnprivilegedUser([&] {
        if (f.window.close() || !f.window.visible()) throw AppError("Cancel closed the window");
        if (platform.errors.size() != 1 ||
            platform.errors[0] != "Cannot write \"" + settingsPath + "\": Permission denied")
            throw AppError("Cancel did not show the error");
        if (!f.window.close() || f.window.visible())
            throw AppError("Quit without saving kept the window open");
        if (platform.questions.size() != 2) throw AppError("not asked each time");
    });
    if (!failure) GTEST_SKIP() << "no unprivileged user to run as here";
    EXPECT_EQ(*failure, "");
    EXPECT_EQ(ReadWholeFile(settingsPath), before);
}

// --- frequency entry ---------------------------------------------------------

TEST_F(MainWindowTest, PlusStepsOneHertzAndReports) {
    MainWindow& f = CreateOnline();
    Type("7.1");
    usbsim::clearTransfers();
    f.stepUpHzButton.click();
    EXPECT_EQ(f.frequencyField.text(), "7.100001");
    EXPECT_EQ(state.wheelStep, 1);
    EXPECT_EQ(f.statusBar.text(), "f(SI570) = 7100001 Hz");
    const auto sent = SentImages();
    ASSERT_FALSE(sent.empty());
    // Every image is compared, not just the last, so a step may send more than once but must not
    // pass through another frequency. 7.1 MHz plus 1 Hz is 7100001 Hz, shown as 7.100001.
    for (const auto& image : sent) EXPECT_EQ(image, ImageFor(7100001));
}

TEST_F(MainWindowTest, StepButtonsInEveryUnit) {
    struct Case {
        int unit;
        const char* text;
        ui::Button MainWindow::*button;
        const char* result;
        double increment;
    };
    // Each row gives the unit index, the text, the button, the text expected afterwards and the
    // step in hertz. The step keeps its size in every unit: 1 kHz turns 7.1 into 7.101, 7100 into
    // 7101 and 7100000 into 7101000. Buttons stop at zero, so 0.5 MHz less 1 MHz gives 0 and not
    // -0.5.
    const Case cases[] = {
        {2, "7.1", &MainWindow::stepUpKHzButton, "7.101", 1000},
        {1, "7100", &MainWindow::stepUpKHzButton, "7101", 1000},
        {0, "7100000", &MainWindow::stepUpKHzButton, "7101000", 1000},
        {2, "7.1", &MainWindow::stepUpMHzButton, "8.1", 1000000},
        {2, "0.5", &MainWindow::stepDownMHzButton, "0", 1000000},
        {2, "7.1", &MainWindow::stepDownKHzButton, "7.099", 1000},
        {0, "0", &MainWindow::stepDownHzButton, "0", 1},
        {2, "0.000001", &MainWindow::stepDownHzButton, "0", 1},
    };
    MainWindow& f = Create();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The unit has to be set before the text is typed, because the text is read in the current
        // unit: 7100 means 7.1 MHz at index 1 but 7.1 kHz at index 0.
        f.unitBox.setItemIndex(c.unit);
        Type(c.text);
        (f.*c.button).click();
        EXPECT_EQ(f.frequencyField.text(), c.result);
        // The button also sets the wheel step, even in the rows where the frequency was stopped at
        // zero and the field moved by less than the full step.
        EXPECT_EQ(state.wheelStep, c.increment);
    }
}

TEST_F(MainWindowTest, MultiplierAndOffset) {
    MainWindow& f = CreateOnline();
    // Writing to the state alone sends nothing; the next edit picks the factor up. 7.1 MHz * 4
    // gives 28.4 MHz, and further down 14.2 MHz + 10.7 MHz of offset gives 24.9 MHz. The field
    // keeps the entered value, and the image carries the computed one.
    state.multiplier = 4;
    Type("7.1");
    EXPECT_EQ(state.outputFrequency, 28400000);
    EXPECT_EQ(SentImages().back(), ImageFor(28400000));
    state.multiplier = 1;
    state.offsetMHz = 10.7;
    Type("14.2");
    EXPECT_EQ(state.outputFrequency, 24900000);
    EXPECT_EQ(SentImages().back(), ImageFor(24900000));
    EXPECT_EQ(f.statusBar.text(), "f(SI570) = 24900000 Hz");
}

TEST_F(MainWindowTest, WheelHasNoLowerLimit) {
    MainWindow& f = CreateOnline();
    Type("0.5");
    f.step1MHzItem.click();
    usbsim::clearTransfers();
    // Unlike the step buttons, the wheel goes below zero: 0.5 - 1 = -0.5. Such a value is shown
    // and reported as not supported, but not sent. Two steps up then lead from -0.5 to 1.5, which
    // shows that the negative value was really kept.
    f.frequencyField.wheelDown();
    EXPECT_EQ(f.frequencyField.text(), "-0.5");
    EXPECT_EQ(f.statusBar.text(), "frequency not supported");
    EXPECT_TRUE(SentImages().empty());
    EXPECT_GE(f.window.repaints(), 1) << "the new value shows before the send";
    f.frequencyField.wheelUp();
    f.frequencyField.wheelUp();
    EXPECT_EQ(f.frequencyField.text(), "1.5");
}

TEST_F(MainWindowTest, WheelShowsTheNewValueBeforeSendingIt) {
    MainWindow& f = CreateOnline();
    Type("7.1");
    usbsim::clearTransfers();
    std::vector<std::size_t> transfersAtRepaint;
    // Runs at each repaint and notes how many transfers had been made by then. A first entry of 0
    // proves that the new number was painted before the send began, so a slow transfer cannot hold
    // back the display.
    platform.whileRepainting = [&] { transfersAtRepaint.push_back(usbsim::transfers().size()); };
    f.frequencyField.wheelUp();
    ASSERT_FALSE(SentImages().empty());
    ASSERT_FALSE(transfersAtRepaint.empty());
    EXPECT_EQ(transfersAtRepaint[0], 0u) << "the window was painted only after the send";
}

TEST_F(MainWindowTest, OneHertzInMegahertzIsScientific) {
    MainWindow& f = Create();
    // One hertz is 0.000001 MHz, which the number text writes in scientific form. The field has to
    // show it that way after a unit change, even though the key filter refuses an "e" when it is
    // typed.
    f.unitBox.setItemIndex(0);
    Type("1");
    f.unitBox.select(2);
    EXPECT_EQ(f.frequencyField.text(), "1E-6");
}

TEST_F(MainWindowTest, UnitChangeKeepsTheFrequency) {
    MainWindow& f = CreateOnline();
    Type("7.1");
    f.unitBox.select(0);
    EXPECT_EQ(f.frequencyField.text(), "7100000");
    f.unitBox.select(2);
    EXPECT_EQ(f.frequencyField.text(), "7.1");
    for (const auto& image : SentImages()) EXPECT_EQ(image, ImageFor(7100000));
    // Unreadable text is replaced by the last frequency read.
    Type("7..1");
    f.unitBox.select(1);
    EXPECT_EQ(f.frequencyField.text(), "7100");
}

TEST_F(MainWindowTest, OfflineTypingSendsNothing) {
    MainWindow& f = Create();
    // A marker text: offline typing updates both frequencies in the state but must leave the
    // status line alone, and the marker would be gone if anything had been reported.
    f.statusBar.setText("before");
    Type("7.1");
    EXPECT_EQ(state.frequency, 7100000);
    EXPECT_EQ(state.outputFrequency, 7100000);
    EXPECT_EQ(f.statusBar.text(), "before");
    EXPECT_TRUE(usbsim::transfers().empty());
}

// A text that is no number is marked on the field, never in a box; a text
// with a second point cannot be made at all.
TEST_F(MainWindowTest, UnreadableTextIsMarkedOnTheFieldAndKeepsTheValues) {
    MainWindow& f = CreateOnline();
    Type("7.1");
    // Both texts occur on the way to a valid number, when the field has just been emptied or a
    // sign has been typed. They stay in the field with a mark, and the last valid frequency
    // remains in force.
    for (const char* text : {"", "-"}) {
        Type(text);
        EXPECT_EQ(f.frequencyField.text(), text);
        EXPECT_EQ(f.frequencyField.problem(),
                  "Type a frequency in MHz: digits, with one decimal point at most")
            << text;
        EXPECT_EQ(state.frequency, 7100000) << text;
    }
    Type("14.074");
    EXPECT_EQ(f.frequencyField.problem(), "") << "a number clears the mark";
    // Counted from here because earlier steps may have beeped as well. The two keys and the
    // refused paste make three beeps.
    const int beeps = platform.beeps;
    for (const char key : {'.', ','}) f.frequencyField.typeKey(key);
    EXPECT_FALSE(f.frequencyField.received("14.074.5"));
    EXPECT_EQ(f.frequencyField.text(), "14.074") << "no second point, typed or pasted";
    EXPECT_EQ(platform.beeps, beeps + 3);
    EXPECT_EQ(state.frequency, 14074000);
    EXPECT_TRUE(platform.errors.empty());
}

// Stepping from a text that is no number steps what is tuned, without a box.
TEST_F(MainWindowTest, StepOnEmptyTextStepsTheFrequencyTuned) {
    MainWindow& f = CreateOnline();
    Type("7.1");
    Type("");
    usbsim::clearTransfers();
    // The empty text holds no number to step from, so the step starts at the 7100000 Hz still held
    // in the state and gives 7101000. Writing the new number into the field also removes the mark.
    f.stepUpKHzButton.click();
    EXPECT_EQ(state.wheelStep, 1000);
    EXPECT_TRUE(platform.errors.empty());
    EXPECT_EQ(f.frequencyField.text(), "7.101");
    EXPECT_EQ(f.frequencyField.problem(), "");
    EXPECT_EQ(SentImages().back(), ImageFor(7101000));
}

// Enter always tunes; typing tunes as it goes only when the option is on
// and the transmitter is not keyed.
TEST_F(MainWindowTest, EnterCommitsAndTuneAsYouTypeIsAnOption) {
    MainWindow& f = CreateOnline();
    EXPECT_TRUE(f.tuneAsYouTypeItem.checked());
    EXPECT_TRUE(f.tuneAsYouTypeItem.checkable());
    Type("7");
    EXPECT_EQ(state.frequency, 7000000) << "on by default";

    f.tuneAsYouTypeItem.click();
    EXPECT_FALSE(f.tuneAsYouTypeItem.checked());
    EXPECT_EQ(state.tuneAsYouType, 0) << "kept in the settings";
    usbsim::clearTransfers();
    Type("3");
    Type("3.5");
    // Leaving the field does not count as Enter: with the option off, the typed 3.5 stays a mere
    // text and the state remains at 7000000 until Enter is pressed.
    f.frequencyField.leave();
    EXPECT_TRUE(SentImages().empty()) << "3 MHz is never passed on the way to 3.5";
    EXPECT_EQ(state.frequency, 7000000);
    f.frequencyField.typeKey('\r');
    EXPECT_EQ(state.frequency, 3500000);
    EXPECT_EQ(SentImages(), (std::vector<std::vector<std::uint8_t>>{ImageFor(3500000)}));

    // The option is switched on again before the line is keyed. This way it is the keyed
    // transmitter, and not the option, that holds back the typed 14 until Enter.
    f.tuneAsYouTypeItem.click();
    ASSERT_EQ(windows->Synth().rig.SetPtt(true), RigResult::Ok);
    usbsim::clearTransfers();
    Type("14");
    EXPECT_TRUE(SentImages().empty()) << "while keyed, typing waits for Enter";
    f.frequencyField.typeKey('\r');
    EXPECT_EQ(state.frequency, 14000000);
    ASSERT_EQ(windows->Synth().rig.SetPtt(false), RigResult::Ok);
}

TEST_F(MainWindowTest, EscapePutsBackTheFrequencyTuned) {
    MainWindow& f = CreateOnline();
    Type("7.1");
    // With tuning while typing switched off, 7.15 is shown but not tuned, so the field and the
    // state differ. Escape takes the value from the state, and Enter after it therefore keeps
    // 7100000.
    f.tuneAsYouTypeItem.click();
    Type("7.15");
    f.restoreFrequencyItem.click();
    EXPECT_EQ(f.frequencyField.text(), "7.1");
    Type("");
    f.restoreFrequencyItem.click();
    EXPECT_EQ(f.frequencyField.text(), "7.1");
    EXPECT_EQ(f.frequencyField.problem(), "") << "the mark goes with the text";
    f.frequencyField.typeKey('\r');
    EXPECT_EQ(state.frequency, 7100000);
}

// Back returns to where the operator came from: over fine tuning to the
// frequency last gone to, then over each jump, and the history is kept in
// the settings file.
TEST_F(MainWindowTest, BackGoesToTheFrequenciesGoneToBefore) {
    MainWindow& f = CreateOnline();
    Type("7.1");
    f.frequencyField.typeKey('\r');
    Type("14.074");
    f.frequencyField.typeKey('\r');
    // Steps are fine tuning and add no stop to the history: two of them lead to 14076000, and the
    // first Back goes straight to the 14074000 that was entered. The second Back then reaches the
    // entry before, 7100000.
    f.stepUpKHzButton.click();
    f.stepUpKHzButton.click();
    EXPECT_EQ(state.frequency, 14076000);

    f.backItem.click();
    EXPECT_EQ(state.frequency, 14074000) << "over the fine tuning";
    EXPECT_EQ(f.frequencyField.text(), "14.074");
    f.backItem.click();
    EXPECT_EQ(state.frequency, 7100000);
    EXPECT_EQ(SentImages().back(), ImageFor(7100000));
    f.OnClose();
    SharedState saved;
    LoadSettings(settingsPath, saved);
    // Going back also shortens the list: after two steps back the saved history ends with 7100000,
    // not with the 14074000 that was left behind.
    EXPECT_EQ(FrequencyHistory(saved.frequencyHistory).Frequencies().back(), 7100000);
}

// A band goes to its start at first, then to where the operator left it,
// also in the next run: the book beside the settings file keeps it.
TEST_F(MainWindowTest, ABandTunesItsStartThenTheFrequencyLastUsedInIt) {
    MainWindow& f = CreateOnline();
    f.BandItem("band20mItem").click();
    EXPECT_EQ(state.frequency, 14000000);
    EXPECT_EQ(SentImages().back(), ImageFor(14000000)) << "exactly, on the wire";
    EXPECT_EQ(f.frequencyField.text(), "14");
    // Typing inside a band is enough to make this the band's remembered frequency. After the visit
    // to 40 m, the 20 m item leads back to 14074000 instead of the band's start at 14000000.
    Type("14.074");
    EXPECT_TRUE(f.BandItem("band20mItem").checked());
    f.BandItem("band40mItem").click();
    EXPECT_EQ(state.frequency, 7000000);
    EXPECT_TRUE(f.BandItem("band40mItem").checked());
    EXPECT_FALSE(f.BandItem("band20mItem").checked());
    f.BandItem("band20mItem").click();
    EXPECT_EQ(state.frequency, 14074000);
    f.backItem.click();
    EXPECT_EQ(state.frequency, 7000000) << "a band is a jump, as Back sees it";
    // 10.5 MHz lies in none of the bands offered, so the check mark has to disappear altogether
    // rather than stay on the band used last.
    Type("10.5");
    for (ui::MenuItem* item : f.BandItems()) EXPECT_FALSE(item->checked()) << item->name();

    // This plays the end of the program: close saves, the windows are destroyed and the state is
    // emptied. What the next windows know about the band can then come from disk alone.
    f.OnClose();
    windows.reset();
    state = SharedState{};
    MainWindow& g = CreateOnline();
    g.BandItem("band20mItem").click();
    EXPECT_EQ(state.frequency, 14074000) << "kept in the book for the next run";
}

// What the operator may ask of the synthesizer: which unit, where, its
// firmware, and the crystal tuning reckons with.
TEST_F(MainWindowTest, TheSynthesizerInformationNamesTheUnitAndItsCrystal) {
    synth = usbsim::plugSynthesizer("001", {.serial = "A1B2", .port = "2-1.3"});
    MainWindow& f = Create();
    f.onlinePollTimer.fire();
    f.synthesizerInformationItem.click();
    ASSERT_EQ(platform.informations.size(), 1u);
    EXPECT_EQ(platform.informations[0],
              "Synthesizer: VELKOR-I2C, serial number A1B2\n"
              "Port: 2-1.3 (bus/device 001/001)\n"
              "Firmware: boot area 0x0000-0x17FF, rewritable from 0x1800; it reports no firmware "
              "version\n"
              "Crystal: 114.285 MHz, from the settings (0 ppm from the nominal 114.285 MHz)");

    StoreCalibration(synth->eeprom(), 114.2852);
    // The tuner has worked with the crystal from the settings so far and is told to forget it
    // after the EEPROM has changed, so that the next request finds the stored calibration. The
    // deviation is (114.2852 - 114.285) / 114.285, about 1.75 millionths, shown as +1.8 ppm.
    windows->Synth().tuner.ForgetCrystal();
    f.synthesizerInformationItem.click();
    ASSERT_EQ(platform.informations.size(), 2u);
    EXPECT_NE(platform.informations[1].find("Crystal: 114.2852 MHz, the synthesizer's own "
                                            "calibration (+1.8 ppm from the nominal 114.285 MHz)"),
              std::string::npos)
        << platform.informations[1];

    usbsim::unplug(*synth);
    f.synthesizerInformationItem.click();
    // The first 28 characters end with the "Cr" that opens the crystal line. With nothing
    // attached, the port and firmware lines are thus left out, while the crystal is still named.
    EXPECT_EQ(platform.informations.back().substr(0, 28), "Synthesizer: not attached\nCr");
}

TEST(FrequencyHistoryTest, KeepsTheLastJumpsAndReadsItsOwnText) {
    FrequencyHistory history("7100000 x 14074000 -5 3.5e6");
    EXPECT_EQ(history.Frequencies(), (std::vector<double>{7100000, 14074000, 3500000}))
        << "what is no frequency is passed over";
    EXPECT_EQ(FrequencyHistory(history.Text()).Frequencies(), history.Frequencies());
    // Back is given the current frequency and returns the stop before it. From 3500000 the answers
    // are 14074000, then 7100000, and then no value, because nothing precedes the first entry.
    EXPECT_EQ(history.Back(3500000), 14074000);
    EXPECT_EQ(history.Back(14074000), 7100000);
    EXPECT_EQ(history.Back(7100000), std::nullopt) << "nowhere before the first";
    // Each jump names where it starts and where it goes; the last one runs from 29000 to 29500.
    // Thirty of them exceed the limit, so the list is cut to HistoryLength, and the newest
    // frequency has to be the one at its end.
    for (int i = 0; i < 30; ++i) history.Jump(1000 * i, 1000 * i + 500);
    EXPECT_EQ(history.Frequencies().size(), HistoryLength);
    EXPECT_EQ(history.Frequencies().back(), 29500);
}

// With snapping, a step lands on the next multiple of itself.
TEST_F(MainWindowTest, StepsSnapToTheirMultiplesWhenAsked) {
    MainWindow& f = CreateOnline();
    Type("14.074532");
    f.stepUpKHzButton.click();
    EXPECT_EQ(state.frequency, 14075532) << "off: the step is added";
    f.snapToStepItem.click();
    EXPECT_EQ(state.snapToStep, 1);
    // The rows build on each other, so their order matters. With snapping on, 14075532 goes up to
    // 14076000 instead of 14076532, and from there a full step leads to 14077000. Downwards,
    // 14074500 goes to 14074000, and a 1 MHz step then lands on 14000000. The last row shows the
    // same for the wheel: 7012300 becomes 7013000.
    const struct {
        std::function<void()> step;
        double hz;
    } cases[] = {
        {[&] { f.stepUpKHzButton.click(); }, 14076000},
        {[&] { f.stepUpKHzButton.click(); }, 14077000},
        {[&] { Type("14.0745"); f.stepDownKHzButton.click(); }, 14074000},
        {[&] { f.stepDownMHzButton.click(); }, 14000000},
        {[&] { f.stepDownMHzButton.click(); }, 13000000},
        {[&] {
             Type("7.0123");
             f.step1KHzItem.click();
             f.frequencyField.wheelUp();
         },
         7013000},
    };
    for (const auto& c : cases) {
        c.step();
        EXPECT_EQ(state.frequency, c.hz);
    }
}

TEST_F(MainWindowTest, IncrementMenu) {
    MainWindow& f = Create();
    state.userIncrement = 5000;
    f.userIncrementItem.click();
    // The menu item takes the increment at the moment it is clicked. The later change to 2500
    // leaves the wheel at 5000 Hz, so 7 MHz becomes 7.005 and not 7.0025.
    state.userIncrement = 2500;
    Type("7");
    f.frequencyField.wheelUp();
    EXPECT_EQ(f.frequencyField.text(), "7.005");
    f.step10HzItem.click();
    for (ui::MenuItem* item : f.IncrementMenu())
        EXPECT_EQ(item->checked(), item == &f.step10HzItem) << item->name();
}

// The check mark and the field's hint follow the wheel step, whatever set
// it; a step that no item offers shows no mark.
TEST_F(MainWindowTest, TheWheelStepShowsInTheMenuAndTheFieldsHint) {
    struct Case {
        const char* what;
        std::function<void(MainWindow&)> act;
        ui::MenuItem MainWindow::*marked;  // null: none
        const char* hint;
    };
    // The cases run one after another on the same window, and the last two rely on the user
    // increment having been set to 1 MHz. Two items then offer the same step, and the mark shows
    // which way it was chosen: the fixed item after the button, the user item after a click on it.
    const Case cases[] = {
        {"at start", [](MainWindow&) {}, &MainWindow::step1HzItem, "Wheel step: 1 Hz"},
        {"+M", [](MainWindow& f) { f.stepUpMHzButton.click(); }, &MainWindow::step1MHzItem,
         "Wheel step: 1 MHz"},
        {"-k", [](MainWindow& f) { f.stepDownKHzButton.click(); }, &MainWindow::step1KHzItem,
         "Wheel step: 1 kHz"},
        {"menu", [](MainWindow& f) { f.step100KHzItem.click(); }, &MainWindow::step100KHzItem,
         "Wheel step: 100 kHz"},
        {"user inc.", [](MainWindow& f) { f.userIncrementItem.click(); },
         &MainWindow::userIncrementItem, "Wheel step: 12.5 kHz"},
        {"-", [](MainWindow& f) { f.stepDownHzButton.click(); }, &MainWindow::step1HzItem,
         "Wheel step: 1 Hz"},
        {"+M with the user inc. at 1 MHz",
         [this](MainWindow& f) {
             state.userIncrement = 1000000;
             f.stepUpMHzButton.click();
         },
         &MainWindow::step1MHzItem, "Wheel step: 1 MHz"},
        {"user inc. chosen at 1 MHz", [](MainWindow& f) { f.userIncrementItem.click(); },
         &MainWindow::userIncrementItem, "Wheel step: 1 MHz"},
    };
    MainWindow& f = Create();
    Type("7.1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.act(f);
        for (ui::MenuItem* item : f.IncrementMenu())
            EXPECT_EQ(item->checked(), c.marked && item == &(f.*c.marked)) << item->name();
        EXPECT_EQ(f.frequencyField.hint(), c.hint);
        EXPECT_TRUE(f.frequencyField.showHint());
    }
}

TEST_F(MainWindowTest, AStepNoMenuItemOffersShowsNoMark) {
    SharedState settings;
    // 2500 Hz matches none of the fixed steps nor the default user increment of 12.5 kHz. The step
    // is still valid: it is kept, and the hint names it in the unit that suits it, 2.5 kHz.
    settings.wheelStep = 2500;
    SaveSettings(settingsPath, settings);
    MainWindow& f = Create();
    for (ui::MenuItem* item : f.IncrementMenu()) EXPECT_FALSE(item->checked()) << item->name();
    EXPECT_EQ(f.frequencyField.hint(), "Wheel step: 2.5 kHz");
}

TEST_F(MainWindowTest, KeyFilterAndFocus) {
    MainWindow& f = Create();
    f.frequencyField.setText("");
    // Traced key by key: "7" and "." are accepted, "a" is dropped, "-" is dropped because it is
    // not at the start, "1" is accepted, "e" is dropped, backspace removes the "1", and "5"
    // completes 7.5.
    for (char key : std::string("7a.-1e\b5")) f.frequencyField.typeKey(key);
    EXPECT_EQ(f.frequencyField.text(), "7.5");
    const int focus = f.frequencyField.focusRequests();
    f.frequencyField.mouseMove();
    EXPECT_EQ(f.frequencyField.focusRequests(), focus + 1);
}

TEST_F(MainWindowTest, DeviceGoneWhileOnlineReportsNotFound) {
    MainWindow& f = CreateOnline();
    Type("7.1");
    // No poll fires after the unplugging, so the window still believes it is online and tries to
    // send. The new frequency is kept in the state although the send fails, and the failure goes
    // to an error box while the status line stays as it was.
    usbsim::unplug(*synth);
    f.statusBar.setText("kept");
    Type("7.2");
    EXPECT_EQ(state.frequency, 7200000);
    EXPECT_EQ(f.statusBar.text(), "kept");
    ASSERT_EQ(platform.errors.size(), 1u);
    EXPECT_EQ(platform.errors[0],
              "Could not find USB device \"VELKOR-I2C\" with vid=$16C0 and pid=$5DC !");
}

// --- online detection --------------------------------------------------------

TEST_F(MainWindowTest, UnplugAndReplugSendNothingMore) {
    MainWindow& f = CreateOnline();
    usbsim::unplug(*synth);
    f.onlinePollTimer.fire();
    EXPECT_EQ(f.onlineIndicator.brush(), ui::Red);
    EXPECT_FALSE(state.online);
    usbsim::plug("001", synth);
    f.onlinePollTimer.fire();
    EXPECT_EQ(f.onlineIndicator.brush(), ui::Lime);
    // The frequency had been dealt with before the unplugging and has not changed since, so
    // nothing is pending and finding the synthesizer again is no reason to send.
    EXPECT_TRUE(SentImages().empty());
}

// --- the status line while the synthesizer is missing ------------------------

constexpr const char* kLookingFor =
    "Looking for VELKOR-I2C (USB ID 16C0:05DC). "
    "See Troubleshooting in the guide (Help \u2192 Manual).";

// What the line says is the status line's (tests/tuner_test.cpp); the
// window shows it, and its polls and sends make it.
TEST_F(MainWindowTest, TheStatusBarSaysWhatThePollsLookForAndFind) {
    MainWindow& f = Create();
    int changes = 0;
    // Counts changes of the text, not polls. Three polls that find nothing must set the line once.
    f.statusBar.changed.add([&] { ++changes; });
    for (int poll = 0; poll < 3; ++poll) f.onlinePollTimer.fire();
    EXPECT_EQ(f.statusBar.text(), kLookingFor);
    EXPECT_EQ(changes, 1) << "said once, not at every poll";

    // Typed while nothing is attached, the frequency stays pending. The poll that finds the
    // synthesizer therefore sends it, and the report of the send takes the place of "Synthesizer
    // found.", which appears further down where nothing is pending.
    Type("7.1");
    synth = usbsim::plugSynthesizer();
    f.onlinePollTimer.fire();
    EXPECT_EQ(f.statusBar.text(), "f(SI570) = 7100000 Hz") << "the send says its own";
    usbsim::unplug(*synth);
    f.onlinePollTimer.fire();
    EXPECT_EQ(f.statusBar.text(), kLookingFor);
    usbsim::plug("001", synth);
    f.onlinePollTimer.fire();
    EXPECT_EQ(f.statusBar.text(), "Synthesizer found.");
}

TEST_F(MainWindowTest, SwitchingDetectionOffStopsSayingWhatIsLookedFor) {
    MainWindow& f = Create();
    f.onlinePollTimer.fire();
    ASSERT_EQ(f.statusBar.text(), kLookingFor);
    f.onlineDetectCheckBox.setChecked(false);
    EXPECT_EQ(f.statusBar.text(), "");
    f.onlineDetectCheckBox.setChecked(true);
    f.onlinePollTimer.fire();
    EXPECT_EQ(f.statusBar.text(), kLookingFor);
}

TEST_F(MainWindowTest, PendingSendRetriesAfterAnError) {
    synth = usbsim::plugSynthesizer();
    MainWindow& f = Create();
    Type("7.1");
    synth->vanishAfter(2);  // found by the poll, gone before the send
    f.onlinePollTimer.fire();
    // A failed send must leave the request pending. If the flag were cleared before the send
    // succeeded, the next poll would find the synthesizer and never tune it.
    EXPECT_TRUE(state.pendingUpdate);
    EXPECT_EQ(platform.errors.size(), 1u);
    usbsim::plug("001", synth);
    f.onlinePollTimer.fire();
    EXPECT_FALSE(state.pendingUpdate);
    EXPECT_EQ(SentImages().back(), ImageFor(7100000));
}

TEST_F(MainWindowTest, SearchErrorKeepsTheIndicatorAndDoesNotStack) {
    MainWindow& f = CreateOnline();
    synth->failOpens();
    int nested = 0;
    // An error box runs an event loop, so timers go on firing while it is open. The hook imitates
    // this and stops after three extra ticks, which keeps the test finite even if each tick were
    // to open another box.
    platform.whileErrorShown = [&] {
        // The box's own event loop goes on ticking.
        if (nested++ < 3) f.onlinePollTimer.fire();
    };
    f.onlinePollTimer.fire();
    EXPECT_EQ(platform.errors.size(), 1u) << "error boxes piled up";
    // A search that fails with an error does not tell whether the synthesizer is there, so the
    // last known state is kept rather than changed to offline.
    EXPECT_TRUE(state.online);
    EXPECT_EQ(f.onlineIndicator.brush(), ui::Lime);
    platform.whileErrorShown = nullptr;
    f.onlinePollTimer.fire();
    EXPECT_EQ(platform.errors.size(), 2u) << "a later tick reports again";
}

TEST_F(MainWindowTest, DetectionOffAndOn) {
    MainWindow& f = Create();
    f.onlineDetectCheckBox.click();
    EXPECT_FALSE(f.onlinePollTimer.enabled());
    EXPECT_FALSE(f.onlineIndicator.visible());
    EXPECT_FALSE(f.onlineLabel.visible());
    // With detection off nothing finds out whether a synthesizer is attached, so it is taken to be
    // online. Were it taken as offline, the typed frequencies would wait for a poll that is not
    // running.
    EXPECT_TRUE(state.online);
    // Sends go out without a poll, and fail loudly without a device.
    Type("7.1");
    EXPECT_EQ(platform.errors.size(), 1u);
    synth = usbsim::plugSynthesizer();
    Type("7.2");
    EXPECT_EQ(SentImages().back(), ImageFor(7200000));

    f.onlineDetectCheckBox.click();
    EXPECT_TRUE(f.onlinePollTimer.enabled());
    EXPECT_TRUE(f.onlineIndicator.visible());
    EXPECT_TRUE(state.online);
}

// --- FSK keying --------------------------------------------------------------

TEST_F(MainWindowTest, KeyingSendsOnlyOnKeyChanges) {
    for (double shift : {100.0, -170.0}) {
        SCOPED_TRACE(shift);
        // The loop runs a positive and a negative shift, and each pass starts with an empty bus
        // and fresh state, so the key last seen in the first pass cannot affect the second.
        usbsim::reset();
        state = SharedState{};
        MainWindow& f = CreateOnline();
        state.fskShift = shift;
        Type("7.1");
        usbsim::clearTransfers();
        f.fskCheckBox.click();
        ASSERT_TRUE(f.fskCheckBox.checked());
        EXPECT_FALSE(f.onlinePollTimer.enabled());
        EXPECT_TRUE(f.keyPollTimer.enabled());
        EXPECT_EQ(f.keyPollTimer.interval(), 10);
        EXPECT_TRUE(SentImages().empty()) << "nothing at switch-on";

        // Bit 0x20 selects the frequency: set gives 7100000, clear adds the shift, so -170 gives
        // 7099830. A send follows a change of the key bits, not of the frequency: a repeated 0x20
        // sends nothing, but going from 0x00 to 0x02 sends the shifted frequency again.
        const std::pair<std::uint8_t, std::optional<double>> ticks[] = {
            {0x20, 7100000}, {0x20, std::nullopt}, {0x00, 7100000 + shift},
            {0x00, std::nullopt}, {0x02, 7100000 + shift}, {0x22, 7100000}};
        for (const auto& [key, sent] : ticks) {
            synth->setKeyBits(key);
            usbsim::clearTransfers();
            f.keyPollTimer.fire();
            const auto images = SentImages();
            ASSERT_EQ(images.size(), sent ? 1u : 0u) << int(key);
            if (sent) {
                EXPECT_EQ(images[0], ImageFor(*sent)) << int(key);
            }
        }
        EXPECT_EQ(state.outputFrequency, 7100000) << "keying leaves the output frequency";
        f.fskCheckBox.click();
        // While keying, the device is kept open between ticks. Switching off has to close it, and
        // a handle left over would show up here as a count above zero.
        EXPECT_EQ(usbsim::openHandleCount(), 0);
    }
}

TEST_F(MainWindowTest, KeyingDisablesTheEntryControls) {
    MainWindow& f = CreateOnline();
    f.fskCheckBox.click();
    for (ui::Button* b : f.StepButtons()) EXPECT_FALSE(b->enabled());
    EXPECT_FALSE(f.frequencyField.enabled());
    EXPECT_FALSE(f.unitBox.enabled());
    EXPECT_FALSE(f.WindowItem("generalSetupItem").enabled());
    // The step menu stays usable while keying because choosing a wheel step sends nothing. The
    // step buttons would retune, and the click below shows that a disabled one does not even
    // change the wheel step.
    EXPECT_TRUE(f.step1KHzItem.enabled());
    f.stepUpMHzButton.click();
    EXPECT_EQ(state.wheelStep, 1) << "a disabled button does nothing";

    f.fskCheckBox.click();
    for (ui::Button* b : f.StepButtons()) EXPECT_TRUE(b->enabled());
    EXPECT_TRUE(f.frequencyField.enabled());
    EXPECT_TRUE(f.WindowItem("generalSetupItem").enabled());
}

// The box unchecks itself without running the switch-off, which would
// restart the online poll.
TEST_F(MainWindowTest, KeyingWithoutDeviceUnchecksSilently) {
    for (bool detect : {true, false}) {
        SCOPED_TRACE(detect ? "online detection on" : "online detection off");
        MainWindow& f = Create();
        f.onlineDetectCheckBox.setChecked(detect);
        f.fskCheckBox.click();
        EXPECT_FALSE(f.fskCheckBox.checked());
        EXPECT_EQ(f.onlinePollTimer.enabled(), detect);
        EXPECT_FALSE(f.keyPollTimer.enabled());
        EXPECT_TRUE(f.frequencyField.enabled());
        EXPECT_TRUE(platform.errors.empty());
    }
}

TEST_F(MainWindowTest, KeyingSearchErrorUnchecksAndReports) {
    synth = usbsim::plugSynthesizer();
    // Unlike a missing device, which unchecks the box without a word, a device that is found but
    // cannot be opened is an error the operator has to see.
    synth->failOpens();
    MainWindow& f = Create();
    f.fskCheckBox.click();
    EXPECT_FALSE(f.fskCheckBox.checked());
    EXPECT_FALSE(f.keyPollTimer.enabled());
    ASSERT_EQ(platform.errors.size(), 1u);
    EXPECT_EQ(platform.errors[0].rfind("Warning: cannot open USB device ", 0), 0u);
}

TEST_F(MainWindowTest, KeyingOffRestartsThePollEvenWithDetectionOff) {
    MainWindow& f = CreateOnline();
    f.onlineDetectCheckBox.click();
    f.fskCheckBox.click();
    f.fskCheckBox.click();
    EXPECT_TRUE(f.onlinePollTimer.enabled());
    EXPECT_FALSE(f.keyPollTimer.enabled());
    EXPECT_FALSE(f.onlineDetectCheckBox.checked());
    EXPECT_FALSE(f.onlineIndicator.visible());
    // Without detection the state would simply count as online. The poll restarted by switching
    // keying off reports what it finds, so the unplugged unit turns the state to offline although
    // the indicator stays hidden.
    usbsim::unplug(*synth);
    f.onlinePollTimer.fire();
    EXPECT_FALSE(state.online) << "Online follows the polls again";
}

TEST_F(MainWindowTest, EverySwitchOnSendsOnceWhateverTheKeyWas) {
    MainWindow& f = CreateOnline();
    Type("7.1");
    // Both rounds see the same key bits. The first tick after a switch-on has no earlier reading
    // to compare with and so sends; the second tick finds no change. Round two sends again, so the
    // reading from round one must have been forgotten.
    synth->setKeyBits(0x22);
    for (int round = 1; round <= 2; ++round) {
        f.fskCheckBox.click();
        usbsim::clearTransfers();
        f.keyPollTimer.fire();
        f.keyPollTimer.fire();
        EXPECT_EQ(SentImages().size(), 1u) << "switch-on " << round;
        f.fskCheckBox.click();
    }
}

TEST_F(MainWindowTest, ShortKeyReadSendsNothing) {
    MainWindow& f = CreateOnline();
    Type("7.1");
    f.fskCheckBox.click();
    usbsim::clearTransfers();
    // Makes the first key read deliver too few bytes. That tick must neither send nor record a
    // key, so the next complete read still counts as the first one and sends once.
    synth->failTransfers(usbsim::TransferFault::Short, {.request = Request::READ_KEY, .count = 1});
    f.keyPollTimer.fire();
    EXPECT_TRUE(SentImages().empty()) << "an undelivered key byte is no key byte";
    f.keyPollTimer.fire();
    EXPECT_EQ(SentImages().size(), 1u);
}

TEST_F(MainWindowTest, UnplugDuringKeyingIsQuiet) {
    MainWindow& f = CreateOnline();
    f.fskCheckBox.click();
    usbsim::unplug(*synth);
    usbsim::clearTransfers();
    f.keyPollTimer.fire();
    f.keyPollTimer.fire();
    EXPECT_TRUE(SentImages().empty());
    EXPECT_TRUE(platform.errors.empty());
    // The online poll is stopped while keying, so nothing updates the indicator, and the key ticks
    // themselves report no loss.
    EXPECT_EQ(f.onlineIndicator.brush(), ui::Lime);
}

// --- menus -------------------------------------------------------------------

TEST_F(MainWindowTest, AboutBoxTellsTheBuildAndCloses) {
    MainWindow& f = Create();
    f.WindowItem("aboutItem").click();
    EXPECT_TRUE(about->window.visible());
    EXPECT_EQ(about->window.caption(), "About Kelvane");
    EXPECT_TRUE(f.window.enabled()) << "the About box does not block";

    EXPECT_TRUE(std::regex_match(ProgramVersion, std::regex(R"(\d+\.\d+\.\d+)"))) << ProgramVersion;
    // The last commit's date, or a tarball's admission that it has none.
    EXPECT_TRUE(std::regex_match(ReleaseDate, std::regex(R"(\d{4}-\d\d-\d\d|date unknown)")))
        << ReleaseDate;
    EXPECT_EQ(std::string(BuildPlatform).rfind("Linux ", 0), 0u) << BuildPlatform;
    EXPECT_EQ(about->buildLabel.caption(),
              std::string("Version ") + ProgramVersion + " (" + ReleaseDate + ") for " +
                  BuildPlatform + "\r\rLook at\r    " + UpdatesAddress + "\rfor updates!");

    EXPECT_TRUE(about->closeButton.cancel()) << "Escape closes the box";
    about->closeButton.click();
    EXPECT_FALSE(about->window.visible());
}

TEST_F(MainWindowTest, EachWindowOfTheTableHasItsMenuItemInItsPlace) {
    MainWindow& f = Create();
    const auto names = [](const std::vector<ui::MenuItem*>& items) {
        std::vector<std::string> named;
        for (const ui::MenuItem* item : items) {
            EXPECT_TRUE(item->enabled()) << item->name();
            named.push_back(item->name());
        }
        return named;
    };
    EXPECT_EQ(names(f.WindowItems(MenuPlace::Setup)),
              (std::vector<std::string>{"generalSetupItem", "eepromEditorItem", "flasherItem"}));
    EXPECT_EQ(names(f.WindowItems(MenuPlace::Help)), std::vector<std::string>{"aboutItem"});
    // An unknown name throws instead of returning nothing, so a mistyped item name in a test stops
    // that test at once.
    EXPECT_THROW(f.WindowItem("noSuchItem"), std::out_of_range);

    // A main window that opens no windows offers no items.
    MainWindow alone(dispatcher, *session, windows->Synth());
    EXPECT_TRUE(alone.WindowItems(MenuPlace::Setup).empty());
}

// Stand-ins for the EEPROM editor and the self-flasher, opened as their rows say.
TEST_F(MainWindowTest, ModalWindowsRememberOnlineDetection) {
    ui::Window editor(dispatcher, "window", "EEPROM Editor", 688, 563);
    ui::Window flasher(dispatcher, "window", "Self-Flasher Utility", 688, 453);
    int editorsOwnClose = 0;
    // Added before the editor is handed to the main window, which needs to know about the closing
    // too. The count of one at the end proves that its handling did not replace this handler.
    editor.onClose.add([&] { ++editorsOwnClose; });
    MainWindow& f = CreateOnline();
    f.AddWindow({"editorItem", "&EEPROM", MenuPlace::Setup, Opening::Modal, WhileKeying::Opens},
                editor);
    f.AddWindow({"flasherStandInItem", "&Flash", MenuPlace::Setup, Opening::Modal,
                 WhileKeying::StopsKeying},
                flasher);

    f.fskCheckBox.click();  // keying goes on while the EEPROM editor is open
    f.WindowItem("editorItem").click();
    // The setting is noted before the check box is cleared. In the opposite order the noted value
    // would always be false, and closing the window could never switch detection on again.
    EXPECT_TRUE(f.savedOnlineDetect);
    EXPECT_FALSE(f.onlineDetectCheckBox.checked());
    EXPECT_TRUE(editor.visible());
    EXPECT_FALSE(f.window.enabled());
    EXPECT_TRUE(f.keyPollTimer.enabled());
    EXPECT_TRUE(editor.close());
    EXPECT_TRUE(f.onlineDetectCheckBox.checked()) << "closing restores online detection";
    EXPECT_TRUE(f.window.enabled());
    EXPECT_EQ(editorsOwnClose, 1) << "the editor's own close handler ran as well";

    f.WindowItem("flasherStandInItem").click();  // the self-flasher stops keying first
    EXPECT_FALSE(f.fskCheckBox.checked());
    EXPECT_FALSE(f.keyPollTimer.enabled());
    EXPECT_EQ(state.deviceHandle, nullptr);
    EXPECT_TRUE(flasher.visible());
    EXPECT_TRUE(f.savedOnlineDetect);
    EXPECT_TRUE(flasher.close());
    EXPECT_TRUE(f.onlineDetectCheckBox.checked());
    EXPECT_TRUE(f.onlinePollTimer.enabled());
    EXPECT_FALSE(f.fskCheckBox.checked()) << "keying stays off";
    EXPECT_TRUE(f.window.enabled());

    // Detection that was off stays off.
    f.onlineDetectCheckBox.setChecked(false);
    // The second opening has to note the setting afresh. The value left from the windows opened
    // before is true and would wrongly switch detection on at closing.
    f.WindowItem("editorItem").click();
    EXPECT_FALSE(f.savedOnlineDetect);
    EXPECT_TRUE(editor.close());
    EXPECT_FALSE(f.onlineDetectCheckBox.checked());
    EXPECT_FALSE(f.onlinePollTimer.enabled());
    EXPECT_TRUE(f.window.enabled());
}

// --- tunings from elsewhere ----------------------------------------------------
// The tuner's own rules are tested in tests/tuner_test.cpp; the window shows
// what others tune, and holds the tuner while its modal windows are open.

TEST_F(MainWindowTest, AFrequencyTunedElsewhereShowsInTheFieldAndTheStatusLine) {
    MainWindow& f = CreateOnline();
    Tuner& tuner = windows->Synth().tuner;
    f.unitBox.select(1);  // kHz
    usbsim::clearTransfers();
    // Has more digits than the field can show. If updating the field were taken for typing, the
    // shortened number would be read back and sent, and the count of images would be two instead
    // of one.
    const double hz = 14074000.123456789;
    EXPECT_EQ(tuner.TuneTo(hz), TuneResult::Sent);
    EXPECT_EQ(f.frequencyField.text(), FormatNumber(hz / 1000));
    EXPECT_EQ(f.statusBar.text(), "f(SI570) = " + FormatNumber(hz) + " Hz");
    EXPECT_EQ(SentImages().size(), 1u) << "showing it in the field sends nothing";

    // 3 MHz is refused, so the status line says so, but the field goes on showing the frequency
    // that was really tuned.
    EXPECT_EQ(tuner.TuneTo(3000000), TuneResult::NotSupported);
    EXPECT_EQ(f.statusBar.text(), "frequency not supported");
    EXPECT_EQ(f.frequencyField.text(), FormatNumber(hz / 1000)) << "the field keeps its own";
}

TEST_F(MainWindowTest, AFrequencyTunedOfflineShowsAndTheFirstPollSendsIt) {
    synth = usbsim::plugSynthesizer();
    MainWindow& f = Create();
    // More digits than the field shows: the poll sends the number, not the text.
    const double hz = 10000000.123456789;
    EXPECT_EQ(windows->Synth().tuner.TuneTo(hz), TuneResult::Offline);
    EXPECT_EQ(f.frequencyField.text(), FormatNumber(hz / 1e6));
    EXPECT_TRUE(usbsim::transfers().empty());
    f.onlinePollTimer.fire();
    EXPECT_EQ(SentImages(), (std::vector<std::vector<std::uint8_t>>{ImageFor(hz)}));
    EXPECT_EQ(f.onlineLabel.caption(), "Synthesizer online");
}

TEST_F(MainWindowTest, AFieldTypedAfterAnOfflineTuneIsWhatThePollSends) {
    synth = usbsim::plugSynthesizer();
    MainWindow& f = Create();
    EXPECT_EQ(windows->Synth().tuner.TuneTo(10000000), TuneResult::Offline);
    // Just one frequency can be pending. The typed 7.1 replaces the 10 MHz asked for earlier, so
    // the poll sends a single image and does not pass through the older value.
    Type("7.1");
    f.onlinePollTimer.fire();
    EXPECT_EQ(SentImages(), (std::vector<std::vector<std::uint8_t>>{ImageFor(7100000)}));
}

TEST_F(MainWindowTest, KeyingAndTheModalWindowsHoldTheTuner) {
    MainWindow& f = CreateOnline();
    Tuner& tuner = windows->Synth().tuner;
    struct Case {
        const char* what;
        std::function<void()> hold;
        std::function<void()> release;
    };
    // Each row gives one way to hold the tuner and the matching way to let it go. For keying both
    // are the same click, because it toggles the box; the two windows are opened by their menu
    // items and released by closing them.
    const Case cases[] = {
        {"keying", [&] { f.fskCheckBox.click(); }, [&] { f.fskCheckBox.click(); }},
        {"EEPROM editor", [&] { f.WindowItem("eepromEditorItem").click(); },
         [&] { windows->Of<EepromEditor>().window.close(); }},
        {"self-flasher", [&] { f.WindowItem("flasherItem").click(); },
         [&] { windows->Of<SelfFlasher>().window.close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.hold();
        const std::string shown = f.frequencyField.text();
        // A busy tuner refuses without side effects: the field keeps its text, and the check after
        // the loop covers the sends of all three cases at once.
        EXPECT_EQ(tuner.TuneTo(14074000), TuneResult::Busy);
        EXPECT_EQ(f.frequencyField.text(), shown);
        c.release();
        EXPECT_FALSE(tuner.Busy());
    }
    EXPECT_TRUE(SentImages().empty());
}

// --- several synthesizers ----------------------------------------------------

TEST(KelvaneArguments, TheOptionsAreReadAndAnythingElseIsAUsageError) {
    struct Case {
        std::vector<std::string> arguments;
        ArgumentsOutcome outcome;
        std::optional<std::string> settingsPath;
        std::optional<std::string> device;
        std::string textStart;
    };
    using enum ArgumentsOutcome;
    const std::string usage = "Usage: kelvane [--settings FILE] [--device SERIAL|BUS/DEVICE]";
    // The first argument that cannot be used decides the outcome, so in the last row "--bogus"
    // wins over the "--help" after it. An empty value counts as a missing one. Control characters
    // are written out in the message, the escape byte as \x1B and the newline as \n, so that they
    // cannot act on the terminal.
    const Case cases[] = {
        {{}, Run, {}, {}, ""},
        {{"--settings", "/tmp/a.ini", "--device", "C3D4"}, Run, "/tmp/a.ini", "C3D4", ""},
        {{"--device", "001/004"}, Run, {}, "001/004", ""},
        {{"--help"}, Help, {}, {}, usage},
        {{"-h"}, Help, {}, {}, usage},
        {{"--version"}, Version, {}, {}, "Kelvane "},
        {{"-V"}, Version, {}, {}, "Kelvane "},
        {{"--sttings", "a.ini"}, Wrong, {}, {}, "kelvane: unknown argument '--sttings'\n" + usage},
        {{"a.ini"}, Wrong, {}, {}, "kelvane: unknown argument 'a.ini'\n" + usage},
        {{"\x1b[2Jx\n"}, Wrong, {}, {}, "kelvane: unknown argument '\\x1B[2Jx\\n'\n" + usage},
        {{"--device"}, Wrong, {}, {}, "kelvane: --device needs a value\n" + usage},
        {{"--settings", ""}, Wrong, {}, {}, "kelvane: --settings needs a value\n" + usage},
        {{"--device", "A1B2", "--bogus", "--help"}, Wrong, {}, {}, "kelvane: unknown argument '--bogus'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const KelvaneArguments read = ReadKelvaneArguments(c.arguments);
        EXPECT_EQ(read.outcome, c.outcome);
        EXPECT_TRUE(read.text.starts_with(c.textStart)) << read.text;
        EXPECT_EQ(read.text.empty(), c.outcome == Run);
        // The path and the device are compared for a normal run alone; the other outcomes are
        // described by their text, which in turn is empty for a normal run.
        if (c.outcome != Run) continue;
        EXPECT_EQ(read.settingsPath, c.settingsPath);
        EXPECT_EQ(read.device, c.device);
    }
}

SharedState Choosing(const std::string& device) {
    SharedState settings;
    settings.device = device;
    return settings;
}

void SaveChoice(const std::string& path, const std::string& device) {
    SaveSettings(path, Choosing(device));
}

TEST_F(MainWindowTest, TheTitleNamesTheSynthesizerTheSettingsChoose) {
    // The choice can be empty, a bus and device position or a serial number. The title repeats it
    // as it was given, without needing such a unit to be attached: none is plugged in here.
    for (const std::string device : {"", "002/001", "C3D4"}) {
        SCOPED_TRACE(device);
        SaveChoice(settingsPath, device);
        state = SharedState{};
        CreateWindows();
        EXPECT_EQ(windows->Main().window.caption(),
                  device.empty() ? "Kelvane 2" : "Kelvane 2 \u2013 " + device);
    }
}

TEST_F(MainWindowTest, AChoiceForThisRunDrivesItsSynthesizerAndTheFileKeepsItsOwn) {
    const auto a1b2 = usbsim::plugSynthesizer("001", {.serial = "A1B2"});
    const auto c3d4 = usbsim::plugSynthesizer("002", {.serial = "C3D4"});
    SaveChoice(settingsPath, "A1B2");
    // The argument overrides the device for this run, so the state says C3D4 while the file says
    // A1B2. Saving must write the file's own choice back, or a single run with another unit would
    // change it for good.
    CreateWindows("C3D4");
    MainWindow& f = windows->Main();
    EXPECT_EQ(state.device, "C3D4");
    EXPECT_EQ(f.window.caption(), "Kelvane 2 \u2013 C3D4");

    f.onlinePollTimer.fire();
    ASSERT_EQ(windows->Synth().tuner.TuneTo(7074000), TuneResult::Sent);
    // The tolerance of 0.001 MHz is 1 kHz, wide enough for the difference between the real and the
    // nominal crystal and far too narrow to confuse the two units.
    EXPECT_NEAR(c3d4->outputFrequencyMHz(), 7.074, 1e-3);  // its real crystal is off nominal
    EXPECT_NEAR(a1b2->outputFrequencyMHz(), 56.32, 1e-3) << "the other one is left alone";

    f.window.close();
    SharedState saved;
    LoadSettings(settingsPath, saved);
    EXPECT_EQ(saved.device, "A1B2");
    EXPECT_EQ(saved.frequency, 7074000) << "the rest is saved as ever";
}

TEST_F(MainWindowTest, TwoKelvanesDriveTwoSynthesizersAndASecondOnOneIsRefused) {
    const auto a1b2 = usbsim::plugSynthesizer("001", {.serial = "A1B2"});
    const auto c3d4 = usbsim::plugSynthesizer("002", {.serial = "C3D4"});
    const std::string aPath = dir.file("a1b2.ini");
    const std::string cPath = dir.file("c3d4.ini");
    SaveChoice(aPath, "A1B2");
    SaveChoice(cPath, "C3D4");

    // As the program starts: the settings and the choice, then its lock,
    // then the windows.
    struct Kelvane {
        explicit Kelvane(ui::Dispatcher& dispatcher, const std::vector<std::string>& arguments)
            : read(ReadKelvaneArguments(arguments)),
              session(state, {*read.settingsPath, read.device}) {
            // The settings come first because they may name the device that the lock is for. The
            // windows follow last and are created only when the lock was free, so a refused
            // instance never gets as far as polling or tuning.
            session.LoadSettings();
            lock = session.HoldLock("Kelvane");
            if (lock.outcome == LockOutcome::Free) windows.emplace(dispatcher, session);
        }
        // The order of the members matters: the session is built from the arguments and the state
        // above it, and destruction runs backwards, so the windows go before the lock and the
        // session they depend on.
        KelvaneArguments read;
        SharedState state;
        Session session;
        LockState lock;
        std::optional<KelvaneWindows> windows;
    };
    Kelvane first(dispatcher, {"--settings", aPath});
    Kelvane second(dispatcher, {"--settings", cPath});
    ASSERT_EQ(first.lock.outcome, LockOutcome::Free) << first.lock.error;
    ASSERT_EQ(second.lock.outcome, LockOutcome::Free) << second.lock.error;
    for (Kelvane* kelvane : {&first, &second}) kelvane->windows->Main().onlinePollTimer.fire();
    ASSERT_EQ(first.windows->Synth().tuner.TuneTo(7000000), TuneResult::Sent);
    ASSERT_EQ(second.windows->Synth().tuner.TuneTo(14000000), TuneResult::Sent);
    EXPECT_NEAR(a1b2->outputFrequencyMHz(), 7, 1e-3);
    EXPECT_NEAR(c3d4->outputFrequencyMHz(), 14, 1e-3);

    // The first one's synthesizer, named by its position this time.
    const Kelvane third(dispatcher, {"--settings", cPath, "--device", "001/001"});
    // The argument overrides the C3D4 in the file and names the first unit by position. The lock
    // is refused although the first instance chose the same unit by serial number, so it has to
    // follow the device and not the text that names it.
    EXPECT_EQ(third.lock.outcome, LockOutcome::InUse);
    EXPECT_FALSE(third.windows.has_value());
}

// --- a write a program that died left -------------------------------------------

TEST_F(MainWindowTest, AWriteADeadProgramLeftIsOfferedBackWhenTheSynthesizerIsFound) {
    synth = usbsim::plugSynthesizer();
    std::array<std::uint8_t, 512> held{};
    // Keeps the low byte of a * 7, so address 37 gives 259 - 256 = 3. The varied pattern makes a
    // restored EEPROM easy to tell from one filled with 0xFF.
    for (int a = 0; a < 512; ++a) held[a] = static_cast<std::uint8_t>(a * 7);
    const std::string backup = dir.file("eeprom-0001.hex");
    WriteHexFile(backup, 0, 512, held);
    // Records the start of a write and never its end, which is the trace a program leaves when it
    // dies in between. The backup is written first because the entry refers to it.
    WriteJournal(WriteJournal::DefaultFolder()).Begin({"0001", "0001"}, WriteJob::Eeprom, backup);
    synth->eeprom().fill(0xFF);  // what the write left

    // The refusal runs first on purpose: it must leave both the EEPROM and the journal entry
    // alone, so that the next start asks again. The second pass accepts and depends on that entry
    // still being there.
    for (const bool accepted : {false, true}) {
        SCOPED_TRACE(accepted ? "written back" : "not now");
        platform.questions.clear();
        platform.confirmAnswers = {accepted};
        Create();
        form->onlinePollTimer.fire();
        ASSERT_EQ(platform.questions.size(), 1u);
        EXPECT_TRUE(platform.questions[0].message.starts_with("An EEPROM write to 0001 was interrupted on "))
            << platform.questions[0].message;
        EXPECT_TRUE(platform.questions[0].message.ends_with(
            "; the backup " + backup + " holds its earlier contents.\n\nWrite the backup back now?"));
        EXPECT_EQ(platform.questions[0].accept, "Write back");
        EXPECT_EQ(platform.questions[0].reject, "Not now");
        // One comparison serves both passes: after a refusal the contents must differ from the
        // backup, and after an acceptance they must equal it in full.
        EXPECT_EQ(synth->eeprom() == held, accepted);
        if (accepted) {
            EXPECT_TRUE(form->statusBar.text().starts_with("EEPROM written: all 512 bytes."))
                << form->statusBar.text();
        }

        // Once a run: the next polls that find it ask nothing more.
        usbsim::unplug(*synth);
        form->onlinePollTimer.fire();
        usbsim::plug("001", synth);
        form->onlinePollTimer.fire();
        EXPECT_EQ(platform.questions.size(), 1u);
    }
    EXPECT_TRUE(platform.errors.empty()) << platform.errors.front();
    EXPECT_TRUE(WriteJournal(WriteJournal::DefaultFolder()).Interrupted().empty())
        << "written back, it is no longer left";
    platform.questions.clear();
    Create();
    form->onlinePollTimer.fire();
    EXPECT_TRUE(platform.questions.empty());
}

// --- the transmitter -------------------------------------------------------------

TEST_F(MainWindowTest, TheTransmitIndicatorShowsTheLineWhoeverKeysIt) {
    MainWindow& f = CreateOnline();
    SynthesizerRig& rig = windows->Synth().rig;
    // Checks all the places that show the line together with the simulated line itself. After each
    // switch below, the button and the menu item have to agree, whichever of them or the rig was
    // used.
    const auto shows = [&](bool transmitting) {
        EXPECT_EQ(f.transmitLabel.caption(), transmitting ? "TX" : "RX");
        EXPECT_EQ(f.transmitLabel.textRole(),
                  transmitting ? ui::TextRole::Error : ui::TextRole::Plain);
        EXPECT_EQ(f.pttButton.down(), transmitting);
        EXPECT_EQ(f.pttItem.checked(), transmitting);
        EXPECT_EQ(synth->rxTxLevel(), transmitting ? 1 : 0);
    };
    shows(false);
    ASSERT_EQ(rig.SetPtt(true), RigResult::Ok);
    shows(true);
    ASSERT_EQ(rig.SetPtt(false), RigResult::Ok);
    shows(false);
    f.pttButton.click();
    shows(true);
    f.pttItem.click();
    shows(false);
    f.pttItem.click();
    shows(true);
    f.pttButton.click();
    shows(false);

    usbsim::unplug(*synth);
    f.pttButton.click();
    EXPECT_EQ(f.statusBar.text(), "PTT: the synthesizer is not attached");
    // The click alone would leave the button pressed. Because the switch failed, the button has to
    // be put back, or it would claim a transmission that is not taking place.
    EXPECT_FALSE(f.pttButton.down()) << "the button shows the line as it is";
}

// While FSK keying, the lamp shows the key: mark while down, space while up.
TEST_F(MainWindowTest, TheKeyLampFollowsTheKeyWhileKeying) {
    MainWindow& f = CreateOnline();
    EXPECT_FALSE(f.keyLamp.visible());
    EXPECT_FALSE(f.keyLabel.visible());
    f.fskCheckBox.click();
    ASSERT_TRUE(windows->Synth().keyer.Keying());
    EXPECT_TRUE(f.keyLamp.visible());
    EXPECT_EQ(f.keyLabel.caption(), "Key not read yet");
    // Bit 0x20 clear means that the key is down, so 0x02 is Mark and 0x22 is Space. Mark comes
    // twice to show that the lamp also changes back.
    for (const auto& [bits, caption, brush] :
         {std::tuple{0x02, "Mark", ui::Red}, {0x22, "Space", ui::Gray}, {0x02, "Mark", ui::Red}}) {
        synth->setKeyBits(static_cast<std::uint8_t>(bits));
        f.keyPollTimer.fire();
        EXPECT_EQ(f.keyLabel.caption(), caption);
        EXPECT_EQ(f.keyLamp.caption(), std::string("FSK key: ") + caption);
        EXPECT_EQ(f.keyLamp.brush(), brush);
    }
    EXPECT_EQ(f.transmitLabel.caption(), "RX") << "keying the frequency is not the RX/TX line";
    f.fskCheckBox.click();
    EXPECT_FALSE(f.keyLamp.visible());
}

TEST_F(MainWindowTest, ALineFoundKeyedIsPutToReceiveAndEveryEndLeavesItThere) {
    synth = usbsim::plugSynthesizer();
    // A separate state does the keying, so the program under test has no record of it and can
    // learn of the keyed line from the synthesizer alone.
    SharedState crashed;
    ASSERT_TRUE(SetRxTxLine(crashed, true));  // what a controller that crashed left
    ASSERT_EQ(synth->rxTxLevel(), 1);
    MainWindow& f = Create();
    f.onlinePollTimer.fire();
    EXPECT_EQ(synth->rxTxLevel(), 0) << "not inherited";
    EXPECT_EQ(f.transmitLabel.caption(), ReceivingText);

    // Keyed by a rig client, then ended by a signal or a lost display.
    ASSERT_EQ(windows->Synth().rig.SetPtt(true), RigResult::Ok);
    f.frequencyField.edited("7.1");
    f.frequencyField.typeKey('\r');  // keyed, typing waits for Enter
    f.fskCheckBox.click();
    // At this moment the line is keyed, FSK keying holds the device open and the settings are
    // unsaved. An end without the usual closing has to settle all three, and it cannot ask the
    // operator anything.
    f.OnEndWithoutClose();
    EXPECT_EQ(synth->rxTxLevel(), 0);
    EXPECT_FALSE(windows->Synth().keyer.Keying());
    EXPECT_EQ(state.deviceHandle, nullptr) << "the kept link closed";
    SharedState saved;
    ASSERT_TRUE(LoadSettings(settingsPath, saved).existed) << "the settings saved";
    EXPECT_EQ(saved.frequency, 7100000);
}

TEST_F(MainWindowTest, SettingsThatChangedAreSavedOnceTheyStandATick) {
    MainWindow& f = CreateOnline();
    const auto savedFrequency = [&] {
        SharedState saved;
        LoadSettings(settingsPath, saved);
        return saved.frequency;
    };
    // A change is written on the second tick that sees the same values. The first tick after the
    // edit merely notes them, so a frequency still being turned is not written at each step, and
    // later ticks find nothing new to write.
    f.settingsSaveTimer.fire();
    EXPECT_FALSE(std::filesystem::exists(settingsPath)) << "nothing changed, nothing written";
    f.frequencyField.edited("7.1");
    f.settingsSaveTimer.fire();
    EXPECT_FALSE(std::filesystem::exists(settingsPath)) << "still being tuned";
    f.settingsSaveTimer.fire();
    EXPECT_EQ(savedFrequency(), 7100000) << "a kill now keeps it";
    // The file's time shows whether it was written again, which its contents could not, since the
    // same settings would be saved.
    const auto written = std::filesystem::last_write_time(settingsPath);
    f.settingsSaveTimer.fire();
    EXPECT_EQ(std::filesystem::last_write_time(settingsPath), written) << "written once";

    // A calibration's crystal, as any other change.
    windows->Synth().calibration.Calibrate(56.32);
    // The crystal found by the calibration goes through the same two ticks as a typed frequency.
    // It is compared with the simulated unit's real crystal to within 0.000001 MHz, which is 1 Hz.
    f.settingsSaveTimer.fire();
    f.settingsSaveTimer.fire();
    SharedState saved;
    LoadSettings(settingsPath, saved);
    EXPECT_NEAR(saved.crystalMHz, synth->options().crystalMHz, 1e-6);
}

TEST_F(MainWindowTest, WithSeveralAttachedTheTitleNamesTheFirstFound) {
    usbsim::plugSynthesizer("001", {.serial = "A1B2"});
    Create();
    form->onlinePollTimer.fire();
    EXPECT_EQ(form->window.caption(), "Kelvane 2") << "alone, it needs no name";

    // The second unit's serial number contains an escape sequence. No device has been chosen, so
    // the first unit found is driven, and its name now appears in the title because there is more
    // than one to tell apart.
    usbsim::plugSynthesizer("002", {.serial = "C3D4\x1b[2J"});
    Create();
    form->onlinePollTimer.fire();
    EXPECT_EQ(form->window.caption(), "Kelvane 2 \u2013 A1B2") << "the one it drives";
    // The choice is changed in the state and the title refreshed by hand, without a new start. The
    // escape byte must appear as the text \x1B and not reach the title bar as a control character.
    state.device = "C3D4\x1b[2J";
    form->ShowChosenSynthesizer();
    EXPECT_EQ(form->window.caption(), "Kelvane 2 \u2013 C3D4\\x1B[2J") << "shown escaped";
}

}  // namespace
