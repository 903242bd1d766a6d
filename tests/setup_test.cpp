// The setup dialog, driven through its controls against the emulated device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>

#include "common/AppError.h"
#include "common/NumberText.h"
#include "synthesizer/Settings.h"
#include "devicelink/Requests.h"
#include "eeprom/Backups.h"
#include "support/KelvaneFixture.h"
#include "support/Requests.h"
#include "support/StoredCalibration.h"
#include "usbsim/UsbSim.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Image = std::array<std::uint8_t, 512>;

// The whole text of the error a failed search puts in platform.errors. The tests compare it
// character for character, so a change of the wording, the vid or the pid in the message has to be
// made here too.
const std::string kNotFound =
    "Could not find USB device \"VELKOR-I2C\" with vid=$16C0 and pid=$5DC !";

// Holds what the dialog's tests share: ways to bring the windows up offline or online, to type and
// click as the operator does, and to look at the result on the wire and in the settings file. Both
// pointers are null until Create has run, so a test calls Create or CreateOnline before ClickOk or
// SavedSettings.
class SetupDialogTest : public KelvaneFixture {
protected:
    // Builds the windows and points main and setup at them. A test that needs stored settings
    // writes them with SaveSettings before this call, since the windows load them as they come up.
    // Tests that loop over cases call it once per case, and the pointers then name the latest
    // windows.
    SetupDialog& Create() {
        CreateWindows();
        main = &windows->Main();
        setup = &windows->Of<SetupDialog>();
        return *setup;
    }

    // Online at `frequency` (typed in the main window, MHz), the start-up send done.
    SetupDialog& CreateOnline(usbsim::SynthesizerOptions options = {},
                              const std::string& frequency = "7.1") {
        // The device is plugged in before the windows exist, so that the first poll finds it. The
        // serial is fixed to "001" unless a test plugs its own.
        synth = usbsim::plugSynthesizer("001", std::move(options));
        Create();
        // The timer does not run by itself here: a test fires it by hand, and that is when the
        // program notices a device that came or went. It comes before the frequency, so that the
        // edit is made while online.
        main->onlinePollTimer.fire();
        main->frequencyField.edited(frequency);
        setup->window.show();
        // Drops the log of the start-up work, so the counts in a test cover just what the test
        // itself causes. SET_REGISTERS appearing once later means one image sent by that test's
        // own action.
        usbsim::clearTransfers();
        return *setup;
    }

    // Sends keys one at a time through the field's key filter, appending to what is there.
    // Edit::setText goes round that filter, which is how other tests get text such as "0x55" into
    // the address field; they need it to reach the checks behind the filter.
    static void TypeInto(ui::Edit& field, const std::string& keys) {
        for (char key : keys) field.typeKey(key);
    }

    // OK, as the operator clicks it: whether the dialog closed.
    bool ClickOk() {
        // The answer is read from the window's visibility, so the dialog has to be shown before
        // the call. On a hidden dialog this would report a close whether or not OK accepted the
        // fields.
        setup->okButton.click();
        return !setup->window.visible();
    }

    // The settings are written when the main window closes, so this ends the run of the program.
    // Call it last in a test and keep the returned text if more than one check needs it.
    std::string SavedSettings() {
        main->window.close();
        return ReadWholeFile(settingsPath);
    }

    // The last image sent is the operator's frequency, and the SI570 makes it.
    void ExpectWorkingFrequencyLast() {
        // Works out the expected image from the state instead of from the log, so it catches a
        // frequency sent with a crystal value that was later put back. The state holds hertz and
        // FindDividers takes MHz, hence the 1e6.
        const auto sent = Requests(Request::SET_REGISTERS);
        // A failed ASSERT leaves this helper alone and the calling test runs on. It has to stand
        // before sent.back(), which is undefined on an empty vector.
        ASSERT_FALSE(sent.empty());
        const auto dividers = FindDividers(state.outputFrequency / 1e6, state.TuningCrystalMHz());
        ASSERT_TRUE(dividers.has_value());
        const RegisterImage image =
            PackRegisters(dividers->hsDivCode, dividers->n1Code, dividers->rfreq);
        // Both ends are compared: what went over the wire last, and what the emulated chip holds.
        // An image that was sent but not taken up would pass the first check and fail the second.
        EXPECT_EQ(sent.back().data, Bytes(image.begin(), image.end()));
        EXPECT_EQ(synth->registers(), image);
    }

    // Neither is owned here: both point into the windows object, and a new call of Create sets
    // them again.
    MainWindow* main = nullptr;
    SetupDialog* setup = nullptr;
};

// --- fields ------------------------------------------------------------------

TEST_F(SetupDialogTest, FieldsShowTheLoadedSettings) {
    SharedState saved;
    // Each value differs from its default, so a field that ignored the file would show. 0x0A tests
    // two things at once: the field pads to two hexadecimal digits, "0A", and the label gives the
    // same number in decimal, 10.
    saved.i2cAddress = 0x0A;
    saved.multiplier = 4;
    saved.offsetMHz = -0.5;
    saved.factoryStartupMHz = 10;
    saved.userIncrement = 2500;
    saved.fskShift = 170;
    SaveSettings(settingsPath, saved);
    SetupDialog& s = Create();
    EXPECT_EQ(s.i2cAddressField.text(), "0A");
    EXPECT_EQ(s.i2cAddressDecimalLabel.caption(), "hex  =  10 decimal");
    EXPECT_EQ(s.multiplierField.text(), "4");
    EXPECT_EQ(s.offsetField.text(), "-0.5");
    EXPECT_EQ(s.factoryStartupField.text(), "10");
    EXPECT_EQ(s.userIncrementField.text(), "2500");
    EXPECT_EQ(s.fskShiftField.text(), "170");
    EXPECT_FALSE(s.startupMemoryCheckBox.checked());
    EXPECT_FALSE(s.eraseButton.visible()) << "the erase has no button of its own";
    EXPECT_TRUE(usbsim::transfers().empty());
}

// The address is one the settings file takes too: a 7-bit one.
TEST_F(SetupDialogTest, AddressIsHexadecimalAndSevenBits) {
    SetupDialog& s = Create();
    s.window.show();
    // 7F is the highest 7-bit address: 7 * 16 + 15 = 127. The label follows the edit at once while
    // the state keeps 0x55, so the two can differ for as long as the dialog is open.
    s.i2cAddressField.edited("7F");
    EXPECT_EQ(state.i2cAddress, 0x55) << "taken at OK";
    EXPECT_EQ(s.i2cAddressDecimalLabel.caption(), "hex  =  127 decimal");
    EXPECT_FALSE(s.inputError);

    struct Case {
        const char* text;
        const char* status;
    };
    const char* const notHex = "Enter the I2C address as a hexadecimal number!";
    const char* const notSevenBits = "The I2C address must be a 7-bit one, 0x01 to 0x7F!";
    // The first five rows are refused as text: empty, nine digits, a prefix, a space inside. The
    // others are good hexadecimal but out of range. 155 is 0x155 = 341, whose low byte is 0x55,
    // the default address: cut to a byte it would look valid, so the range has to be checked on
    // the full number.
    const Case cases[] = {
        {"", notHex},          {"123456789", notHex}, {"0x55", notHex},
        {"5 5", notHex},       {"0", notSevenBits},   {"80", notSevenBits},
        {"1FF", notSevenBits}, {"155", notSevenBits},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Beeps and focus requests add up over the test, so each case measures from its own start.
        // The setText("7F") that ends the pass puts a good address back, which means the next
        // refusal is the new text's doing.
        const int beeps = platform.beeps;
        const int focus = s.i2cAddressField.focusRequests();
        s.i2cAddressField.setText(c.text);
        EXPECT_EQ(s.statusBar.text(), c.status);
        EXPECT_EQ(s.i2cAddressField.problem(), c.status) << "marked on the field";
        EXPECT_TRUE(s.inputError);
        EXPECT_EQ(platform.beeps, beeps + 1);
        EXPECT_EQ(s.i2cAddressField.focusRequests(), focus + 1);
        // A refused text leaves the label at the last number that could be taken, the 127 from the
        // 7F before the loop, and not at a half-read value.
        EXPECT_EQ(s.i2cAddressDecimalLabel.caption(), "hex  =  127 decimal");
        EXPECT_FALSE(ClickOk()) << "refused while the address cannot be taken";
        EXPECT_EQ(state.i2cAddress, 0x55);
        s.i2cAddressField.setText("7F");
        EXPECT_EQ(s.i2cAddressField.problem(), "");
    }
    s.i2cAddressField.edited("60");
    EXPECT_EQ(s.statusBar.text(), "");
    EXPECT_TRUE(ClickOk());
    EXPECT_EQ(state.i2cAddress, 0x60);
}

