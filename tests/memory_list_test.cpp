// The memories window, driven through its controls against the emulated
// synthesizer: the list follows the book and its file, saves and deletes
// ask before they lose a memory, and a recall tunes exactly.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/FileText.h"
#include "common/NumberText.h"
#include "support/KelvaneFixture.h"
#include "support/SentImages.h"
#include "usbsim/UsbSim.h"

namespace {

namespace fs = std::filesystem;

using Rows = std::vector<std::vector<std::string>>;

// Drives the window's controls and checks each outcome in up to four places: the table and status
// bar, the shared state, the book's file and the emulated device. A test starts with Open, which
// plugs the device, builds the windows and fills in the main and list pointers that the helpers
// use; the offline test does those steps itself. Tune and Save act through the controls, and a
// save takes its frequency, multiplier and offset from the shared state, so tests set those first.
// The fixture's platform collects questions, errors and beeps over a whole test and answers
// questions from confirmAnswers.
class MemoryListTest : public KelvaneFixture {
protected:
    // Online, at `mhz` typed in the main window, the memories window open.
    MemoryList& Open(const std::string& mhz = "7.1") {
        // Plugged in before the poll below, so that the first poll finds it and the tuning that
        // follows reaches a device that is online.
        synth = usbsim::plugSynthesizer();
        CreateWindows();
        main = &windows->Main();
        list = &windows->Of<MemoryList>();
        main->onlinePollTimer.fire();
        Tune(mhz);
        main->WindowItem("memoriesItem").click();
        return *list;
    }

    void Tune(const std::string& mhz) { main->frequencyField.edited(mhz); }

    // Types `name` and saves the frequency tuned now under it.
    void Save(const std::string& name, bool withMultiplierAndOffset = false) {
        list->nameField.edited(name);
        list->multiplierAndOffsetCheckBox.setChecked(withMultiplierAndOffset);
        list->saveButton.click();
    }

    // The book as its file holds it, read afresh.
    std::vector<Memory> Written() {
        // A separate state and book, so that loading the file can't disturb the window's own book
        // and the result shows what was really written, not what is held in memory.
        SharedState other;
        Tuner tuner(other);
        MemoryBook book(other, tuner);
        book.Load(BookPath());
        return book.List();
    }

    std::string BookPath() const { return MemoryBookPath(settingsPath); }

    // What the emulated SI570 makes, in Hz as the host's crystal reckons it.
    double DeviceHz() const {
        // The registers fix the ratio of output to crystal, and the host works them out for the
        // crystal frequency it assumes. Dividing by the emulated crystal and multiplying by the
        // host's cancels the difference: with a host value 0.01 % above the device's, the raw
        // output is 0.01 % low and is scaled back up to the frequency asked for.
        return synth->outputFrequencyMHz() * 1e6 * state.TuningCrystalMHz() /
               synth->options().crystalMHz;
    }

