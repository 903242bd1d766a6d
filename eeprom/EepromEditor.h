#pragma once
// The EEPROM editor: reads the device's EEPROM into the shared image, shows
// it as a raw listing and as a grid of its fields, takes edits in either
// value column, writes it back, and loads and saves Intel hex files.
#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "devicelink/SharedState.h"
#include "eeprom/Backups.h"
#include "eeprom/EepromLayout.h"
#include "eeprom/IntelHex.h"
#include "ui/Controls.h"

// How a read or write of the device's EEPROM went. Bytes that fail do not
// stop the pass; a byte not read stays 0xFF in the image.
struct EepromTransfer {
    bool deviceFound = false;
    int transferred = 0;             // bytes that went through
    int total = EepromBytes;
    std::optional<int> firstFailed;  // the address of the first byte that did not
    bool complete() const { return deviceFound && !firstFailed; }
    // How it went, in words, for the synthesizer of that product name.
    std::string ReadText(const std::string& product) const;
    std::string WrittenText(const std::string& product) const;

private:
    std::string Text(const std::string& product, const char* done, const char* failed) const;
};

// How a write of the image went, with the backup of what the device held
// before. A backup that cannot be made stops the write before its first
// byte: then nothing was transferred and the first byte that failed is 0.
struct EepromWrite : EepromTransfer {
    bool backupWanted = true;  // false: skipped on purpose
    EepromTransfer backupRead;  // the device's bytes, read for the backup
    BackupResult backup;        // where they were saved, or why they were not
    bool backedUp() const { return !backupWanted || backup.ok(); }
    // The status line at its end: how the write went and where the backup
    // went, or why the backup stopped it.
    std::string StatusText(const std::string& product) const;
};

struct EepromWriteOptions {
    bool backup = true;  // save what the device holds first
};

// How loading an EEPROM image from a hex file went.
struct EepromImageLoad : HexFileResult {
    // The EEPROM bytes that the file's data records gave; the others took the
    // fill byte. None is set unless the load went well.
    std::bitset<EepromBytes> covered;
    // The first run of addresses the file leaves out: first and last address.
    std::optional<std::pair<int, int>> firstGap() const;
};

class EepromEditor {
public:
    EepromEditor(ui::Dispatcher& dispatcher, SharedState& state);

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

    // Operations. The device's absence, lost bytes and files that cannot be
    // used come back as results; the handlers tell the operator. The
    // device search's own errors pass as AppError.
    void ShowEditor();
    // The image is filled with 0xFF first; the status bar shows the progress.
    EepromTransfer ReadFromDevice();
    // First reads what the device holds and saves it as a backup, unless
    // told not to; nothing is written when that fails.
    EepromWrite WriteToDevice(EepromWriteOptions options = {});
    void ClearImage();
    // Writes the whole image as an Intel hex file.
    HexFileResult SaveImage(const std::string& path);
    // Takes addresses 0x000-0x1FF of the file into the image, `fill` where the
    // file has no data; records beyond are read and dropped. On failure the
    // image stays as it was.
    EepromImageLoad LoadImage(const std::string& path, std::uint8_t fill = 0x00);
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

private:
    void BindEvents();
    // New listing lines, and grid texts for the value columns named.
    void Refresh(GridColumnSet columns);
    EepromTransfer ReadImage();
    // The status line at the end of a read or write.
    void ShowRead(const EepromTransfer& read);
    void ShowWritten(const EepromWrite& written);
    // Reads the device's bytes and saves them; says in `write` how it went.
    bool BackUp(EepromWrite& write);
    // A rejected file in the status line, an unusable one in the error box.
    void ShowFileFault(const HexFileResult& file);
    // The image as it is now is on the device or in a file.
    void KeepImage() { keptImage_ = state_.eepromImage; }
    // The image has changed since it was last read from or written to the
    // device or saved to a file.
    bool HasUnsavedChanges() const { return state_.eepromImage != keptImage_; }

    ui::Dispatcher& dispatcher_;
    SharedState& state_;
    std::array<std::uint8_t, EepromBytes> keptImage_{};
};
