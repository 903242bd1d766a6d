// The amateur bands, the memory book and its file, and the recalls that
// tune the emulated synthesizer, without any window.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/AppError.h"
#include "remote/RigctlProtocol.h"
#include "support/FakePlatform.h"
#include "support/FileSizeLimit.h"
#include "support/SentImages.h"
#include "support/TempDir.h"
#include "support/TidyWire.h"
#include "synthesizer/Synthesizer.h"
#include "usbsim/UsbSim.h"

namespace {

using Images = std::vector<std::vector<std::uint8_t>>;

// Splits at line feeds. A closing line feed adds no empty line, so "a\nb\n" gives two lines, while
// a carriage return would stay in its line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// --- the bands ----------------------------------------------------------------

TEST(Bands, EachFrequencyLiesInTheBandWhoseEdgesHoldIt) {
    struct Case {
        double hz;
        const char* band;  // null: in none
    };
    // Pairs of neighbours pin the edges, which belong to the band: 2000000 Hz is still 160 m and
    // 2000001 Hz is in none.
    const Case cases[] = {
        {0, nullptr},           {1799999, nullptr},     {1800000, "160 m"},   {2000000, "160 m"},
        {2000001, nullptr},     {3500000, "80 m"},      {3999999, "80 m"},    {5351499, nullptr},
        {5351500, "60 m"},      {5366500, "60 m"},      {7000000, "40 m"},    {7300000, "40 m"},
        {7300001, nullptr},     {10125000, "30 m"},     {13999999, nullptr},  {14000000, "20 m"},
        {14074000, "20 m"},     {14350000, "20 m"},     {14350001, nullptr},  {18068000, "17 m"},
        {21450000, "15 m"},     {24990000, "12 m"},     {28000000, "10 m"},   {29700000, "10 m"},
        {50000000, "6 m"},      {54000000, "6 m"},      {54000001, nullptr},  {144300000, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        const Band* band = BandOf(c.hz);
        // Both must be null or neither. This stops the test on a mismatch, so the names are
        // compared only when both exist.
        ASSERT_EQ(band != nullptr, c.band != nullptr);
        if (band) {
            EXPECT_EQ(band->name, c.band);
        }
    }
}

TEST(Bands, TheTableRunsFrom160To6MetresEachStartingAtItsLowerEdge) {
    std::vector<std::string_view> names;
    double previousTop = 0;
    for (const Band& band : AmateurBands()) {
        names.push_back(band.name);
        // Strictly above the previous top, so no frequency can lie in two bands. The first band is
        // compared with 0.
        EXPECT_GT(band.lowestHz, previousTop) << band.name << ": in order, apart";
        EXPECT_LT(band.lowestHz, band.highestHz) << band.name;
        EXPECT_EQ(band.startHz, band.lowestHz) << band.name;
        // Compares addresses, not contents: both lookups must hand out the entry of the table
        // itself, not a copy.
        EXPECT_EQ(BandNamed(band.name), &band);
        EXPECT_EQ(BandOf(band.startHz), &band);
        previousTop = band.highestHz;
    }
    EXPECT_EQ(names, (std::vector<std::string_view>{"160 m", "80 m", "60 m", "40 m", "30 m", "20 m",
                                                     "17 m", "15 m", "12 m", "10 m", "6 m"}));
    EXPECT_EQ(BandOf(14000000)->startHz, 14000000) << "20 m starts at 14.000 MHz";
    // The name must match with its space; "20m" finds nothing.
    EXPECT_EQ(BandNamed("20m"), nullptr);
}

// --- the book -----------------------------------------------------------------

TEST(MemoryBookPath, EachSettingsFileHasItsOwnBookInItsFolder) {
    // The extension gives way to "-memories.txt", and the folder stays. A path without an
    // extension simply gets the ending added.
    EXPECT_EQ(MemoryBookPath("/home/op/Kelvane.ini"), "/home/op/Kelvane-memories.txt");
    EXPECT_EQ(MemoryBookPath("/home/op/contest.ini"), "/home/op/contest-memories.txt");
    EXPECT_EQ(MemoryBookPath("relative/settings"), "relative/settings-memories.txt");
    EXPECT_EQ(MemoryBookPath("Kelvane.ini"), "Kelvane-memories.txt");
    EXPECT_EQ(MemoryBookPath(""), "") << "no settings file, no book";
}

// Fixture with a whole synthesizer and no window. The order of the members matters: path is made
// from dir, and synthesizer is built on state and platform, so those come first. tuner and book
// are references to parts of synthesizer, not objects of their own. synth stays empty until a test
// calls Online(); tests of the file alone never plug a device in.
class MemoryBookTest : public ::testing::Test {
protected:
    // Clears what an earlier test left in the emulated USB, which all tests in the program share.
    void SetUp() override { usbsim::reset(); }
    void TearDown() override { ExpectTidyWire(); }

    // Plugs the device in and polls once so that the tuner knows of it. What the poll sent is then
    // forgotten, so tests count only their own transfers.
    void Online() {
        synth = usbsim::plugSynthesizer();
        ASSERT_TRUE(tuner.Poll().online);
        usbsim::clearTransfers();
    }

    // Tuned to `hz` offline and kept under `name`.
    void Keep(const std::string& name, double hz, bool withProfile = false) {
        // Save takes no frequency and keeps what is tuned, so Set has to come first. Set also
        // notes the frequency as the last used in its band, which shows up in the band lines of
        // the file.
        tuner.Set(hz);
        // Added and Replaced both pass. A failed ASSERT here leaves only this helper, not the test
        // that called it.
        ASSERT_NE(book.Save(name, withProfile).outcome, MemorySaveOutcome::Refused) << name;
    }

    // The names in channel order: the first is channel 1.
    std::vector<std::string> Names(const MemoryBook& of) const {
        std::vector<std::string> names;
        for (const Memory& memory : of.List()) names.push_back(memory.name);
        return names;
    }

    TempDir dir;
    std::string path = dir.file("Kelvane-memories.txt");
    SharedState state;
    FakePlatform platform;
    Synthesizer synthesizer{state, platform};
    Tuner& tuner = synthesizer.tuner;
    MemoryBook& book = synthesizer.memories;
    std::shared_ptr<usbsim::Synthesizer> synth;
};

TEST_F(MemoryBookTest, SavedMemoriesAndBandsLoadBackAsTheyWere) {
    // No file yet is no error. Load also settles where WriteFile, which takes no path, will write.
    EXPECT_FALSE(book.Load(path).existed);
    state.multiplier = 4;
    state.offsetMHz = -116.25;
    // The name holds quotes and a backslash, which the file has to escape. The half hertz and the
    // offset of -116.25 are exact in binary, so they can be compared with plain equality after the
    // trip through text.
    Keep("FT8 \"twenty\" \\ 20 m", 14074000.5);
    Keep("x4 Empfänger", 7074000, true);
    // Replaces 7074000, which saving the memory above had noted for 40 m: the latest frequency in
    // a band wins.
    tuner.Set(7030000);  // 40 m, noted as its last
    tuner.Set(28500000);
    EXPECT_TRUE(book.Changed());
    book.WriteFile();
    EXPECT_FALSE(book.Changed());

    // A second book with a state of its own, so whatever it knows can have come only from the
    // file.
    SharedState otherState;
    Tuner otherTuner(otherState);
    MemoryBook loaded(otherState, otherTuner);
    const MemoryBookLoad load = loaded.Load(path);
    EXPECT_TRUE(load.existed);
    EXPECT_TRUE(load.unread.empty());
    ASSERT_EQ(loaded.List().size(), 2u);
    EXPECT_EQ(loaded.List()[0].name, "FT8 \"twenty\" \\ 20 m");
    EXPECT_EQ(loaded.List()[0].frequency, 14074000.5);
    EXPECT_FALSE(loaded.List()[0].multiplier.has_value()) << "kept without the profile";
    EXPECT_FALSE(loaded.List()[0].offsetMHz.has_value());
    EXPECT_EQ(loaded.List()[1].name, "x4 Empfänger");
    EXPECT_EQ(loaded.List()[1].multiplier, 4);
    EXPECT_EQ(loaded.List()[1].offsetMHz, -116.25);
    EXPECT_EQ(loaded.LastUsed(*BandNamed("40 m")), 7030000);
    EXPECT_EQ(loaded.LastUsed(*BandNamed("10 m")), 28500000);
    EXPECT_EQ(loaded.LastUsed(*BandNamed("20 m")), 14074000.5) << "the memory's tuning counted too";
    EXPECT_EQ(loaded.LastUsed(*BandNamed("6 m")), 50000000) << "never used: its start";
    // What was loaded would be written back byte for byte, so loading and saving does not alter a
    // file.
    EXPECT_EQ(loaded.FileText(), ReadWholeFile(path));
    EXPECT_FALSE(loaded.Changed());
}

TEST_F(MemoryBookTest, TheFileHoldsOneLineAMemoryThenOneABandAsTheReadmeSays) {
    book.Load(path);
    Keep("FT8", 14074000);
    state.offsetMHz = -116;
    // Offset -116 is in use here and is written with the multiplier, even though that is just 1.
    // 144300000 Hz lies in no band, so this memory adds no band line and only 20 m is listed
    // below.
    Keep("2 m transverter", 144300000, true);
    book.WriteFile();
    const std::vector<std::string> lines = Lines(ReadWholeFile(path));
    std::vector<std::string> data;
    for (const std::string& line : lines)
        if (!line.starts_with("#")) data.push_back(line);
    EXPECT_EQ(data, (std::vector<std::string>{
                        "memory \"FT8\" 14074000",
                        "memory \"2 m transverter\" 144300000 multiplier=1 offset=-116",
                        "band \"20 m\" 14074000",
                    }));
    EXPECT_TRUE(lines.front().starts_with("# ")) << "a header says what the lines are";
}

TEST_F(MemoryBookTest, LinesThatCannotBeReadAreSaidAndWrittenBackAsTheyStand) {
    struct Case {
        std::string line;
        std::string reason;
    };
    const std::string unquoted =
        "the name stands between quotes, with \\\" for a quote and \\\\ for a backslash";
    // Follows the offending word, so "offset=2" given a second time and the unknown "colour=red"
    // share one reason.
    const std::string profileWord = "\" is neither multiplier= nor offset=, or says it again";
    // One line for each way of failing. Some fail only because of the good lines placed above
    // them: "ft8" repeats FT8 whatever the case, and the last 20 m line repeats a band already
    // read.
    const Case cases[] = {
        {"memory FT8 14074000", unquoted},
        {"memory \"FT8 14074000", unquoted},
        {"memory \"F\\T8\" 14074000", unquoted},
        {"memory \"\" 14074000", "a memory needs a name"},
        {"memory \"a\x1b[2Jb\" 1", "a name is UTF-8 text without control characters, not \"a\\x1B[2Jb\""},
        {"memory \"FT4\" 14.08MHz", "the frequency must be a number of Hz, 0 or above"},
        {"memory \"FT4\" -5", "the frequency must be a number of Hz, 0 or above"},
        {"memory \"FT4\" inf", "the frequency must be a number of Hz, 0 or above"},
        {"memory \"FT4\" 14080000 multiplier=0", "the multiplier must be a number above 0"},
        {"memory \"FT4\" 14080000 offset=x", "the offset must be a number of MHz"},
        {"memory \"FT4\" 14080000 offset=1 offset=2", "\"offset=2" + profileWord},
        {"memory \"FT4\" 14080000 colour=red", "\"colour=red" + profileWord},
        {"memory \"ft8\" 7074000", "a memory of that name is above"},
        {"band \"21 m\" 21000000", "no band is named \"21 m\""},
        {"band \"40 m\" 14000000", "the frequency lies outside the band"},
        {"band \"40 m\" 7000000 offset=1", "a band line ends after its frequency"},
        {"band \"20 m\" 14100000", "that band is above"},
        {"frequency=7", "a line starts with memory or band"},
    };
    // Four lines come before the cases: a note, an empty line, a memory ending in a carriage
    // return and line feed, and a band. The last two must load and the first two must not be
    // reported.
    std::string text = "# notes are passed over\n\nmemory \"FT8\" 14074000\r\nband \"20 m\" 14074000\n";
    for (const Case& c : cases) text += c.line + "\n";
    WriteWholeFile(path, text);

    const MemoryBookLoad load = book.Load(path);
    EXPECT_EQ(Names(book), std::vector<std::string>{"FT8"});
    EXPECT_EQ(book.LastUsed(*BandNamed("20 m")), 14074000);
    ASSERT_EQ(load.unread.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].line);
        EXPECT_EQ(load.unread[i].line, i + 5);
        // The text is kept raw, escape character included, because it has to go back to the file
        // unchanged.
        EXPECT_EQ(load.unread[i].text, cases[i].line);
        EXPECT_EQ(load.unread[i].reason, cases[i].reason);
    }
    EXPECT_EQ(book.UnreadTexts()[0], path + " line 5: memory FT8 14074000 ignored (" + cases[0].reason +
                                         "); it is kept in the file as it is");
    // This case holds a raw escape character, which could steer a terminal if the message were
    // printed there. The message has to show it in readable form.
    EXPECT_EQ(book.UnreadTexts()[4].find('\x1b'), std::string::npos) << "said escaped";

