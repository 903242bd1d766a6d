#pragma once
// The memories window: the memory book as a list, to save the frequency
// tuned under a name, recall one or delete one. It opens beside the main
// window.
#include <string>

#include "synthesizer/Synthesizer.h"
#include "ui/Controls.h"

class MemoryList {
public:
    MemoryList(ui::Dispatcher& dispatcher, Synthesizer& synthesizer);

    // The list as the book holds it now.
    void OnShow();
    void OnMemoryChanged();
    void OnMemoryActivated();
    void OnNameKeyPress(char& key);
    void OnSaveClicked();
    void OnRecallClicked();
    void OnDeleteClicked();
    void OnCloseClicked();

    // Keeps the operator's frequency under the name in nameField, after
    // asking before it replaces a memory. Throws AppError when the book
    // cannot be written; it keeps the memory all the same.
    void SaveMemory();
    // Tunes to the current row's memory.
    void RecallMemory();
    // Deletes the current row's memory, after asking. Throws AppError as
    // SaveMemory does.
    void DeleteMemory();

    ui::Window window;
    // Name, frequency (MHz), multiplier and offset (MHz), one row a memory
    // in the book's order; the last two blank where the memory has none of
    // its own.
    ui::ListView memoryTable;
    ui::Button recallButton;
    ui::Button deleteButton;
    ui::Label nameLabel;
    ui::Edit nameField;
    ui::CheckBox multiplierAndOffsetCheckBox;
    ui::Button saveButton;
    // Closes the window; Escape presses it.
    ui::Button closeButton;
    ui::StatusBar statusBar;

private:
    void BindEvents();
    // The book's memories in memoryTable, the row `current` current (from 0).
    void ShowMemories(int current);

    ui::Dispatcher& dispatcher_;
    Synthesizer& synthesizer_;
    MemoryBook& book_;
};