    // Both are null until Open, or the offline test, has created the windows; Tune and Save
    // dereference them unchecked.
    MainWindow* main = nullptr;
    MemoryList* list = nullptr;
};

// --- save ------------------------------------------------------------------

TEST_F(MemoryListTest, SaveKeepsTheFrequencyTunedAndWritesTheBook) {
    struct Case {
        const char* name;
        const char* mhz;
        bool withMultiplierAndOffset;
        double multiplier;
        double offsetMHz;
        std::vector<std::string> row;
    };
    // Without its own multiplier and offset a memory leaves the last two columns blank; with them
    // even an offset of 0 is shown, so blank and 0 mean different things.
    const Case cases[] = {
        {"FT8 20 m", "14.074", false, 1, 0, {"FT8 20 m", "14.074", "", ""}},
        {"x4 receiver", "7.074", true, 4, 0, {"x4 receiver", "7.074", "4", "0"}},
        {"2 m transverter", "144.3", true, 1, -116, {"2 m transverter", "144.3", "1", "-116"}},
    };
    MemoryList& l = Open();
    EXPECT_TRUE(l.memoryTable.rows().empty());
    EXPECT_FALSE(l.recallButton.enabled()) << "nothing to recall";
    EXPECT_FALSE(l.deleteButton.enabled());
    // Grows by one row per case, so each comparison also proves that the earlier memories kept
    // their place and content.
    Rows rows;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set in the state even when the case doesn't save them, and before Save, which is what
        // records them.
        state.multiplier = c.multiplier;
        state.offsetMHz = c.offsetMHz;
        Tune(c.mhz);
        Save(c.name, c.withMultiplierAndOffset);
        rows.push_back(c.row);
        EXPECT_EQ(l.memoryTable.rows(), rows);
        EXPECT_EQ(l.memoryTable.itemIndex(), static_cast<int>(rows.size()) - 1)
            << "the new one is current";
        EXPECT_EQ(l.statusBar.text(),
                  "Saved " + MemoryText(windows->Synth().memories.List().back()));
        const std::vector<Memory> written = Written();
        ASSERT_EQ(written.size(), rows.size());
        EXPECT_EQ(written.back().name, c.name);
        // The book holds Hz and the field takes MHz: 14074000 / 1e6 prints as 14.074 again.
        EXPECT_EQ(FormatNumber(written.back().frequency / 1e6), c.mhz);
        EXPECT_EQ(written.back().multiplier.has_value(), c.withMultiplierAndOffset);
        if (c.withMultiplierAndOffset) {
            EXPECT_EQ(written.back().multiplier, c.multiplier);
            EXPECT_EQ(written.back().offsetMHz, c.offsetMHz);
        }
    }
    EXPECT_TRUE(platform.questions.empty()) << "a new name asks nothing";
    EXPECT_TRUE(l.recallButton.enabled());
    EXPECT_TRUE(l.deleteButton.enabled());
}

// Enter in the name field saves, as the button does.
TEST_F(MemoryListTest, EnterInTheNameFieldSaves) {
    MemoryList& l = Open("3.573");
    l.nameField.edited("FT8 80 m");
    l.nameField.typeKey('\r');
    EXPECT_EQ(l.memoryTable.rows(), (Rows{{"FT8 80 m", "3.573", "", ""}}));
    EXPECT_EQ(Written().size(), 1u);
}

// Both memories are saved at 14.074 and the tuning then moves to 7.074, so a replacement shows as
// a changed frequency in one row while the other must stay as it was.
TEST_F(MemoryListTest, SavingUnderATakenNameAsksBeforeReplacingIt) {
    MemoryList& l = Open("14.074");
    Save("FT8");
    Save("CW");
    Tune("7.074");
    const std::string before = ReadWholeFile(BookPath());

    platform.confirmAnswers = {false};
    Save("ft8");  // names are the same whatever the case of their letters
    // Asserted, not expected, because the next lines index the first question.
    ASSERT_EQ(platform.questions.size(), 1u);
    EXPECT_EQ(platform.questions[0].accept, "Replace");
    EXPECT_EQ(platform.questions[0].reject, "Cancel");
    // After the refusal the first memory is still the old one, so its text is the one the question
    // has to quote.
    EXPECT_NE(platform.questions[0].message.find(MemoryText(windows->Synth().memories.List()[0])),
              std::string::npos)
        << "the question says what would be lost: " << platform.questions[0].message;
    EXPECT_EQ(l.memoryTable.rows(), (Rows{{"FT8", "14.074", "", ""}, {"CW", "14.074", "", ""}}));
    EXPECT_EQ(ReadWholeFile(BookPath()), before) << "cancelled: the file is as it was";

    platform.confirmAnswers = {true};
    Save("ft8");
    // The questions add up over the test: one refused, one accepted.
    EXPECT_EQ(platform.questions.size(), 2u);
    // The replacement takes the new spelling of the name as well as the new frequency, but keeps
    // row 0.
    EXPECT_EQ(l.memoryTable.rows(), (Rows{{"ft8", "7.074", "", ""}, {"CW", "14.074", "", ""}}))
        << "replaced in its place";
    EXPECT_EQ(l.memoryTable.itemIndex(), 0);
    ASSERT_EQ(Written().size(), 2u);
    EXPECT_EQ(Written()[0].frequency, 7074000);
}