    Keep("WSPR", 14095600);
    book.WriteFile();
    const std::string written = ReadWholeFile(path);
    // Searched with a line feed on both sides, so each has to be a whole line and not part of a
    // longer one.
    for (const Case& c : cases) EXPECT_NE(written.find("\n" + c.line + "\n"), std::string::npos) << c.line;
    SharedState otherState;
    Tuner otherTuner(otherState);
    MemoryBook again(otherState, otherTuner);
    EXPECT_EQ(again.Load(path).unread.size(), std::size(cases)) << "still there to be mended";
    // FT8 in capitals shows that the good line still stands above the refused "ft8". In the other
    // order "ft8" would load and FT8 would be the repeat.
    EXPECT_EQ(Names(again), (std::vector<std::string>{"FT8", "WSPR"}));
}

TEST_F(MemoryBookTest, AFileThatCannotBeReadIsNeverWrittenOver) {
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string said;
    };
    const Case cases[] = {
        {"a NUL byte", [&] { WriteWholeFile(path, std::string("memory \"a\" 1\n\0", 14)); },
         "Cannot read \"" + path + "\": not a text file (line 2 holds a NUL byte)"},
        {"UTF-16", [&] { WriteWholeFile(path, "\xFF\xFEm\0"); },
         "Cannot read \"" + path + "\": not UTF-8 text (it starts with a UTF-16 byte order mark)"},
        {"a folder", [&] { std::filesystem::create_directory(path); },
         "Cannot read \"" + path + "\": Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one path, and the last makes a folder there, hence remove_all.
        std::filesystem::remove_all(path);
        SharedState fresh;
        Tuner freshTuner(fresh);
        MemoryBook unread(fresh, freshTuner);
        fresh.frequency = 7000000;
        // A memory saved before the load shows that a failed load does not empty the book.
        unread.Save("kept", false);
        c.make();
        // A folder has no text to compare, so it gets an empty string and is skipped again below.
        const std::string before = std::filesystem::is_regular_file(path) ? ReadWholeFile(path) : "";
        try {
            unread.Load(path);
            // Reached only if Load did not throw.
            ADD_FAILURE() << "loaded";
        } catch (const AppError& error) {
            EXPECT_EQ(std::string(error.what()),
                      c.said + ". The file is kept as it is: this run saves no memories over it.");
        }
        EXPECT_EQ(Names(unread), std::vector<std::string>{"kept"}) << "the book is as it was";
        // The failed load bars writing for this book, although it has an unsaved memory. Writing
        // would otherwise replace a file whose contents nobody could read.
        EXPECT_THROW(unread.WriteFile(), AppError);
        if (std::filesystem::is_regular_file(path)) {
            EXPECT_EQ(ReadWholeFile(path), before);
        }
    }
}

