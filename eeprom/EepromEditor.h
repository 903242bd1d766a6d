#pragma once
// The EEPROM editor: a view of the EEPROM transfers on the shared image. It
// shows the image as a raw listing and as a grid of its fields, takes edits
// in either value column, and runs the reads, writes, loads and saves the
// operator asks for, showing how they went and their progress.
#include <array>
#include <cstdint>
#include <string>

#include "devicelink/SharedState.h"
#include "eeprom/EepromLayout.h"
#include "synthesizer/EepromTransfers.h"
#include "ui/Controls.h"

class EepromEditor {
public:
    EepromEditor(ui::Dispatcher& dispatcher, SharedState& state, EepromTransfers& transfers);
    ~EepromEditor();
    EepromEditor(const EepromEditor&) = delete;
    EepromEditor& operator=(const EepromEditor&) = delete;

    // Handlers.
    void OnShow();
    // Asks before changes to the image that are neither on the device nor in
    // a file are thrown away.
    void OnCloseQuery(bool& canClose);
    void OnReadClicked();
    void OnWriteClicked();
    void OnClearClicked();
    void OnSaveClicked();
    void OnLoadClicked();
    void OnGridMouseDown();
    void OnGridKeyPress(char& key);
    void OnGridKeyUp();
    // Shows how far a read or write has come, and repaints.
    void OnTransferProgressed(const Progress& progress);

    // Operations. The transfers' results are shown in the status bar; an
    // unusable file, and the device search's own errors, as AppError.
    void ShowEditor();
    void CellPressed(int column);
    char FilterKey(char key) const;
    void KeyReleased();
    void ParseColumn(int column);

    ui::Window window;
    ui::ListBox listing;
    ui::StringGrid fieldGrid;
    ui::StatusBar statusBar;
    ui::MenuItem fileMenu;
    ui::MenuItem loadItem;
    ui::MenuItem saveItem;
    ui::MenuItem eepromMenu;
    ui::MenuItem readItem;
    ui::MenuItem writeItem;
    ui::MenuItem clearItem;

    // The grid column of the last mouse press in the grid; 1 is Decimal.
    int editColumn = 0;

    // Whether the image's byte differs from what the device or a file held
    // when last read, written or saved: the listing marks it.
    bool ByteChanged(int address) const;

private:
    void BindEvents();
    // New listing lines, and grid texts for the value columns named.
    void Refresh(GridColumnSet columns);
    // The transfers, with their progress in the status bar while they run.
    EepromTransfer ReadImage();
    EepromWrite WriteImage();
    // The status line at the end of a read or write.
    void ShowRead(const EepromTransfer& read);
    void ShowWritten(const EepromWrite& written);
    // A rejected file in the status line, an unusable one in the error box.
    void ShowFileFault(const HexFileResult& file);
    // The image as it is now is on the device or in a file.
    void KeepImage();
    // The modified marker in the title, and the changed fields in the grid
    // and bytes in the listing.
    void ShowChanges();
    // A value that parsed but does not fit its field: refused, and said.
    void RefuseCell(int column, int row);
    // Where a file dialog opens: the folder last used, else the documents.
    std::string StartFolder();
    // Remembers the folder of a file the operator chose.
    void UseFolderOf(const std::string& path);
    // "eeprom-<serial>-<YYYYMMDD>.hex"; without the serial while no
    // synthesizer is attached.
    std::string SuggestedFileName();
    // The image has changed since it was last read from or written to the
    // device or saved to a file.
    bool HasUnsavedChanges() const { return state_.eepromImage != keptImage_; }

    ui::Dispatcher& dispatcher_;
    SharedState& state_;
    EepromTransfers& transfers_;
    int progressListener_ = 0;
    std::array<std::uint8_t, EepromBytes> keptImage_{};
    std::string lastFolder_;
};