TEST_F(MemoryListTest, ARefusedNameShowsWhyAndChangesNothing) {
    struct Case {
        const char* name;
        const char* status;
    };
    // No name, blanks alone and a control character; the last message shows the tab escaped, as a
    // backslash and a t.
    const Case cases[] = {
        {"", "Not saved: a memory needs a name."},
        {"   ", "Not saved: a memory needs a name."},
        {"tab\there",
         "Not saved: a name is UTF-8 text without control characters, not \"tab\\there\"."},
    };
    MemoryList& l = Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Beeps and focus requests are running totals, so each case compares with the count taken
        // just before its save.
        const int beeps = platform.beeps;
        const int focus = l.nameField.focusRequests();
        Save(c.name);
        EXPECT_EQ(l.statusBar.text(), c.status);
        EXPECT_EQ(platform.beeps, beeps + 1);
        EXPECT_EQ(l.nameField.focusRequests(), focus + 1) << "back to the name to mend it";
        EXPECT_TRUE(l.memoryTable.rows().empty());
    }
    EXPECT_FALSE(fs::exists(BookPath())) << "nothing to write";
    EXPECT_TRUE(platform.errors.empty());
}

// The book keeps what the operator saved, and the list shows it; the error
// box says the file did not take it.
TEST_F(MemoryListTest, AFailedWriteShowsTheErrorAndTheListKeepsTheBooksMemories) {
    MemoryList& l = Open("14.074");
    Save("FT8");
    // The directory can't be created while the file of that name exists, and once it is there
    // opening the path for writing fails.
    fs::remove(BookPath());
    fs::create_directory(BookPath());  // a directory where the file should be
    Tune("7.074");
    Save("CW");
    ASSERT_EQ(platform.errors.size(), 1u);
    EXPECT_NE(platform.errors[0].find("Cannot write"), std::string::npos) << platform.errors[0];
    EXPECT_EQ(l.memoryTable.rows(), (Rows{{"FT8", "14.074", "", ""}, {"CW", "7.074", "", ""}}));
    EXPECT_EQ(windows->Synth().memories.List().size(), 2u);
    // A failed write must leave the book marked as changed, or the unsaved memory would be taken
    // as stored.
    EXPECT_TRUE(windows->Synth().memories.Changed()) << "still to be written";

    l.memoryTable.select(0);
    platform.confirmAnswers = {true};
    l.deleteButton.click();
    // The delete writes the book too and fails the same way, hence a second error, yet the memory
    // is gone from the list.
    EXPECT_EQ(platform.errors.size(), 2u);
    EXPECT_EQ(l.memoryTable.rows(), (Rows{{"CW", "7.074", "", ""}}));
}

// --- recall ----------------------------------------------------------------