TEST_F(MemoryBookTest, AWriteThatFailsPartWayLeavesThePreviousFileWhole) {
    book.Load(path);
    Keep("first", 7000000);
    book.WriteFile();
    const std::string before = ReadWholeFile(path);
    // The long name makes the new file some 5000 bytes larger than the old one, well past the 100
    // bytes of room allowed below. The write therefore starts and breaks off part way.
    Keep(std::string(5000, 'n'), 7100000);
    {
        // The limit lives only in this block, so the checks after it run without it.
        const FileSizeLimit limit(before.size() + 100);
        EXPECT_THROW(book.WriteFile(), AppError);
    }
    EXPECT_EQ(ReadWholeFile(path), before);
    EXPECT_TRUE(book.Changed()) << "still to be written";
    std::vector<std::string> files;
    // Lists the whole folder, since a leftover under another name would not show by looking at the
    // book's file.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"Kelvane-memories.txt"}) << "no half-written file left";
}

TEST_F(MemoryBookTest, NamesAreAnyPrintableTextAndOneMemoryEachWhateverTheCase) {
    book.Load(path);
    tuner.Set(14074000);
    const MemorySave first = book.Save("FT8", false);
    EXPECT_EQ(first.outcome, MemorySaveOutcome::Added);
    EXPECT_EQ(first.channel, 1u);
    EXPECT_EQ(book.Save("Ostsee 🌊", false).channel, 2u);
    tuner.Set(14080000);
    // The same name in another case: it replaces the first memory, keeps channel 1 and takes the
    // new spelling and frequency. The list stays at two.
    const MemorySave again = book.Save("ft8", false);
    EXPECT_EQ(again.outcome, MemorySaveOutcome::Replaced);
    EXPECT_EQ(again.channel, 1u) << "in its place";
    EXPECT_EQ(Names(book), (std::vector<std::string>{"ft8", "Ostsee 🌊"}));
    EXPECT_EQ(book.List()[0].frequency, 14080000);
    EXPECT_EQ(book.ChannelOf("FT8"), 1u);
    // Case is ignored in the letters, and the emoji has to match as it is.
    EXPECT_EQ(book.ChannelOf("OSTSEE 🌊"), 2u);
    EXPECT_EQ(book.ChannelOf("FT4"), std::nullopt);

    // Empty, blank, with a tab, with a line feed, and not UTF-8. A line feed in a name would break
    // the file's rule of one memory a line.
    for (const std::string& bad : {std::string(""), std::string("   "), std::string("tab\there"),
                                   std::string("line\nend"), std::string("\xff\xfe")}) {
        SCOPED_TRACE(bad);
        const MemorySave refused = book.Save(bad, false);
        EXPECT_EQ(refused.outcome, MemorySaveOutcome::Refused);
        // Channels start at 1, so 0 stands for none.
        EXPECT_EQ(refused.channel, 0u);
        EXPECT_FALSE(refused.reason.empty());
    }
    EXPECT_EQ(book.List().size(), 2u);

    // Finds the memory now spelled "ft8". Once it is gone the same call returns false, and the
    // memory after it moves from channel 2 to 1.
    EXPECT_TRUE(book.Remove("FT8"));
    EXPECT_FALSE(book.Remove("FT8"));
    EXPECT_EQ(book.ChannelOf("Ostsee 🌊"), 1u) << "the channels close up";
}