// Follows keys through three filters. The address field drops g and the point from "1g.F" and
// keeps "1F"; the number fields drop x and the semicolon but let e through, so "1x;e3" becomes
// "1e3". What those texts mean as numbers is checked after OK, since the state is not touched
// before.
TEST_F(SetupDialogTest, KeysPassTheirFieldsFilter) {
    SetupDialog& s = Create();
    s.i2cAddressField.setText("");
    TypeInto(s.i2cAddressField, "1g.F");
    EXPECT_EQ(s.i2cAddressField.text(), "1F");
    s.fskShiftField.setText("");
    TypeInto(s.fskShiftField, "1x;e3");
    EXPECT_EQ(s.fskShiftField.text(), "1e3");
    s.multiplierField.setText("");
    TypeInto(s.multiplierField, "2,5");
    // Pasted text is refused as a whole and not stripped of its bad characters: the field stays at
    // "0" and does not become "12".
    EXPECT_FALSE(s.offsetField.received("12a")) << "pasted text passes the same filter";
    EXPECT_EQ(s.offsetField.text(), "0");
    // Shown only now, because ClickOk judges by the window disappearing. What was typed while the
    // dialog was hidden is still in the fields and is what OK takes.
    s.window.show();
    ASSERT_TRUE(ClickOk());
    EXPECT_EQ(state.fskShift, 1000) << "1e3 reads as 1000 Hz";
    EXPECT_EQ(state.multiplier, 2.5) << "a decimal comma is the point";
}

// The field is checked after each key, so a negative number has to pass through a state that is
// refused. The error must not swallow the minus sign: the keys that follow complete it to "-10.7"
// and clear the message, the flag and the mark on the field.
TEST_F(SetupDialogTest, ANegativeOffsetTypedKeyByKey) {
    SetupDialog& s = CreateOnline({}, "17.1");
    s.offsetField.setText("");
    s.offsetField.typeKey('-');
    EXPECT_EQ(s.statusBar.text(), "Enter the frequency offset as a number!")
        << "a lone minus sign is no number yet";
    EXPECT_TRUE(s.inputError);
    TypeInto(s.offsetField, "10.7");
    EXPECT_FALSE(s.inputError);
    EXPECT_EQ(s.statusBar.text(), "");
    EXPECT_EQ(s.offsetField.problem(), "");

    // OK sends the frequency with the offset: 17.1 MHz - 10.7 MHz.
    ASSERT_TRUE(ClickOk());
    EXPECT_EQ(state.offsetMHz, -10.7);
    // The image is computed with the nominal crystal, but the emulated chip runs on its own, so
    // its output is off by the ratio of the two. Multiplying by nominal over real takes that out.
    // With 114.2852 against 114.285 MHz the ratio is about 1.75 ppm, or 11 Hz at 6.4 MHz, far more
    // than the 1 Hz allowed here.
    EXPECT_NEAR(synth->outputFrequencyMHz() * NominalCrystal / synth->options().crystalMHz, 6.4, 1e-6);
}

TEST_F(SetupDialogTest, UnreadableNumbersAreMarkedAndNeverTaken) {
    SetupDialog& s = Create();
    s.window.show();
    struct Field {
        ui::Edit* field;
        double* setting;
        const char* name;
    };
    // Ties each field to the setting it feeds and to the name used in its message, so one loop can
    // check five fields. The pointers stay good for the whole test because the windows are created
    // once.
    const Field fields[] = {
        {&s.multiplierField, &state.multiplier, "frequency multiplier"},
        {&s.offsetField, &state.offsetMHz, "frequency offset"},
        {&s.factoryStartupField, &state.factoryStartupMHz, "factory startup frequency"},
        {&s.userIncrementField, &state.userIncrement, "mouse-wheel user increment"},
        {&s.fskShiftField, &state.fskShift, "FSK shift"},
    };
    for (const Field& f : fields) {
        const double before = *f.setting;
        const std::string message = std::string("Enter the ") + f.name + " as a number!";
        for (const char* text : {"-", "1.2.3", "e", "", "."}) {
            SCOPED_TRACE(f.field->name() + " <" + text + ">");
            // Starts each text from a field that is in order. Without this, the mark or the beep
            // seen below might be left over from the text before.
            f.field->setText("3");
            ASSERT_EQ(f.field->problem(), "");
            const int beeps = platform.beeps;
            f.field->setText(text);
            // The point is a number, so it needs its own branch: 0 is taken for the offset, the
            // increment and the FSK shift, and refused for the other two. The branch skips the
            // click on OK, which would close the dialog for the fields that accept it.
            if (std::string(text) == ".") {
                // A lone point reads as 0, which the multiplier's and the
                // startup frequency's rules refuse.
                const bool refused = f.field == &s.multiplierField || f.field == &s.factoryStartupField;
                EXPECT_EQ(f.field->problem().empty(), !refused) << f.field->problem();
                continue;
            }
            EXPECT_EQ(s.statusBar.text(), message);
            EXPECT_EQ(f.field->problem(), message);
            EXPECT_EQ(platform.beeps, beeps + 1);
            EXPECT_FALSE(ClickOk());
            EXPECT_EQ(*f.setting, before) << "nothing taken";
            // Leaving the field checks it again, and sends the focus back.
            const int focus = f.field->focusRequests();
            f.field->leave();
            EXPECT_EQ(f.field->focusRequests(), focus + 1);
        }
        // The inner loop ends on ".", which two of the fields refuse. Putting 1 in leaves this
        // field acceptable, so that the next field's refusals at OK are its own, and the last OK
        // can take 1 for each of them.
        f.field->setText("1");
    }
    ASSERT_TRUE(ClickOk());
    for (const Field& f : fields) EXPECT_EQ(*f.setting, 1) << f.name;
}

TEST_F(SetupDialogTest, TheRigControlPortIsAWholeNumberUpTo65535) {
    SharedState saved;
    saved.rigControlPort = 4532;
    SaveSettings(settingsPath, saved);
    SetupDialog& s = Create();
    EXPECT_EQ(s.rigControlPortField.text(), "4532");
    struct Case {
        std::string text;
        bool good;
    };
    // The order of the cases matters. 0 and 65535 are taken, and the three refused ones after them
    // must leave the state at 65535, the last port accepted. 65536 is one more than 16 bits hold
    // and would wrap to 0, a valid port, if it were cut down before the check.
    for (const Case& c : {Case{"0", true}, Case{"65535", true}, Case{"65536", false},
                          Case{"", false}, Case{"123456", false}}) {
        SCOPED_TRACE(c.text);
        // An accepted port closes the dialog, so each pass shows it again before ClickOk can tell
        // a close from a refusal.
        s.window.show();
        s.rigControlPortField.setText(c.text);
        EXPECT_EQ(s.inputError, !c.good);
        if (!c.good) {
            EXPECT_EQ(s.statusBar.text(), "Enter the rig-control port as a number from 0 to 65535!");
        }
        EXPECT_EQ(ClickOk(), c.good);
        EXPECT_EQ(state.rigControlPort, c.good ? std::stoi(c.text) : 65535);
    }
    s.rigControlPortField.setText("");
    // The filter of this field is narrower than that of the number fields: the point goes as well
    // as the letter, so "45x.32" is left as "4532".
    TypeInto(s.rigControlPortField, "45x.32");
    EXPECT_EQ(s.rigControlPortField.text(), "4532") << "digits only";
    EXPECT_TRUE(ClickOk());
    EXPECT_NE(SavedSettings().find("RigctlPort=4532\r\n"), std::string::npos);
}

// inputError tells how the latest check went, not whether some field is bad. Here the multiplier
// is bad, then a good increment clears the flag. An OK that relied on the flag would close with
// "2.." still on show, so it has to check the fields again and send the focus to the one refused.
TEST_F(SetupDialogTest, OkRechecksEveryField) {
    SetupDialog& s = Create();
    s.window.show();
    s.multiplierField.edited("2");
    s.multiplierField.setText("2..");
    ASSERT_TRUE(s.inputError);
    s.userIncrementField.edited("2500");
    ASSERT_FALSE(s.inputError) << "one flag for all fields";
    EXPECT_EQ(s.multiplierField.problem(), "Enter the frequency multiplier as a number!")
        << "still marked";
    const int focus = s.multiplierField.focusRequests();
    EXPECT_FALSE(ClickOk()) << "the multiplier field still shows text never stored";
    EXPECT_EQ(s.statusBar.text(), "Enter the frequency multiplier as a number!");
    EXPECT_EQ(s.multiplierField.focusRequests(), focus + 1);
    // The good "2" typed first was never taken either, since edits reach the state at OK. The
    // increment waits too: OK takes the fields together or not at all.
    EXPECT_EQ(state.multiplier, 1);
    EXPECT_EQ(state.userIncrement, 12500) << "nothing taken while one field is refused";
    s.multiplierField.setText("2");
    EXPECT_TRUE(ClickOk());
    EXPECT_EQ(state.multiplier, 2);
    EXPECT_EQ(state.userIncrement, 2500);
}

