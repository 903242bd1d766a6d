// mem: the memory book beside the settings file, listed, added to, taken
// from, and recalled to the synthesizer as the main window recalls it.
#include "cli/CommandTable.h"
#include "cli/FrequencyText.h"
#include "common/AppError.h"
#include "synthesizer/Synthesizer.h"

namespace {

// Neither entry has a value name, as TakeMemArguments reads both as plain flags and refuses each
// one with any action but its own.
constexpr OptionSpec MemOptions[] = {{.name = "profile"}, {.name = "save"}};

// The book beside the run's settings file; its unread lines are warned of.
bool LoadBook(Invocation& run, MemoryBook& book) {
    // A failed load ends here as a reported failure and false. The callers then return ExitFailure
    // before they change the book or write its file.
    try {
        book.Load(MemoryBookPath(run.settingsPath));
    } catch (const AppError& error) {
        run.platform.Fail(error.what());
        return false;
    }
    for (const std::string& unread : book.UnreadTexts()) run.platform.Warn(unread);
    return true;
}

// Shared by list and save, so that both show a memory in the same form. `channel` counts from 1.
std::string ListLine(std::size_t channel, const Memory& memory) {
    return std::to_string(channel) + " " + MemoryText(memory);
}

int ListMemories(Invocation& run) {
    RunSession settings(run, false);
    if (run.platform.Failed()) return ExitFailure;
    Synthesizer synthesizer(settings.state, run.platform);
    if (!LoadBook(run, synthesizer.memories)) return ExitFailure;
    const std::vector<Memory>& memories = synthesizer.memories.List();
    // The index counts from 0 and the channel from 1: memories[0] is listed as 1.
    for (std::size_t i = 0; i < memories.size(); ++i) run.out << ListLine(i + 1, memories[i]) << '\n';
    return ExitSuccess;
}

// `hz` is the frequency given on the command line, or nothing to keep the one the settings hold.
// The book's file is written only once Save has accepted the name.
int SaveMemory(Invocation& run, const std::string& name, std::optional<double> hz, bool profile) {
    RunSession settings(run, false);
    if (run.platform.Failed()) return ExitFailure;
    // Save is handed just the name and the profile flag, so a given frequency has to be in the
    // state before it is called.
    if (hz) settings.state.frequency = *hz;
    Synthesizer synthesizer(settings.state, run.platform);
    MemoryBook& book = synthesizer.memories;
    if (!LoadBook(run, book)) return ExitFailure;
    const MemorySave saved = book.Save(name, profile);
    // A refusal returns ahead of WriteFile and leaves the file as it was.
    if (saved.outcome == MemorySaveOutcome::Refused)
        return FailWith(run, {"Not saved: " + saved.reason + "."});
    book.WriteFile();
    // The channel goes back to an index by taking one off: channel 3 is List()[2].
    run.out << (saved.outcome == MemorySaveOutcome::Added ? "Added " : "Replaced ")
            << ListLine(saved.channel, book.List()[saved.channel - 1]) << '\n';
    return ExitSuccess;
}

int RemoveMemory(Invocation& run, const std::string& name) {
    RunSession settings(run, false);
    if (run.platform.Failed()) return ExitFailure;
    Synthesizer synthesizer(settings.state, run.platform);
    MemoryBook& book = synthesizer.memories;
    if (!LoadBook(run, book)) return ExitFailure;
    // An unknown name is a failure, and the file is not written again for it.
    if (!book.Remove(name)) return FailWith(run, {NoSuchMemoryText(name)});
    book.WriteFile();
    return ExitSuccess;
}

// As freq tunes: kept before the synthesizer is looked for, and sent by the
// first online poll.
int RecallMemory(Invocation& run, const std::string& name, bool save) {
    RunSession settings(run);
    if (run.platform.Failed()) return ExitFailure;
    // Asked before Recall, which already changes the state, and before the poll that sends the
    // tuning.
    if (!MayWriteToDevice(run, settings.session)) return ExitFailure;
    SharedState& state = settings.state;
    Synthesizer synthesizer(state, run.platform);
    MemoryBook& book = synthesizer.memories;
    if (!LoadBook(run, book)) return ExitFailure;
    // `found` is tested first, since `tuning` tells something only of a memory that exists.
    const MemoryRecall recall = book.Recall(name);
    if (!recall.found) return FailWith(run, {NoSuchMemoryText(name)});
    if (recall.tuning == TuneResult::NotSupported) return FailWith(run, {NotSupportedText});
    // This one poll both looks for the synthesizer and sends what Recall left to be sent, so its
    // result has two parts to check: online, then sent.
    const OnlinePoll poll = synthesizer.tuner.Poll();
    if (!poll.online) {
        FailNotFound(run, state);
        return ExitFailure;
    }
    if (poll.sent != TuneResult::Sent) return FailWith(run, {NotSupportedText});
    run.out << synthesizer.statusLine.Text() << '\n';
    // Reached only after the tuning was sent, so a recall that failed saves neither the settings
    // nor the book.
    if (save) {
        settings.session.SaveSettingsFile();
        book.WriteFile();
    }
    return ExitSuccess;
}

// Reads the flags, the action, the name and the frequency in turn, and returns the work to be run
// later. Wrong usage throws here, before a session is opened.
Work TakeMemArguments(CommandLine& line) {
    const bool profile = line.Flag("profile");
    const bool save = line.Flag("save");
    const std::string action =
        line.Choice("list, save, recall or remove", {"list", "save", "recall", "remove"});
    if (profile && action != "save") throw UsageError("'--profile' goes with save");
    if (save && action != "recall") throw UsageError("'--save' goes with recall");
    // Returns before a name is asked for, as list takes none.
    if (action == "list") return {ListMemories};
    const std::string name = line.Positional("the memory's name");
    // The lambdas here capture by value, because they run after this function's locals are gone.
    if (action == "recall")
        return {.run = [name, save](Invocation& run) { return RecallMemory(run, name, save); },
                .savesSettings = save};
    if (action == "remove")
        return {.run = [name](Invocation& run) { return RemoveMemory(run, name); }};
    std::optional<double> hz;
    // A bare number counts as MHz, so 7.1 means 7100000 Hz. Text that does not parse and negative
    // values are refused, while 0 passes.
    if (const auto text = line.NextPositional()) {
        hz = ParseFrequencyText(DecimalPointArgument(*text), FrequencyUnit::MHz);
        if (!hz || *hz < 0) throw UsageError("'" + *text + "' is no frequency");
    }
    return {.run = [name, hz, profile](Invocation& run) { return SaveMemory(run, name, hz, profile); }};
}

}  // namespace

const Command MemCommand = {
    .name = "mem",
    .usage = "list | save NAME [FREQUENCY] [--profile] | recall NAME [--save] | remove NAME",
    .summary = "list, save, recall or remove memories",
    .details =
        "The memories are kept in a file beside the settings file (Kelvane.ini keeps\n"
        "them in Kelvane-memories.txt), the same that Kelvane's main window uses.\n"
        "Names are any printable text; the case of ASCII letters does not matter.\n"
        "\n"
        "list: each memory on a line, its channel (its place, from 1, as rig control\n"
        "  numbers them) first.\n"
        "save NAME [FREQUENCY]: keeps FREQUENCY (MHz unless it ends in Hz, k, kHz, M\n"
        "  or MHz), else the frequency of the settings, under NAME, replacing the\n"
        "  memory of that name if there is one. --profile keeps the settings'\n"
        "  multiplier and offset with it, set again when it is recalled.\n"
        "recall NAME: sets the memory's multiplier and offset, if it has its own, and\n"
        "  its frequency as freq does; --save keeps them in the settings file.\n"
        "remove NAME: takes the memory out of the list.\n",
    .options = MemOptions,
    .take = TakeMemArguments,
};