// --- recalls ------------------------------------------------------------------

TEST_F(MemoryBookTest, ARecallTunesTheSynthesizerExactlyWithTheMemorysOwnMultiplierAndOffset) {
    Online();
    state.multiplier = 4;
    state.offsetMHz = 0;
    Keep("x4 receiver 40 m", 7074000, true);
    state.multiplier = 1;
    state.offsetMHz = -116;
    Keep("2 m transverter", 144300000, true);
    state.offsetMHz = 0;
    // Saved without a profile, so the multiplier of 1 and offset of 0 in use here are not kept
    // with it.
    Keep("20 m", 14074000);
    usbsim::clearTransfers();

    struct Case {
        const char* name;
        double multiplier;  // in use after the recall
        double offsetMHz;
        double frequency;
    };
    // The order counts, as each recall starts from the profile the one before left. "20 m" has
    // none and so runs at four times 14074000, or 56296000 Hz. The transverter then brings its
    // own: 144300000 less 116 MHz is 28300000 Hz.
    const Case cases[] = {
        {"x4 receiver 40 m", 4, 0, 7074000},
        {"20 m", 4, 0, 14074000},  // no profile of its own: the last one stays
        {"2 m transverter", 1, -116, 144300000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        usbsim::clearTransfers();
        const MemoryRecall recall = book.Recall(c.name);
        EXPECT_TRUE(recall.found);
        EXPECT_EQ(recall.tuning, TuneResult::Sent);
        EXPECT_EQ(state.multiplier, c.multiplier);
        EXPECT_EQ(state.offsetMHz, c.offsetMHz);
        EXPECT_EQ(tuner.Frequency(), c.frequency);
        const double output = c.frequency * c.multiplier + c.offsetMHz * 1e6;
        // Exactly one image: the multiplier, offset and frequency must reach the device together,
        // with no step between that mixes old and new.
        EXPECT_EQ(SentImages(), Images{ImageFor(output)});
        EXPECT_NEAR(synth->outputFrequencyMHz() * 1e6 * NominalCrystal / synth->options().crystalMHz,
                    output, 1) << "the emulated SI570 makes it";
    }
}

TEST_F(MemoryBookTest, ARefusedRecallChangesNothing) {
    Online();
    state.multiplier = 2;
    Keep("low", 1, true);  // 2 Hz: no divider reaches it
    Keep("high", 14074000, true);
    // Both memories hold a multiplier of 2, so going back to 1 makes it visible if a refused
    // recall had put its profile in use.
    state.multiplier = 1;
    tuner.TuneTo(7000000);
    usbsim::clearTransfers();

    EXPECT_EQ(book.Recall("low").tuning, TuneResult::NotSupported);
    EXPECT_EQ(state.multiplier, 1);
    EXPECT_EQ(tuner.Frequency(), 7000000);
    EXPECT_EQ(tuner.OutputFrequency(), 7000000);
    {
        // While a Hold exists the tuner answers Busy. "high" could be tuned otherwise, so its
        // refusal comes from the hold alone.
        const Tuner::Hold hold(tuner);
        EXPECT_EQ(book.Recall("high").tuning, TuneResult::Busy);
        EXPECT_EQ(state.multiplier, 1);
    }
    const MemoryRecall missing = book.Recall("nowhere");
    EXPECT_FALSE(missing.found);
    // With two memories the channels are 1 and 2; 0 and 3 lie just outside on either side.
    EXPECT_FALSE(book.RecallChannel(0).found);
    EXPECT_FALSE(book.RecallChannel(3).found);
    // Covers all the refusals above, as nothing was cleared in between.
    EXPECT_TRUE(SentImages().empty());
    EXPECT_EQ(NoSuchMemoryText("nowhere"), "No memory is named \"nowhere\".");
}

TEST_F(MemoryBookTest, ABandRecallGoesToTheBandsLastFrequencyElseItsStart) {
    Online();
    // BandNamed gives null for a name it does not know; both names here are in the table.
    const Band& twenty = *BandNamed("20 m");
    const Band& forty = *BandNamed("40 m");
    // Nothing has been tuned in 20 m yet, so the recall goes to the band's start.
    EXPECT_EQ(book.RecallBand(twenty), TuneResult::Sent);
    EXPECT_EQ(SentImages(), Images{ImageFor(14000000)});
    tuner.TuneTo(14074000);
    tuner.TuneTo(144300000);  // in no band
    // 2 Hz is too low for any divider.
    tuner.TuneTo(2);          // refused: not noted
    {
        const Tuner::Hold hold(tuner);
        tuner.TuneTo(14200000);  // busy: not noted
    }
    usbsim::clearTransfers();
    EXPECT_EQ(book.RecallBand(forty), TuneResult::Sent);
    tuner.TuneTo(7040000);
    EXPECT_EQ(book.RecallBand(twenty), TuneResult::Sent);
    // 40 m started at 7000000, but 7040000 was tuned since, so the second recall returns there. 20
    // m came back at 14074000, not at the 14200000 asked for during the hold.
    EXPECT_EQ(book.RecallBand(forty), TuneResult::Sent);
    EXPECT_EQ(SentImages(),
              (Images{ImageFor(7000000), ImageFor(7040000), ImageFor(14074000), ImageFor(7040000)}));
    EXPECT_EQ(book.LastUsed(*BandNamed("6 m")), 50000000);
}

// --- rig control --------------------------------------------------------------

TEST_F(MemoryBookTest, RigClientsRecallTheMemoriesByTheirPlaceInTheList) {
    Online();
    Keep("FT8", 14074000);
    Keep("WSPR", 7038600);
    usbsim::clearTransfers();
    SynthesizerRig& rig = synthesizer.rig;
    // The session answers protocol lines in text and drives the rig, so the test needs no network
    // connection.
    RigctlSession session(rig);

    EXPECT_EQ(session.HandleLine("e"), "0\n") << "no channel set yet";
    EXPECT_EQ(session.HandleLine("E 2"), "RPRT 0\n");
    // The plus asks for the long form of the reply: the command's name, labelled values and a
    // closing report.
    EXPECT_EQ(session.HandleLine("+e"), "get_mem:\nMemory#: 2\nRPRT 0\n");
    EXPECT_EQ(session.HandleLine("\\set_mem 1"), "RPRT 0\n");
    EXPECT_EQ(session.HandleLine("f"), "14074000\n");
    // In the order recalled: channel 2 first, then channel 1.
    EXPECT_EQ(SentImages(), (Images{ImageFor(7038600), ImageFor(14074000)}));

    usbsim::clearTransfers();
    for (const char* line : {"E 0", "E 3", "E -1"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(session.HandleLine(line), "RPRT -1\n");
        EXPECT_FALSE(rig.LastError().empty());
    }
    // The message left is that of the last line tried, and it names the range a client may use.
    EXPECT_EQ(rig.LastError(), "no memory has channel -1 (the memories are channels 1 to 2)");
    EXPECT_EQ(session.HandleLine("e"), "1\n") << "a refused channel is not set";
    {
        const Tuner::Hold hold(tuner);
        // Busy has a report code of its own, -9, so a client can tell it from a channel that does
        // not exist, -1. The current channel stays 1 in both cases.
        EXPECT_EQ(session.HandleLine("E 2"), "RPRT -9\n");
        EXPECT_EQ(session.HandleLine("e"), "1\n");
    }
    EXPECT_TRUE(SentImages().empty());
}

}  // namespace