// Cancel, Escape's button, and the title bar's close, which is Cancel too.
TEST_F(SetupDialogTest, CancelPutsBackTheOpenedValuesAndSendsNothing) {
    SetupDialog& s = CreateOnline();
    // Runs both ways of cancelling on the same dialog. The second pass also shows that the first
    // left nothing behind, as it starts from the same opened values.
    for (const bool byTitleBar : {false, true}) {
        SCOPED_TRACE(byTitleBar ? "title bar" : "Cancel");
        s.window.show();
        // The settings as text serve as a snapshot: one comparison covers whatever would be
        // written to the file, including settings this dialog has no field for.
        const std::string settingsBefore = SettingsText(state);
        EXPECT_TRUE(s.cancelButton.cancel()) << "Escape clicks it";
        s.i2cAddressField.edited("60");
        s.multiplierField.edited("2");
        s.offsetField.edited("-1");
        s.userIncrementField.edited("100");
        s.factoryStartupField.edited("10");
        s.rigControlPortField.edited("4532");
        // The bad edit comes last because the flag follows the latest check. This way the dialog
        // is cancelled in its error state, and the checks below can see that the message, the mark
        // and the flag go away too.
        s.fskShiftField.edited("");
        ASSERT_TRUE(s.inputError);
        usbsim::clearTransfers();

        if (byTitleBar) {
            ASSERT_TRUE(s.window.close());
        } else {
            s.cancelButton.click();
        }
        EXPECT_FALSE(s.window.visible());
        EXPECT_EQ(SettingsText(state), settingsBefore);
        // Descriptor reads are let through, as looking for the device makes them. Any other
        // request would mean that cancelling sent something to the synthesizer.
        for (const auto& t : usbsim::transfers())
            EXPECT_EQ(t.request, Request::GET_DESCRIPTOR) << "sent request " << t.request;
        EXPECT_EQ(s.i2cAddressField.text(), "55");
        EXPECT_EQ(s.i2cAddressDecimalLabel.caption(), "hex  =  85 decimal");
        EXPECT_EQ(s.multiplierField.text(), "1");
        EXPECT_EQ(s.offsetField.text(), "0");
        EXPECT_EQ(s.userIncrementField.text(), "12500");
        EXPECT_EQ(s.factoryStartupField.text(), "56.32");
        EXPECT_EQ(s.fskShiftField.text(), "100");
        EXPECT_EQ(s.fskShiftField.problem(), "");
        EXPECT_EQ(s.rigControlPortField.text(), "0");
        EXPECT_EQ(s.statusBar.text(), "");
        EXPECT_FALSE(s.inputError);
    }
    // The program ends with the dialog open and an edit in it.
    s.window.show();
    // Closing the main window here saves the settings while the dialog is still open. The 3 in the
    // field was not confirmed with OK, so the file must get the multiplier 1.
    s.multiplierField.edited("3");
    EXPECT_NE(SavedSettings().find("\r\nMultiplier= 1.00000000000000E+0000\r\n"),
              std::string::npos)
        << "the file keeps what the dialog opened with";
}

// What the dialog does to the synthesizer takes the address it shows, and
// Cancel puts the address back.
TEST_F(SetupDialogTest, WorkOnTheSynthesizerUsesTheAddressShown) {
    // Edits wait for OK, but the buttons and the startup box act at once and must reach the chip
    // at the address on show. The request therefore carries 5A while the edit is unconfirmed, and
    // Cancel brings 55 back to the state and the field.
    SetupDialog& s = CreateOnline();
    s.i2cAddressField.edited("5A");
    s.startupMemoryCheckBox.click();
    ASSERT_EQ(Requests(Request::SET_STARTUP_MODE).size(), 1u);
    EXPECT_EQ(Requests(Request::SET_STARTUP_MODE)[0].value, 0x5A);
    s.cancelButton.click();
    EXPECT_EQ(state.i2cAddress, 0x55);
    EXPECT_EQ(s.i2cAddressField.text(), "55");

    // An address that cannot be taken sends nothing, and says why.
    s.window.show();
    s.i2cAddressField.edited("80");
    // Showing the dialog may itself put transfers in the log, so it is emptied just before the
    // click. The empty log afterwards then belongs to the refused shift.
    usbsim::clearTransfers();
    s.shiftDownButton.click();
    EXPECT_TRUE(usbsim::transfers().empty());
    // The shift is refused before it changes anything, so the crystal value in the program stays
    // in step with the one the device holds.
    EXPECT_EQ(state.crystalMHz, NominalCrystal);
    EXPECT_EQ(s.statusBar.text(), "The I2C address must be a 7-bit one, 0x01 to 0x7F!");
}

// With 7.1 MHz in the main window and a multiplier of 2, the output is 14.2 MHz, held in the state
// as 14200000 Hz. Typing the 2 sends nothing; OK takes it and sends one image.
TEST_F(SetupDialogTest, OkWithMultiplierTwoSendsDoubleTheFrequency) {
    SetupDialog& s = CreateOnline();
    s.multiplierField.edited("2");
    EXPECT_TRUE(Requests(Request::SET_REGISTERS).empty()) << "only OK sends";
    EXPECT_EQ(state.multiplier, 1);
    ASSERT_TRUE(ClickOk());
    EXPECT_FALSE(s.window.visible());
    EXPECT_EQ(state.outputFrequency, 14200000);
    ASSERT_EQ(Requests(Request::SET_REGISTERS).size(), 1u);
    EXPECT_NEAR(synth->outputFrequencyMHz() * NominalCrystal / synth->options().crystalMHz, 14.2,
                1e-6);
    EXPECT_EQ(main->statusBar.text(), "f(SI570) = 14200000 Hz");
}

TEST_F(SetupDialogTest, GeneralOpensTheDialogUnlessKeying) {
    CreateOnline();
    setup->window.hide();
    ASSERT_TRUE(main->WindowItem("generalSetupItem").enabled());
    main->WindowItem("generalSetupItem").click();
    EXPECT_TRUE(setup->window.visible());
    EXPECT_TRUE(main->window.enabled()) << "the main window stays usable";
    // The first click starts keying and the second ends it. The menu item follows both, so the
    // dialog cannot be opened from there while the output is being keyed.
    main->fskCheckBox.click();
    EXPECT_FALSE(main->WindowItem("generalSetupItem").enabled());
    main->fskCheckBox.click();
    EXPECT_TRUE(main->WindowItem("generalSetupItem").enabled());
}

// --- startup mode ------------------------------------------------------------

TEST_F(SetupDialogTest, TheStartupModeBoxTellsTheDevice) {
    SetupDialog& s = CreateOnline();
    s.i2cAddressField.edited("5A");
    s.startupMemoryCheckBox.click();
    s.startupMemoryCheckBox.click();
    const auto sent = Requests(Request::SET_STARTUP_MODE);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].value, 0x5A);
    // In USB terms 0xC0 is a vendor request to the device with the data stage towards the host, so
    // the device answers even though the request changes a setting.
    EXPECT_EQ(sent[0].requestType, 0xC0);
    EXPECT_EQ(sent[1].value, 0xFF);
    EXPECT_EQ(synth->eeprom()[6], 0xFF);
}

// The box must not show a mode the device was never told. Two failures are tried, no device on the
// bus and one that is there but cannot be opened, and each adds an error and takes the tick out
// again. The file then gets MemoryOn=0.
TEST_F(SetupDialogTest, TheStartupModeBoxGoesBackWithoutTheDevice) {
    SetupDialog& s = Create();
    s.startupMemoryCheckBox.click();
    EXPECT_FALSE(s.startupMemoryCheckBox.checked());
    EXPECT_EQ(platform.errors, std::vector<std::string>{kNotFound});

    auto missing = usbsim::plugSynthesizer();
    missing->failOpens();
    s.startupMemoryCheckBox.click();
    EXPECT_FALSE(s.startupMemoryCheckBox.checked()) << "a search error puts it back too";
    ASSERT_EQ(platform.errors.size(), 2u);
    EXPECT_TRUE(usbsim::transfers().empty());
    EXPECT_NE(SavedSettings().find("MemoryOn=0\r\n"), std::string::npos);
}

TEST_F(SetupDialogTest, RememberingAtStartTellsTheDeviceFirst) {
    SharedState saved;
    saved.startupMemory = 1;
    saved.i2cAddress = 0x60;
    SaveSettings(settingsPath, saved);
    // The emulated chip has to sit at the saved address as well, or the request made at start
    // would name an address it does not have.
    synth = usbsim::plugSynthesizer("001", {.i2cAddress = 0x60});
    SetupDialog& s = Create();
    EXPECT_TRUE(s.startupMemoryCheckBox.checked());
    // Descriptor reads are left out, as the search makes them. Comparing the whole list that
    // remains, and not just looking for the request in it, shows that nothing else was sent to the
    // device while the windows came up.
    std::vector<int> vendorRequests;
    for (const auto& t : usbsim::transfers())
        if (t.request != Request::GET_DESCRIPTOR) vendorRequests.push_back(t.request);
    EXPECT_EQ(vendorRequests, std::vector<int>{Request::SET_STARTUP_MODE});
    EXPECT_EQ(Requests(Request::SET_STARTUP_MODE)[0].value, 0x60);
    EXPECT_EQ(synth->eeprom()[6], 0x60);
    EXPECT_TRUE(platform.errors.empty());
    EXPECT_NE(SavedSettings().find("MemoryOn=1\r\n"), std::string::npos);
}