// The memory's own multiplier and offset are set, and the synthesizer makes
// frequency × multiplier + offset exactly; a memory without its own keeps
// those in use.
TEST_F(MemoryListTest, RecallTunesTheSynthesizerWithTheMemorysMultiplierAndOffset) {
    MemoryList& l = Open("144.3");
    // Set in the state just for the first save, then put back to 0, so that the recall has to
    // restore it from the memory.
    state.offsetMHz = -116;
    Save("2 m transverter", true);
    state.offsetMHz = 0;
    Tune("144.174");
    Save("2 m FT8");
    Tune("7");
    // Shows the device is far from both memories first, so the later readings can only come from
    // the recalls.
    ASSERT_NEAR(DeviceHz(), 7e6, 1);

    struct Case {
        int row;
        bool byActivation;  // Enter or a double click, else the Recall button
        double frequency;
        double multiplier;
        double offsetMHz;
        const char* field;
    };
    // The order matters: row 1 has no offset of its own and takes the -116 left by the recall
    // before it, giving 144.174 - 116 = 28.174 MHz. Run first, it would meet an offset of 0.
    const Case cases[] = {
        {0, false, 144.3e6, 1, -116, "144.3"},
        {1, true, 144.174e6, 1, -116, "144.174"},  // keeps the transverter's offset
        {0, true, 144.3e6, 1, -116, "144.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // Drops the earlier transfers, so that the images looked at below belong to this recall.
        usbsim::clearTransfers();
        if (c.byActivation) {
            l.memoryTable.activate(c.row);
        } else {
            l.memoryTable.select(c.row);
            l.recallButton.click();
        }
        // For the first case 144.3e6 × 1 - 116e6 = 28.3e6 Hz, which is what the device makes,
        // while the state and main window keep 144.3 MHz.
        const double output = c.frequency * c.multiplier + c.offsetMHz * 1e6;
        EXPECT_EQ(state.frequency, c.frequency);
        EXPECT_EQ(state.multiplier, c.multiplier);
        EXPECT_EQ(state.offsetMHz, c.offsetMHz);
        ASSERT_FALSE(SentImages().empty());
        EXPECT_EQ(SentImages().back(), ImageFor(output, state.TuningCrystalMHz()));
        EXPECT_NEAR(DeviceHz(), output, 1);
        EXPECT_EQ(main->frequencyField.text(), c.field) << "the main window follows";
        EXPECT_EQ(l.statusBar.text(),
                  l.memoryTable.rows()[c.row][0] + ": f(SI570) = " + FormatNumber(output) + " Hz");
    }
}

// Recalled while the synthesizer is missing, the memory waits for it, its
// offset with it, and is what the synthesizer is sent when it is found.
TEST_F(MemoryListTest, ARecallOfflineIsSentWhenTheSynthesizerIsFound) {
    // Open isn't used here because it plugs the synthesizer in; this poll has to find nothing.
    CreateWindows();
    main = &windows->Main();
    list = &windows->Of<MemoryList>();
    main->onlinePollTimer.fire();
    ASSERT_FALSE(state.online);
    Tune("144.3");
    main->WindowItem("memoriesItem").click();
    state.offsetMHz = -116;
    Save("2 m transverter", true);
    state.offsetMHz = 0;
    Tune("7");
    list->memoryTable.activate(0);
    EXPECT_EQ(list->statusBar.text(), "2 m transverter: sent when the synthesizer is found");
    EXPECT_EQ(state.offsetMHz, -116);

    synth = usbsim::plugSynthesizer();
    main->onlinePollTimer.fire();
    // Exactly one image: the 7 MHz tuned before the recall was overtaken and is not sent as well.
    ASSERT_EQ(SentImages().size(), 1u);
    EXPECT_EQ(SentImages().back(), ImageFor(28.3e6, state.TuningCrystalMHz()));
    EXPECT_NEAR(DeviceHz(), 28.3e6, 1);
}

TEST_F(MemoryListTest, ARefusedRecallShowsTheTunersAnswerAndSendsNothing) {
    // Saving doesn't check that the synthesizer can make the frequency, so 0 can be stored and is
    // refused at the recall.
    MemoryList& l = Open("0");  // no divider setting reaches 0 Hz
    Save("nothing");
    Tune("14.074");
    Save("FT8");
    Tune("7");
    struct Case {
        int row;
        bool held;  // keying or a maintenance window holds the tuner
        const char* status;
    };
    const Case cases[] = {
        {0, false, "Not recalled: frequency not supported"},
        {1, true, "Not recalled: not while keying or a maintenance window is open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        usbsim::clearTransfers();
        {
            // Optional, so that just the second case takes the hold. The block ends it before the
            // checks, which therefore also show that letting go sends nothing late.
            std::optional<Tuner::Hold> hold;
            if (c.held) hold.emplace(windows->Synth().tuner);
            l.memoryTable.activate(c.row);
        }
        EXPECT_EQ(l.statusBar.text(), c.status);
        EXPECT_TRUE(SentImages().empty());
        EXPECT_EQ(state.frequency, 7e6);
        EXPECT_NEAR(DeviceHz(), 7e6, 1);
    }
}

// --- delete and the list ---------------------------------------------------

TEST_F(MemoryListTest, DeleteAsksFirstAndKeepsTheMemoryWhenTold) {
    MemoryList& l = Open("14.074");
    Save("FT8");
    Tune("10.136");
    Save("FT8 30 m");
    l.memoryTable.select(0);
    EXPECT_EQ(l.nameField.text(), "FT8") << "the current memory's name, to save under again";

    platform.confirmAnswers = {false};
    l.deleteButton.click();
    ASSERT_EQ(platform.questions.size(), 1u);
    EXPECT_EQ(platform.questions[0].accept, "Delete");
    EXPECT_EQ(platform.questions[0].reject, "Keep");
    EXPECT_NE(platform.questions[0].message.find("FT8: 14074000 Hz"), std::string::npos)
        << platform.questions[0].message;
    EXPECT_EQ(l.memoryTable.rows().size(), 2u);
    EXPECT_EQ(Written().size(), 2u);

    // One answer for each of the two deletes below.
    platform.confirmAnswers = {true, true};
    l.deleteButton.click();
    EXPECT_EQ(l.memoryTable.rows(), (Rows{{"FT8 30 m", "10.136", "", ""}}));
    // The row that moves up becomes current, so the second delete needs no new selection.
    EXPECT_EQ(l.memoryTable.itemIndex(), 0);
    ASSERT_EQ(Written().size(), 1u);
    EXPECT_EQ(Written()[0].name, "FT8 30 m");
    l.deleteButton.click();
    EXPECT_TRUE(l.memoryTable.rows().empty());
    EXPECT_TRUE(Written().empty());
    EXPECT_FALSE(l.recallButton.enabled());
    EXPECT_FALSE(l.deleteButton.enabled());
}

// What others saved meanwhile (rig control, the main window's file) shows
// when the window shows again; the current row stays.
TEST_F(MemoryListTest, TheListFollowsTheBookWhenTheWindowShows) {
    MemoryList& l = Open("14.074");
    Save("FT8");
    Save("CW");
    // Saving made CW current, so FT8 is picked to have a current row that outlives the changes
    // below.
    l.memoryTable.select(0);
    l.window.close();
    MemoryBook& book = windows->Synth().memories;
    // Goes straight to the book, past the window, and takes the 14.074 still tuned. With one
    // memory added and one removed the count stays at two, so the rows themselves have to be
    // compared.
    book.Save("PSK", false);
    book.Remove("CW");
    main->WindowItem("memoriesItem").click();
    EXPECT_EQ(l.memoryTable.rows(), (Rows{{"FT8", "14.074", "", ""}, {"PSK", "14.074", "", ""}}));
    EXPECT_EQ(l.memoryTable.itemIndex(), 0);
}

TEST_F(MemoryListTest, ItOpensFromTheTuneMenuButNotWhileKeying) {
    Open();
    const std::vector<ui::MenuItem*> items = main->WindowItems(MenuPlace::Tune);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->caption(), "&Memories…");
    EXPECT_TRUE(list->window.visible());
    // Ticking the box starts keying, which greys out the menu item; unticking it must bring the
    // item back.
    main->fskCheckBox.setChecked(true);
    EXPECT_FALSE(items[0]->enabled());
    main->fskCheckBox.setChecked(false);
    EXPECT_TRUE(items[0]->enabled());
}

}  // namespace
