/*
 * Shows the stored memories in a table and turns key presses and button clicks into saves, recalls
 * and deletions in the synthesizer's memory book. Table rows follow the order of the book's list,
 * so row 0 is the list's first entry and channel 1; the code converts between the two in several
 * places. A save or deletion changes the book first, then sets the status line, refills the table
 * and writes the file last. A recall changes neither the list shown nor the file, and reports from
 * the tuner's state afterwards.
 */
#include "memories/MemoryList.h"

#include <vector>

#include "common/NumberText.h"

namespace {

// Cells stand in the order of the table's column headings. The frequency is divided down to MHz,
// so 14200000 is formatted as 14.2; a multiplier or offset the memory doesn't hold leaves its cell
// blank.
std::vector<std::string> MemoryRow(const Memory& memory) {
    return {memory.name, FormatNumber(memory.frequency / 1e6),
            memory.multiplier ? FormatNumber(*memory.multiplier) : "",
            memory.offsetMHz ? FormatNumber(*memory.offsetMHz) : ""};
}

// What became of a recall, for the status line.
std::string RecallText(const Memory& memory, const MemoryRecall& recall, const Tuner& tuner) {
    switch (recall.tuning) {
    case TuneResult::Sent:
        // The frequencies come from the tuner, not the memory, so this text must be built after
        // the recall has been made.
        return memory.name + ": " +
               TuningText({tuner.Frequency(), tuner.OutputFrequency(), recall.tuning});
    case TuneResult::Offline:
        return memory.name + ": sent when the synthesizer is found";
    case TuneResult::NotSupported:
        return "Not recalled: " + std::string(NotSupportedText);
    case TuneResult::Busy:
        return "Not recalled: not while keying or a maintenance window is open";
    }
    // Reached only by a value that none of the cases names.
    return "";
}

}  // namespace

MemoryList::MemoryList(ui::Dispatcher& d, Synthesizer& synthesizer)
    : window(d, "window", "Memories", 480, 360),
      memoryTable(d, "memoryTable", {"Name", "Frequency (MHz)", "Multiplier", "Offset (MHz)"}),
      recallButton(d, "recallButton", "&Recall"),
      deleteButton(d, "deleteButton", "&Delete"),
      nameLabel(d, "nameLabel", "&Name"),
      nameField(d, "nameField"),
      multiplierAndOffsetCheckBox(d, "multiplierAndOffsetCheckBox", "&With multiplier and offset"),
      saveButton(d, "saveButton", "&Save"),
      closeButton(d, "closeButton", "Close"),
      statusBar(d, "statusBar"),
      dispatcher_(d),
      synthesizer_(synthesizer),
      book_(synthesizer.memories) {
    nameField.setHint("Enter saves the frequency tuned now under this name");
    multiplierAndOffsetCheckBox.setHint(
        "The memory keeps the multiplier and offset in use now, and sets them again when recalled");
    closeButton.setCancel(true);
    BindEvents();
}

void MemoryList::BindEvents() {
    window.onShow.add([this] { OnShow(); });
    memoryTable.onChange.add([this] { OnMemoryChanged(); });
    memoryTable.onActivate.add([this] { OnMemoryActivated(); });
    nameField.onKeyPress.add([this](char& key) { OnNameKeyPress(key); });
    saveButton.onClick.add([this] { OnSaveClicked(); });
    recallButton.onClick.add([this] { OnRecallClicked(); });
    deleteButton.onClick.add([this] { OnDeleteClicked(); });
    closeButton.onClick.add([this] { OnCloseClicked(); });
}

// Passing the table's own index back keeps the selection when the window is shown again.
void MemoryList::OnShow() { ShowMemories(memoryTable.itemIndex()); }

// The memory chosen is the name to save under, to replace it.
void MemoryList::OnMemoryChanged() {
    nameField.setText(book_.List().at(memoryTable.itemIndex()).name);
}

void MemoryList::OnMemoryActivated() { RecallMemory(); }

void MemoryList::OnNameKeyPress(char& key) {
    if (key == '\r') SaveMemory();
}

void MemoryList::OnSaveClicked() { SaveMemory(); }
void MemoryList::OnRecallClicked() { RecallMemory(); }
void MemoryList::OnDeleteClicked() { DeleteMemory(); }
void MemoryList::OnCloseClicked() { window.close(); }

// Rebuilds every row from the book and asks for `current` as the selected row. With an empty book
// there is nothing to act on, so Recall and Delete are disabled.
void MemoryList::ShowMemories(int current) {
    std::vector<std::vector<std::string>> rows;
    for (const Memory& memory : book_.List()) rows.push_back(MemoryRow(memory));
    memoryTable.setRows(std::move(rows), current);
    const bool any = !book_.List().empty();
    recallButton.setEnabled(any);
    deleteButton.setEnabled(any);
}

void MemoryList::SaveMemory() {
    const std::string name = nameField.text();
    // A name already in the book needs consent before it is overwritten; a new one is saved
    // without a question. Channels count from 1, so channel 3 is list entry 2.
    if (const auto channel = book_.ChannelOf(name)) {
        const Memory& old = book_.List().at(*channel - 1);
        if (!dispatcher_.platform().confirm(
                dispatcher_.programName(),
                MemoryText(old) + "\n\nReplace this memory with the frequency tuned now?", "Replace",
                "Cancel"))
            return;
    }
    const MemorySave saved = book_.Save(name, multiplierAndOffsetCheckBox.checked());
    // A refusal leaves before the table and file are touched, with the focus back on the name for
    // correction.
    if (saved.outcome == MemorySaveOutcome::Refused) {
        statusBar.setText("Not saved: " + saved.reason + ".");
        dispatcher_.platform().beep();
        nameField.setFocus();
        return;
    }
    const Memory& memory = book_.List().at(saved.channel - 1);
    statusBar.setText((saved.outcome == MemorySaveOutcome::Added ? "Saved " : "Replaced: ") +
                      MemoryText(memory));
    // The list shows what the book holds, even when the file cannot take it.
    ShowMemories(static_cast<int>(saved.channel) - 1);
    book_.WriteFile();
}

void MemoryList::RecallMemory() {
    const int row = memoryTable.itemIndex();
    if (row < 0) return;
    // A copy, so the status text doesn't depend on the list staying unchanged during the recall.
    const Memory memory = book_.List().at(row);
    const MemoryRecall recall = book_.RecallChannel(static_cast<std::size_t>(row) + 1);
    statusBar.setText(RecallText(memory, recall, synthesizer_.tuner));
}

void MemoryList::DeleteMemory() {
    const int row = memoryTable.itemIndex();
    if (row < 0) return;
    // Copied before the removal, because the status line still needs the name once the entry is
    // gone.
    const std::string name = book_.List().at(row).name;
    const std::string question = "Delete the memory " + MemoryText(book_.List().at(row)) + "?";
    if (!dispatcher_.platform().confirm(dispatcher_.programName(), question, "Delete", "Keep"))
        return;
    book_.Remove(name);
    statusBar.setText("Deleted " + name);
    ShowMemories(row);
    book_.WriteFile();
}