// The saved setting asks for remembering, but there is no device to tell. The program reports it
// once, clears the box and saves 0, so the next start does not ask again.
TEST_F(SetupDialogTest, RememberingAtStartWithoutTheDeviceIsReportedAndDropped) {
    SharedState saved;
    saved.startupMemory = 1;
    SaveSettings(settingsPath, saved);
    SetupDialog& s = Create();
    EXPECT_FALSE(s.startupMemoryCheckBox.checked());
    EXPECT_EQ(platform.errors, std::vector<std::string>{kNotFound});
    EXPECT_NE(SavedSettings().find("MemoryOn=0\r\n"), std::string::npos);
}

// --- erase, reset and calibration --------------------------------------------

TEST_F(SetupDialogTest, CalibrationFindsTheCrystalAndTunesTheRealOutput) {
    struct Case {
        double crystal;
        const char* shown;  // to the hertz, as the calibration word holds it
    };
    // The ppm figures come from the nominal 114.285 MHz: 0.0002 / 114.285 is 1.75 ppm, shown as
    // +1.8, and -0.015 / 114.285 is -131.25 ppm, shown as -131.3.
    for (const Case& c : {Case{114.2852, "Crystal: 114.2852 MHz (+1.8 ppm from nominal)."},
                          Case{114.27, "Crystal: 114.27 MHz (-131.3 ppm from nominal)."}}) {
        const double crystal = c.crystal;
        SCOPED_TRACE(crystal);
        // Each crystal needs a fresh bus, state and backup folder. A backup left from the first
        // pass would make two, and the status line is compared with the name of the single one.
        usbsim::reset();
        state = SharedState{};
        std::filesystem::remove_all(dir.file("data"));
        SetupDialog& s = CreateOnline({.crystalMHz = crystal});
        s.startupMemoryCheckBox.click();  // remembered before; the erase forgets it
        usbsim::clearTransfers();
        const long long start = usbsim::nowMs();

        s.calibrateButton.click();
        // The message after << is evaluated only if the check fails, and then the list is not
        // empty, so front() has an element to return.
        EXPECT_TRUE(platform.errors.empty()) << platform.errors.front();
        EXPECT_TRUE(s.window.enabled());
        EXPECT_NEAR(state.crystalMHz, crystal, crystal * 1e-6);
        EXPECT_EQ(s.statusBar.text(),
                  std::string(c.shown) + " The EEPROM was backed up to " + OnlyBackup() + ".");
        EXPECT_EQ(s.crystalLabel.caption(), c.shown) << "the crystal in use, always shown";
        EXPECT_NEAR(synth->outputFrequencyMHz() * 1e6, 7100000, 1) << "the operator's frequency";
        // The crystal is stored as a 32-bit word in bytes 2 to 5, lowest byte first, next to the
        // flag in byte 1. Comparing it with CrystalWord of the state shows that the device and the
        // program hold the same value.
        const std::uint32_t word = LittleEndian32(&synth->eeprom()[2]);
        EXPECT_EQ(word, CrystalWord(state.crystalMHz));
        EXPECT_EQ(synth->eeprom()[1], 0x00) << "marked calibrated";
        EXPECT_FALSE(s.startupMemoryCheckBox.checked()) << "powers up at the factory frequency";
        EXPECT_EQ(synth->eeprom()[6], 0xFF);
        // 512 writes erase the EEPROM byte by byte; the other five are the calibration flag and
        // the four bytes of the crystal word. Tests that make a certain write fail count on these
        // numbers.
        EXPECT_EQ(Requests(Request::EEPROM_WRITE).size(), 512u + 5u);
        EXPECT_EQ(Requests(Request::RESET_DEVICE).size(), 1u);
        EXPECT_NE(std::find(platform.sleeps.begin(), platform.sleeps.end(), 500),
                  platform.sleeps.end());
        EXPECT_GE(usbsim::nowMs() - start, synth->options().restartAbsentMs) << "it waited";
        EXPECT_EQ(s.wrongStartupLabel.caption(), "");
    }
}

TEST_F(SetupDialogTest, EraseAndResetWaitsForTheDevice) {
    SetupDialog& s = CreateOnline();
    // A fill that is neither 0xFF nor 0x00 makes erased bytes stand out. The crystal is moved off
    // nominal on the next line for the same reason: its return to nominal can then be seen.
    synth->eeprom().fill(0x12);
    state.crystalMHz = 114.3;
    s.startupMemoryCheckBox.click();
    s.eraseButton.click();
    EXPECT_EQ(s.statusBar.text(), "EEPROM erased and AVR reset.");
    EXPECT_TRUE(s.window.enabled());
    EXPECT_EQ(state.crystalMHz, NominalCrystal);
    EXPECT_FALSE(s.startupMemoryCheckBox.checked());
    // One request is the operator's own click before the erase. Clearing the box afterwards needs
    // no second one, as the erase has already left 0xFF in byte 6, the value that stands for
    // remembering turned off.
    EXPECT_EQ(Requests(Request::SET_STARTUP_MODE).size(), 1u) << "unchecked without telling";
    EXPECT_TRUE(std::all_of(synth->eeprom().begin(), synth->eeprom().end(),
                            [](auto b) { return b == 0xFF; }));
    // The frequency goes out again, computed with the nominal crystal.
    EXPECT_EQ(Requests(Request::SET_REGISTERS).size(), 1u);
    EXPECT_EQ(main->onlineIndicator.brush(), ui::Lime);
}

TEST_F(SetupDialogTest, AnEraseThatFailsStopsAndSaysHowFarItGot) {
    SetupDialog& s = CreateOnline();
    synth->eeprom().fill(0x12);
    // The first 156 writes, addresses 0 to 155, go through and the next one times out. 156 is
    // 0x9C, the address in the message. The checks below look at byte 155, the last erased, and
    // byte 157, which was not reached.
    synth->failTransfers(usbsim::TransferFault::Timeout, {.request = Request::EEPROM_WRITE, .skip = 156});
    s.eraseButton.click();
    EXPECT_EQ(s.statusBar.text(),
              "Only 156 of 512 bytes were erased; the first that failed is at address 0x009C.");
    EXPECT_EQ(Requests(Request::RESET_DEVICE).size(), 0u) << "no reset after it";
    EXPECT_EQ(synth->eeprom()[155], 0xFF);
    EXPECT_EQ(synth->eeprom()[157], 0x12);
    EXPECT_TRUE(platform.errors.empty());
    EXPECT_TRUE(s.window.enabled());
}

// The device stays away for a minute, longer than the program is willing to wait. The calibration
// then gives up, tries to restore, waits once more and ends with the buttons usable and the backup
// named, since the EEPROM is still erased at that point.
TEST_F(SetupDialogTest, TheWaitForTheDeviceEnds) {
    SetupDialog& s = CreateOnline({.restartAbsentMs = 60000});
    const long long start = usbsim::nowMs();
    s.calibrateButton.click();
    EXPECT_TRUE(platform.errors.empty());
    EXPECT_TRUE(s.window.enabled());
    EXPECT_EQ(s.statusBar.text(),
              "The synthesizer did not come back after its reset. Check its USB cable, then try "
              "again. The EEPROM could not be restored: the synthesizer was not found. The "
              "previous calibration is lost until the backup is written back. Once back, it may "
              "run at its power-up frequency until it is tuned again. The EEPROM was backed up to " +
                  OnlyBackup() + ".");
    // The restore waits for the device once more before it gives up.
    const long long waited = usbsim::nowMs() - start;
    // The lower bound is the 500 ms pause and two full waits, so cutting either wait short fails
    // here. The upper one adds 3 seconds for the other work, which is too little to hide much more
    // waiting.
    EXPECT_GE(waited, 500 + 2 * ResetWaitBoundMs);
    EXPECT_LT(waited, 500 + 2 * ResetWaitBoundMs + 3000) << "the reads, the erase and the polls take a while too";
    EXPECT_TRUE(Requests(Request::READ_REGISTERS).empty()) << "the calibration stopped";
    EXPECT_EQ(main->onlineLabel.caption(), "Synthesizer offline");
}

// Takes the device away at later and later points of a calibration. The error depends on what was
// under way: a device missing when it is looked for gives the search error, one lost during the
// register read gives the count of bytes. In each case the crystal value goes back and the dialog
// can be used again.
TEST_F(SetupDialogTest, ADeviceLostDuringTheCalibration) {
    struct Case {
        const char* where;
        std::function<void(usbsim::Synthesizer&)> lose;
        bool erased;
        std::string error;
    };
    using usbsim::TransferFault;
    // Each function gets the device as an argument because the table is built before CreateOnline
    // plugs one in. skip lets that many matching requests through first, so skip = 1 on
    // SET_STARTUP_MODE loses the device at the second such request.
    const Case cases[] = {
        {"before the erase", [](usbsim::Synthesizer& d) { usbsim::unplug(d); }, false, kNotFound},
        // Scans: the synthesizer found, the line to receive, the read of the EEPROM, the
        // erase, the reset.
        {"before the reset", [](usbsim::Synthesizer& d) { d.unplugAtScan(4); }, true, kNotFound},
        {"before the register read",
         [](usbsim::Synthesizer& d) {
             // The first image is the frequency sent after the reset, the second the zeros.
             d.failTransfers(TransferFault::Unplugged,
                             {.request = Request::SET_REGISTERS, .skip = 1});
         },
         true, kNotFound},
        {"during the register read",
         [](usbsim::Synthesizer& d) {
             d.failTransfers(TransferFault::Unplugged, {.request = Request::READ_REGISTERS});
         },
         true, "The SI570's registers could not be read: only 0 of 6 bytes came."},
        {"before the write",
         [](usbsim::Synthesizer& d) {
             d.failTransfers(TransferFault::Unplugged,
                             {.request = Request::SET_STARTUP_MODE, .skip = 1});
         },
         true, kNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        usbsim::reset();
        state = SharedState{};
        platform.errors.clear();
        SetupDialog& s = CreateOnline();
        // Sets up a calibrated device and a crystal that is neither nominal nor what this chip
        // would be found to have. 0xFF in byte 1 then proves the erase took place, and 114.3 in
        // the state proves the old value came back.
        synth->eeprom()[1] = 0x00;
        state.crystalMHz = 114.3;
        c.lose(*synth);
        s.calibrateButton.click();
        EXPECT_EQ(platform.errors, std::vector<std::string>{c.error});
        EXPECT_TRUE(s.window.enabled()) << "usable again";
        EXPECT_EQ(state.crystalMHz, 114.3) << "the value before";
        EXPECT_EQ(synth->eeprom()[1], c.erased ? 0xFF : 0x00)
            << "no calibration written, and the device gone before it could be restored";
        if (c.erased) {
            EXPECT_TRUE(s.statusBar.text().find("The EEPROM could not be restored") !=
                        std::string::npos)
                << s.statusBar.text();
        }
        ExpectTidyWire();
    }
}

// Six zero bytes in place of the registers leave the estimate with a zero divisor. That comes up
// after the erase, so the EEPROM has to be written back before the error is shown, and the
// frequency sent again with the crystal value from before.
TEST_F(SetupDialogTest, ZeroRegistersAreADivisionErrorAfterTheRestore) {
    SetupDialog& s = CreateOnline();
    synth->eeprom()[1] = 0x00;
    state.crystalMHz = 114.3;
    const Image before = synth->eeprom();
    synth->answerWith({.request = Request::READ_REGISTERS}, std::vector<std::uint8_t>(6, 0));
    s.calibrateButton.click();
    EXPECT_EQ(platform.errors, std::vector<std::string>{"Floating point division by zero"});
    EXPECT_EQ(state.crystalMHz, 114.3);
    EXPECT_EQ(synth->eeprom(), before) << "restored";
    EXPECT_EQ(s.statusBar.text(),
              std::string(RestoredText) + " The EEPROM was backed up to " + OnlyBackup() + ".");
    ExpectWorkingFrequencyLast();
}

// However a calibration ends, it was shown running before its first
// transfer, and its buttons come back with its outcome in the status line.
TEST_F(SetupDialogTest, ACalibrationSaysItRunsUntilItsOutcomeShows) {
    struct Case {
        const char* what;
        std::function<void(SetupDialog&)> prepare;
        std::string statusStart;
        bool error;
    };
    // The functions that use synth capture this, so they look it up when called. At the time the
    // table is built the device of that case is not plugged in yet. An empty statusStart matches
    // any text: those cases check the error and the buttons instead.
    const Case cases[] = {
        {"calibrated", [](SetupDialog&) {}, "Crystal: ", false},
        {"a wrong startup frequency", [](SetupDialog& s) { s.factoryStartupField.edited("10"); },
         "Warning: found crystal not in 110...120MHz!", false},
        {"the device absent", [this](SetupDialog&) { usbsim::unplug(*synth); }, "", true},
        {"an open that fails", [this](SetupDialog&) { synth->failOpens(); }, "", true},
        {"zero registers",
         [this](SetupDialog&) {
             synth->answerWith({.request = Request::READ_REGISTERS}, std::vector<std::uint8_t>(6, 0));
         },
         RestoredText, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbsim::reset();
        state = SharedState{};
        platform.errors.clear();
        std::filesystem::remove_all(dir.file("data"));
        SetupDialog& s = CreateOnline();
        c.prepare(s);
        const std::vector<ui::Button*> buttons = {&s.calibrateButton, &s.eraseButton,
                                                  &s.shiftDownButton, &s.shiftUpButton,
                                                  &s.correctButton, &s.okButton,
                                                  &s.cancelButton};
        // The starting values are the failing ones: no text, a button enabled, a transfer made. If
        // the window were never repainted during the calibration, the checks below would fail
        // instead of passing unnoticed.
        std::optional<std::string> statusPainted;
        bool anyEnabledPainted = true;
        std::size_t transfersBefore = 1;
        platform.whileRepainting = [&] {
            // Keeps what the first repaint saw. Later repaints show later stages and would
            // overwrite the evidence that the message came before the first transfer.
            if (statusPainted) return;
            statusPainted = s.statusBar.text();
            anyEnabledPainted = std::any_of(buttons.begin(), buttons.end(),
                                            [](const ui::Button* b) { return b->enabled(); });
            transfersBefore = usbsim::transfers().size();
        };
        const int repaints = s.window.repaints();
        usbsim::clearTransfers();
        s.calibrateButton.click();
        // The hook holds references to variables of this pass of the loop, so it has to go before
        // they do. A repaint in the next case would otherwise write to variables that no longer
        // exist.
        platform.whileRepainting = nullptr;

        EXPECT_GT(s.window.repaints(), repaints);
        EXPECT_EQ(statusPainted, "Calibrating…");
        EXPECT_FALSE(anyEnabledPainted);
        EXPECT_EQ(transfersBefore, 0u);
        EXPECT_TRUE(s.statusBar.text().starts_with(c.statusStart)) << s.statusBar.text();
        EXPECT_EQ(s.statusBar.text().find("Calibrating"), std::string::npos);
        for (const ui::Button* button : buttons) EXPECT_TRUE(button->enabled()) << button->name();
        EXPECT_EQ(platform.errors.size(), c.error ? 1u : 0u);
        synth->clearFaults();
    }
}

TEST_F(SetupDialogTest, AWrongStartupFrequencyWarnsAndKeepsThePreviousCalibration) {
    SetupDialog& s = CreateOnline();
    // The estimate scales with the startup frequency it is told. The chip really starts at 56.32
    // MHz, so 10 gives 114.285 * 10 / 56.32, about 20.3 MHz, well outside 110 to 120. The result
    // is thrown away and the EEPROM written back.
    s.factoryStartupField.edited("10");
    s.startupMemoryCheckBox.click();
    // Copied after the click on the box, so the image includes the 0x55 that click put in byte 6.
    // Restoring this image therefore turns remembering on again, and the box has to show it.
    const Image before = synth->eeprom();
    s.calibrateButton.click();
    EXPECT_TRUE(platform.errors.empty());
    EXPECT_EQ(s.statusBar.text(),
              "Warning: found crystal not in 110...120MHz! The EEPROM was restored; the previous "
              "calibration is kept. The EEPROM was backed up to " +
                  OnlyBackup() + ".");
    EXPECT_EQ(s.wrongStartupLabel.caption(), "Wrong factory startup frequency selected!");
    EXPECT_EQ(s.startupNearLabel.caption(), "Startup frequency must be near 56.32 MHz");
    EXPECT_EQ(s.wrongStartupLabel.textRole(), ui::TextRole::Error);
    EXPECT_EQ(state.crystalMHz, NominalCrystal) << "not the 20 MHz the estimate gave";
    EXPECT_EQ(synth->eeprom(), before) << "restored";
    EXPECT_TRUE(s.startupMemoryCheckBox.checked())
        << "the restored EEPROM remembers the last frequency";
    EXPECT_EQ(synth->eeprom()[6], 0x55);
    ExpectWorkingFrequencyLast();

    // A later good calibration clears the warnings.
    s.factoryStartupField.edited("56.32");
    s.calibrateButton.click();
    EXPECT_EQ(s.wrongStartupLabel.caption(), "");
    EXPECT_EQ(s.startupNearLabel.caption(), "");
}

TEST_F(SetupDialogTest, TheNearFrequencyIsPaddedToFiveCharacters) {
    // The device starts at 9.5 MHz while the field still says 56.32, so the estimate is out of
    // range and the hint appears. 9.50 has four characters and gets a space in front; 56.32 fills
    // the five by itself.
    SetupDialog& s = CreateOnline({.crystalMHz = NominalCrystal, .factoryStartupMHz = 9.5});
    s.calibrateButton.click();
    EXPECT_EQ(s.startupNearLabel.caption(), "Startup frequency must be near  9.50 MHz");
}

// --- what a calibration keeps ---------------------------------------------------

TEST_F(SetupDialogTest, TheStatusLineSaysTheEepromWasRestored) {
    struct Case {
        const char* what;
        std::function<void(SetupDialog&)> prepare;
        std::string status;  // before the restore and the backup
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"gone longer than the wait after the reset",
         [this](SetupDialog&) { synth->setRestartAbsences({7000}); },
         DidNotComeBackText,
         {}},
        {"zero registers",
         [this](SetupDialog&) {
             synth->answerWith({.request = Request::READ_REGISTERS}, std::vector<std::uint8_t>(6, 0));
         },
         "",
         {"Floating point division by zero"}},
        {"a crystal byte that does not go through",
         [this](SetupDialog&) {
             // The erase uses up 512 writes and two of the five calibration writes pass; the next
             // one fails. count = 1 limits the fault to that write, so the writes of the restore
             // go through.
             synth->failTransfers(usbsim::TransferFault::Fail,
                                  {.request = Request::EEPROM_WRITE, .skip = 514, .count = 1});
         },
         "Crystal: ",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbsim::reset();
        std::filesystem::remove_all(dir.file("data"));
        state = SharedState{};
        platform.errors.clear();
        SetupDialog& s = CreateOnline();
        c.prepare(s);
        s.calibrateButton.click();
        const std::string text = s.statusBar.text();
        EXPECT_TRUE(text.starts_with(c.status)) << text;
        EXPECT_TRUE(text.ends_with(std::string(RestoredText) + " The EEPROM was backed up to " +
                                   OnlyBackup() + "."))
            << text;
        EXPECT_EQ(platform.errors, c.errors);
        ExpectTidyWire();
    }
}

// The settings' own rules check the fields, as they check the file.
TEST_F(SetupDialogTest, FieldsRefuseWhatTheirSettingCannotUse) {
    SetupDialog& s = CreateOnline();
    // The fields are held by reference, so the table works on the dialog's own controls and must
    // not outlive it.
    const struct {
        ui::Edit& field;
        const char* text;
        std::string status;
    } cases[] = {
        {s.factoryStartupField, "0", "The factory startup frequency must be above 0 MHz!"},
        {s.factoryStartupField, "-5", "The factory startup frequency must be above 0 MHz!"},
        {s.multiplierField, "0.0", "The multiplier must be above 0!"},
        {s.rigControlPortField, "70000", "Enter the rig-control port as a number from 0 to 65535!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field.name() + " <" + c.text + ">");
        const int beeps = platform.beeps;
        const SharedState before = state;
        c.field.edited(c.text);
        EXPECT_EQ(s.statusBar.text(), c.status);
        EXPECT_EQ(platform.beeps, beeps + 1);
        EXPECT_EQ(SettingsText(state), SettingsText(before)) << "nothing taken";
        EXPECT_EQ(c.field.problem(), c.status) << "marked on the field";
        EXPECT_FALSE(ClickOk()) << "the field still shows what was not taken";
        // 1 is acceptable in each of these fields. Leaving it there makes the field good again, so
        // the next refusal at OK comes from the next case and not from this one.
        c.field.edited("1");
    }
}

// Calibrate checks the startup frequency first, before the backup, the erase or even the repaint
// that shows it running. An unchanged repaint count and an empty log show that it stopped there,
// and the state still has 56.32, the value it was opened with.
TEST_F(SetupDialogTest, TheStartupFrequencyIsCheckedBeforeAnythingIsSent) {
    SetupDialog& s = CreateOnline();
    struct Case {
        const char* text;
        std::string status;
    };
    const Case cases[] = {
        {"0", "The factory startup frequency must be above 0 MHz!"},
        {"-5", "The factory startup frequency must be above 0 MHz!"},
        {"", "Enter the factory startup frequency as a number!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        s.factoryStartupField.edited(c.text);
        usbsim::clearTransfers();
        const int repaints = s.window.repaints();
        s.calibrateButton.click();
        EXPECT_EQ(s.statusBar.text(), c.status);
        EXPECT_EQ(s.factoryStartupField.problem(), c.status);
        EXPECT_EQ(s.window.repaints(), repaints) << "no calibration started";
        EXPECT_TRUE(platform.errors.empty());
        EXPECT_TRUE(usbsim::transfers().empty());
        EXPECT_EQ(state.factoryStartupMHz, 56.32);
        EXPECT_EQ(s.wrongStartupLabel.caption(), "");
    }
}

TEST_F(SetupDialogTest, WithoutABackupNothingIsErased) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::string status;
    };
    const Case cases[] = {
        {"the backup folder cannot be made",
         [this] { WriteWholeFile(dir.file("data"), "a file"); },
         "Nothing was erased: no backup of the EEPROM could be made. Cannot make the backup "
         "folder"},
        {"a byte of the EEPROM cannot be read",
         [this] {
             // Only the read of address 100 comes back short. Addresses 0 to 99 were read before
             // it, which makes the 100 bytes in the message.
             synth->failTransfers(usbsim::TransferFault::Short,
                                  {.request = Request::EEPROM_READ, .value = 100});
         },
         "Nothing was erased: no backup of the EEPROM could be made. Only 100 of 512 bytes could "
         "be read."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        usbsim::reset();
        std::filesystem::remove_all(dir.file("data"));
        state = SharedState{};
        SetupDialog& s = CreateOnline();
        const Image before = CalibratedEeprom();
        synth->eeprom() = before;
        c.prepare();
        s.calibrateButton.click();
        EXPECT_TRUE(s.statusBar.text().starts_with(c.status)) << s.statusBar.text();
        EXPECT_TRUE(Requests(Request::EEPROM_WRITE).empty()) << "nothing erased";
        EXPECT_TRUE(Requests(Request::RESET_DEVICE).empty());
        EXPECT_EQ(synth->eeprom(), before);
        EXPECT_TRUE(platform.errors.empty());
        // CreateOnline emptied the log, so an image found here was sent by the refused calibration
        // itself: even without an erase it ends by sending the operator's frequency again.
        ExpectWorkingFrequencyLast();
        ExpectTidyWire();
    }
}

// --- calibration shift -------------------------------------------------------

TEST_F(SetupDialogTest, TheShiftLabelTellsOneStepInHertz) {
    SetupDialog& s = CreateOnline();
    struct Case {
        int index;
        std::string label;
    };
    // The label is the step times the frequency. At 7.1 MHz, 0.1 ppm is 0.71 Hz, shown as 0.7; 1
    // ppm is 7.1 Hz; 1000 ppm is 7100 Hz. At 14.2 MHz the last step doubles to 14200 Hz.
    for (const Case& c : {Case{0, "= +-0.7 Hz"}, Case{1, "= +-7.1 Hz"}, Case{4, "= +-7100 Hz"}}) {
        s.shiftBox.select(c.index);
        EXPECT_EQ(s.shiftHzLabel.caption(), c.label);
    }
    // The operator's frequency, not the output, and read again on activation.
    s.multiplierField.edited("3");
    main->frequencyField.edited("14.2");
    EXPECT_EQ(s.shiftHzLabel.caption(), "= +-7100 Hz");
    s.window.activate();
    EXPECT_EQ(s.shiftHzLabel.caption(), "= +-14200 Hz");
}

// The crystal value moves against the output. Told of a faster crystal, the program computes an
// image that makes the real chip run slower, so 1 ppm down multiplies the value by 1.000001:
// 114.285 becomes 114.285114285.
TEST_F(SetupDialogTest, ShiftingMovesTheCrystalAndTheOutput) {
    SetupDialog& s = CreateOnline();
    s.shiftDownButton.click();
    EXPECT_DOUBLE_EQ(state.crystalMHz, 114.285114285);
    EXPECT_EQ(s.statusBar.text(),
              "Output shifted by -1 ppm, -1 ppm in all. Crystal: 114.285114 MHz (+1 ppm from "
              "nominal).");
    EXPECT_EQ(s.crystalLabel.caption(), "Crystal: 114.285114 MHz (+1 ppm from nominal).");
    EXPECT_EQ(LittleEndian32(&synth->eeprom()[2]), CrystalWord(state.crystalMHz));
    EXPECT_EQ(synth->eeprom()[1], 0x00);
    ASSERT_EQ(Requests(Request::SET_REGISTERS).size(), 1u) << "sent again";
    const double down = synth->outputFrequencyMHz();

    s.shiftBox.select(3);
    s.shiftUpButton.click();
    // 100 ppm up multiplies the value already shifted, not the nominal one. The total adds both
    // steps, -1 + 100 = +99 ppm for the output, and the crystal shows the same amount with the
    // opposite sign.
    EXPECT_DOUBLE_EQ(state.crystalMHz, 114.285114285 * 0.9999);
    EXPECT_EQ(s.statusBar.text(),
              "Output shifted by +100 ppm, +99 ppm in all. Crystal: 114.273686 MHz (-99 ppm from "
              "nominal).")
        << "in all since the dialog opened";
    const double up = synth->outputFrequencyMHz();
    // The two outputs come from the same emulated chip, so its crystal error cancels in the ratio
    // and the change can be checked against 100 ppm directly.
    EXPECT_NEAR((up - down) / down, 1e-4, 1e-6) << "up raises the real output";
    EXPECT_EQ(s.shiftDownButton.hint(),
              "Note: delay of 2 seconds due to AVR reset if set by value!");
}

TEST_F(SetupDialogTest, AShiftWithoutTheDeviceSaysItWasNotStored) {
    SetupDialog& s = CreateOnline();
    usbsim::unplug(*synth);
    // Unplugging alone goes unnoticed until the next poll. With the poll fired the program knows
    // it is offline: the shift then changes the state and reports that the EEPROM was not written,
    // without raising an error.
    main->onlinePollTimer.fire();
    s.shiftDownButton.click();
    EXPECT_DOUBLE_EQ(state.crystalMHz, 114.285114285) << "kept, and saved at exit";
    EXPECT_EQ(s.statusBar.text(),
              "Output shifted by -1 ppm, -1 ppm in all. The synthesizer was not found: its EEPROM "
              "keeps the old value. Crystal: 114.285114 MHz (+1 ppm from nominal).");
    EXPECT_TRUE(platform.errors.empty()) << "offline, nothing is sent";
}

TEST_F(SetupDialogTest, CalibrateIsOffWhileOfflineAndSaysWhy) {
    SetupDialog& s = CreateOnline();
    EXPECT_TRUE(s.calibrateButton.enabled());
    EXPECT_EQ(s.calibrateButton.hint(), "");
    usbsim::unplug(*synth);
    main->onlinePollTimer.fire();
    EXPECT_FALSE(s.calibrateButton.enabled());
    EXPECT_EQ(s.calibrateButton.hint(), "The synthesizer is offline: connect it to calibrate.");
    usbsim::clearTransfers();
    // The click goes to a button that is switched off and has to do nothing: no search of the bus
    // and no error box. The log is emptied first, since the poll may have read descriptors.
    s.calibrateButton.click();
    EXPECT_TRUE(usbsim::transfers().empty());
    EXPECT_TRUE(platform.errors.empty());

    // A new device is plugged in, as the old one is gone for good, and the button stays off until
    // the poll has found it.
    synth = usbsim::plugSynthesizer("001");
    main->onlinePollTimer.fire();
    EXPECT_TRUE(s.calibrateButton.enabled()) << "on again once found";
    EXPECT_EQ(s.calibrateButton.hint(), "");
}

// The emulated SI570's crystal is 114.2852 MHz: its output, measured,
// gives the calibration back.
TEST_F(SetupDialogTest, ACalibrationFromAMeasurementLandsWithinATenthOfAPpm) {
    SetupDialog& s = CreateOnline({.crystalMHz = 114.2852});
    const double measured = synth->outputFrequencyMHz();
    // Makes sure there is an error to correct. If the emulated crystal were nominal, the test
    // would pass even with a button that did nothing.
    ASSERT_GT(std::abs(measured - 7.1) * 1e6 / 7.1, 1) << "off by about 1.8 ppm before";
    s.measuredAtField.edited("7.1");
    char typed[32];
    // Seven decimals of a MHz are a tenth of a hertz. The output is about 12.4 Hz high, so
    // "7.1000124" is typed, which is 12.4 / 7.1 = 1.746 ppm. That rounds to 1.7, where the exact
    // 1.75 ppm of the first calibration test is shown as 1.8.
    std::snprintf(typed, sizeof typed, "%.7f", measured);
    s.measuredField.edited(typed);
    s.correctButton.click();

    EXPECT_NEAR((state.crystalMHz / 114.2852 - 1) * 1e6, 0, 0.1);
    EXPECT_NEAR((synth->outputFrequencyMHz() / 7.1 - 1) * 1e6, 0, 0.1) << "the output is on 7.1 MHz";
    EXPECT_EQ(LittleEndian32(&synth->eeprom()[2]), CrystalWord(state.crystalMHz)) << "stored";
    // 1.75 ppm, as the measurement typed to the tenth of a hertz has it.
    EXPECT_EQ(s.statusBar.text(),
              "Output shifted by -1.7 ppm, -1.7 ppm in all. Crystal: 114.2852 MHz (+1.7 ppm from "
              "nominal).");
    EXPECT_EQ(s.crystalLabel.caption(), "Crystal: 114.2852 MHz (+1.7 ppm from nominal).");
}

TEST_F(SetupDialogTest, AMeasurementThatCannotBeUsedChangesNothing) {
    SetupDialog& s = CreateOnline();
    struct Case {
        const char* measured;
        const char* at;
        std::string status;
    };
    // The first three rows have no usable number on one side. The last is readable but doubles the
    // crystal, 114.285 * 14.2 / 7.1 = 228.57 MHz, so the range check has to work on the result and
    // not on the two inputs.
    const Case cases[] = {
        {"", "7.1", "Enter both frequencies as numbers of MHz above 0. Nothing was changed."},
        {"7.1", "0", "Enter both frequencies as numbers of MHz above 0. Nothing was changed."},
        {"-7.1", "7.1", "Enter both frequencies as numbers of MHz above 0. Nothing was changed."},
        {"14.2", "7.1",
         "That measurement gives a crystal of 228.57 MHz, outside 110 to 120 MHz: was it taken "
         "at the frequency given? Nothing was changed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.measured) + " at " + c.at);
        s.measuredField.edited(c.measured);
        s.measuredAtField.edited(c.at);
        usbsim::clearTransfers();
        s.correctButton.click();
        EXPECT_EQ(s.statusBar.text(), c.status);
        EXPECT_EQ(state.crystalMHz, NominalCrystal);
        EXPECT_TRUE(usbsim::transfers().empty());
    }
}

// A warning is about the startup frequency the calibration was made with.
TEST_F(SetupDialogTest, TheStartupWarningClearsWhenTheValueChanges) {
    SetupDialog& s = CreateOnline();
    s.factoryStartupField.edited("10");
    s.calibrateButton.click();
    ASSERT_EQ(s.wrongStartupLabel.caption(), "Wrong factory startup frequency selected!");
    // Any new value clears the warning, without a new calibration to show whether it is right.
    // 56.3 is close to the real startup frequency but is not what the field held when the dialog
    // opened.
    s.factoryStartupField.edited("56.3");
    EXPECT_EQ(s.wrongStartupLabel.caption(), "");
    EXPECT_EQ(s.startupNearLabel.caption(), "");

    // Nor does it wait for a dialog opened again.
    s.factoryStartupField.edited("10");
    s.calibrateButton.click();
    ASSERT_NE(s.startupNearLabel.caption(), "");
    s.cancelButton.click();
    s.window.show();
    // Cancel goes back to 56.32, the value the state had, and not to the 56.3 typed on the way,
    // which was never confirmed with OK.
    EXPECT_EQ(s.factoryStartupField.text(), "56.32");
    EXPECT_EQ(s.wrongStartupLabel.caption(), "");
    EXPECT_EQ(s.startupNearLabel.caption(), "");
}

// The calibration keeps its estimate (tests/calibration_test.cpp); the button
// shows it, then the error.
TEST_F(SetupDialogTest, ADeviceLostAfterTheRegisterReadShowsTheEstimateThenTheError) {
    // A first calibration counts the transfers up to the register read.
    SetupDialog& first = CreateOnline();
    first.calibrateButton.click();
    ASSERT_TRUE(platform.errors.empty());
    const auto log = usbsim::transfers();
    const auto read = std::find_if(log.begin(), log.end(), [](const auto& t) {
        return t.request == Request::READ_REGISTERS;
    });
    ASSERT_NE(read, log.end());
    // The position of the register read in the log, plus one to include it. The log starts at the
    // click, since CreateOnline empties it, so in the second run the same number of transfers
    // reaches exactly past the read. A change in what a calibration sends before the read is
    // followed without a number to adjust here.
    const int throughRead = static_cast<int>(read - log.begin()) + 1;
    // The same factory registers give the same estimate.
    const double estimate = state.crystalMHz;
    usbsim::reset();
    state = SharedState{};
    SetupDialog& s = CreateOnline();
    synth->vanishAfter(throughRead);

    s.calibrateButton.click();
    // The estimate was made before the device went, so it is shown, but it could not be stored.
    // The state goes back to nominal while the status line still gives what was found.
    EXPECT_TRUE(s.statusBar.text().starts_with(CrystalInUseText(estimate) +
                                               " The EEPROM could not be restored"))
        << s.statusBar.text();
    EXPECT_EQ(platform.errors, std::vector<std::string>{kNotFound});
    EXPECT_EQ(s.wrongStartupLabel.caption(), "");
    EXPECT_EQ(state.crystalMHz, NominalCrystal) << "back to the value before";
}

// --- the synthesizer ---------------------------------------------------------

SynthesizerOnBus OnBus(const std::string& bus, const std::string& device,
                       std::optional<std::string> serial, const std::string& port = {}) {
    // Fills in what a scan would report. A serial of nullopt stands for one that could not be read
    // and "" for none; the list treats both alike. An empty port means the port is not known.
    SynthesizerOnBus found;
    found.bus = bus;
    found.device = device;
    found.port = port;
    found.serial.text = std::move(serial);
    return found;
}

// Checks the names under which devices are offered and stored. A serial is used if it is not empty
// and no other attached device has the same one, then the port, then bus/device. If the stored
// choice already names a device by port or position, that form is kept, so opening the dialog does
// not rewrite the setting.
TEST(SynthesizerChoices, EachAttachedOneByItsSerialElseItsPortElseItsPositionAndAChoiceNeverLost) {
    struct Case {
        const char* what;
        std::vector<SynthesizerOnBus> attached;
        std::string chosen;
        std::vector<SynthesizerChoice> expected;
    };
    // The entry with the empty name stands first in each list, even with nothing attached, so
    // choosing no particular device is possible in any situation.
    const SynthesizerChoice first = {"", "first found"};
    const Case cases[] = {
        {"nothing attached", {}, "", {first}},
        {"two with serial numbers",
         {OnBus("001", "004", "A1B2"), OnBus("002", "001", "C3D4")},
         "",
         {first, {"A1B2", "A1B2 (001/004)"}, {"C3D4", "C3D4 (002/001)"}}},
        {"none, or one that cannot be read, goes by its position",
         {OnBus("002", "001", std::nullopt), OnBus("002", "003", "")},
         "",
         {first, {"002/001", "no serial number (002/001)"}, {"002/003", "no serial number (002/003)"}}},
        {"a serial number two carry chooses neither",
         {OnBus("001", "002", "0001"), OnBus("001", "003", "0001")},
         "",
         {first, {"001/002", "0001 (001/002)"}, {"001/003", "0001 (001/003)"}}},
        {"without a serial number of its own, one goes by its port where known",
         {OnBus("002", "003", std::nullopt, "2-1.3"), OnBus("001", "002", "0001", "1-1"),
          OnBus("001", "003", "0001", "1-2")},
         "",
         {first,
          {"2-1.3", "no serial number (002/003, port 2-1.3)"},
          {"1-1", "0001 (001/002, port 1-1)"},
          {"1-2", "0001 (001/003, port 1-2)"}}},
        {"one chosen by port keeps the port",
         {OnBus("001", "004", "A1B2", "1-4")},
         "1-4",
         {first, {"1-4", "A1B2 (001/004, port 1-4)"}}},
        {"a chosen one that is not attached stays",
         {OnBus("001", "004", "C3D4")},
         "A1B2",
         {first, {"C3D4", "C3D4 (001/004)"}, {"A1B2", "A1B2 (not attached)"}}},
        {"one chosen by position keeps the position",
         {OnBus("001", "004", "A1B2")},
         "001/004",
         {first, {"001/004", "A1B2 (001/004)"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<SynthesizerChoice> choices = SynthesizerChoices(c.attached, c.chosen);
        // An ASSERT, because the loop below indexes both lists with one counter and would run past
        // the end of a shorter expected list.
        ASSERT_EQ(choices.size(), c.expected.size());
        for (std::size_t i = 0; i < choices.size(); ++i) {
            EXPECT_EQ(choices[i].device, c.expected[i].device) << i;
            EXPECT_EQ(choices[i].text, c.expected[i].text) << i;
        }
    }
}

TEST_F(SetupDialogTest, TheSynthesizerListIsReadWhenShownAndTheChoiceTakenAtOk) {
    usbsim::plugSynthesizer("001", {.serial = "A1B2"});
    const auto c3d4 = usbsim::plugSynthesizer("002", {.serial = "C3D4"});
    SetupDialog& s = Create();
    EXPECT_EQ(s.synthesizerBox.items(), std::vector<std::string>{"first found"})
        << "not read at start";
    // Brings the program online before the dialog opens, with no device named in the settings. A
    // frequency is set so that OK has something to send to the device picked below.
    main->onlinePollTimer.fire();
    main->frequencyField.edited("7.1");

    s.window.show();
    EXPECT_EQ(s.synthesizerBox.items(),
              (std::vector<std::string>{"first found", "A1B2 (001/001)", "C3D4 (002/001)"}));
    EXPECT_EQ(s.synthesizerBox.itemIndex(), 0);
    s.synthesizerBox.select(2);
    EXPECT_EQ(state.device, "") << "taken at OK";
    // Showing a dialog that is already open reads the bus again. The pick is not in the state yet,
    // so it has to survive the refill of the list.
    s.window.show();
    EXPECT_EQ(s.synthesizerBox.itemIndex(), 2) << "shown again, the pick stays";

    usbsim::clearTransfers();
    ASSERT_TRUE(ClickOk());
    EXPECT_EQ(state.device, "C3D4");
    EXPECT_EQ(main->window.caption(), "Kelvane 2 \u2013 C3D4");
    EXPECT_FALSE(Requests(Request::SET_REGISTERS).empty()) << "the frequency goes to the one chosen";
    // The tolerance is 1 kHz, since the question here is which device got the frequency, not how
    // exactly it is made. The chip's own crystal error is far below that.
    EXPECT_NEAR(c3d4->outputFrequencyMHz(), 7.1, 1e-3);

    // Unplugged, it stays chosen: opening the dialog changes nothing.
    usbsim::unplug(*c3d4);
    main->onlinePollTimer.fire();  // the poll finds it gone
    s.window.show();
    EXPECT_EQ(s.synthesizerBox.items(),
              (std::vector<std::string>{"first found", "A1B2 (001/001)", "C3D4 (not attached)"}));
    EXPECT_EQ(s.synthesizerBox.itemIndex(), 2);
    // OK with an absent device on show must not fall back to "first found": the name stays in the
    // state and goes to the file.
    ASSERT_TRUE(ClickOk());
    EXPECT_EQ(state.device, "C3D4");
    EXPECT_NE(SavedSettings().find("\r\nDevice=C3D4\r\n"), std::string::npos);
}

TEST_F(SetupDialogTest, ASynthesizerKnownOnlyByItsBusPositionIsChosenForThisRunOnly) {
    usbsim::plugSynthesizer("001", {.serial = "A1B2"});
    // Two devices without a serial, one with a known port and one without. They end up under
    // different kinds of name, "2-1" and "003/001", and the test picks each in turn.
    usbsim::plugSynthesizer("002", {.serial = "", .port = "2-1"});
    usbsim::plugSynthesizer("003", {.serial = ""});
    SharedState saved;
    saved.device = "A1B2";
    SaveSettings(settingsPath, saved);
    SetupDialog& s = Create();
    s.window.show();
    EXPECT_EQ(s.synthesizerBox.items(),
              (std::vector<std::string>{"first found", "A1B2 (001/001)",
                                        "no serial number (002/001, port 2-1)",
                                        "no serial number (003/001)"}));
    s.synthesizerBox.select(2);
    ASSERT_TRUE(ClickOk());
    EXPECT_EQ(state.device, "2-1") << "a port finds it again after a reset";
    s.window.show();
    s.synthesizerBox.select(3);
    ASSERT_TRUE(ClickOk());
    EXPECT_EQ(state.device, "003/001") << "driven for this run";
    // Read once and kept, since reading the file closes the main window. It must hold A1B2, the
    // device named at the start, although two other devices were chosen during the run.
    const std::string file = SavedSettings();
    EXPECT_NE(file.find("\r\nDevice=A1B2\r\n"), std::string::npos)
        << "the file keeps what it named: a position names whatever is plugged in there next";
    EXPECT_EQ(file.find("003/001"), std::string::npos);
}

// Choosing entry 0 empties the stored name, and the title loses its suffix with it. The title is
// checked before as well, so that the change is seen and not a title that was plain from the
// start.
TEST_F(SetupDialogTest, FirstFoundGoesBackToThePlainTitle) {
    usbsim::plugSynthesizer("001", {.serial = "A1B2"});
    SharedState saved;
    saved.device = "A1B2";
    SaveSettings(settingsPath, saved);
    SetupDialog& s = Create();
    EXPECT_EQ(main->window.caption(), "Kelvane 2 \u2013 A1B2");
    s.window.show();
    EXPECT_EQ(s.synthesizerBox.itemIndex(), 1);
    s.synthesizerBox.select(0);
    ASSERT_TRUE(ClickOk());
    EXPECT_EQ(state.device, "");
    EXPECT_EQ(main->window.caption(), "Kelvane 2");
}

}  // namespace
