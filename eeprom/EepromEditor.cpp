#include "eeprom/EepromEditor.h"

#include <cctype>
#include <charconv>
#include <functional>
#include <cstdint>
#include <vector>

#include "common/AppError.h"
#include "common/KeyFilter.h"
#include "common/NumberText.h"
#include "devicelink/DeviceCommands.h"

namespace {

constexpr const char* SaveFilter = "Intel hex file|*.hex";
constexpr const char* OpenFilter = "Intel hex files|*.hex";
constexpr const char* HexExtension = "hex";
constexpr int ProgressStep = 64;  // bytes between repaints during a transfer

// Counts one pass over the EEPROM into `outcome` and shows its progress.
class TransferTally {
public:
    // `doing` names the pass in the status line while it runs.
    TransferTally(ui::Window& window, ui::StatusBar& status, std::string doing,
                  EepromTransfer& outcome)
        : window_(window), status_(status), doing_(std::move(doing)), outcome_(outcome) {}

    void operator()(int address, bool transferred) {
        if (transferred)
            ++outcome_.transferred;
        else if (!outcome_.firstFailed)
            outcome_.firstFailed = address;
        if ((address + 1) % ProgressStep == 0) Show(address + 1);
    }

    void Start() { Show(0); }

private:
    void Show(int count) {
        status_.setText(doing_ + ": " + std::to_string(count) + " of 512 bytes");
        status_.setProgress(count, EepromBytes);
        window_.repaint();
    }

    ui::Window& window_;
    ui::StatusBar& status_;
    std::string doing_;
    EepromTransfer& outcome_;
};

// What the status line says when a pass has ended.
// A cell of the Decimal or Hex column as a signed 64-bit number.
bool ReadCell(const std::string& text, int column, std::uint64_t& value) {
    if (column == HexColumn) return TryReadHex(text, value);
    std::int64_t number = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    if (text.empty() || error != std::errc() || stop != end) return false;
    value = static_cast<std::uint64_t>(number);
    return true;
}

GridCells CellsOf(const ui::StringGrid& grid) {
    GridCells cells;
    for (int row = 0; row < GridRows; ++row)
        for (int column = 0; column < GridColumns; ++column)
            cells[row][column] = grid.cell(column, row);
    return cells;
}

std::vector<std::string> RowByRow(const GridCells& cells) {
    std::vector<std::string> texts;
    texts.reserve(GridRows * GridColumns);
    for (const auto& row : cells) texts.insert(texts.end(), row.begin(), row.end());
    return texts;
}

}  // namespace

std::string EepromTransfer::Text(const std::string& product, const char* done,
                                 const char* failed) const {
    if (!deviceFound) return DeviceNotFoundMessage(product) + " Nothing was " + done + ".";
    if (!firstFailed) return std::string("EEPROM ") + done + ": all 512 bytes.";
    return "Only " + std::to_string(transferred) + " of 512 bytes were " + done +
           "; the first that failed is at address 0x" + HexText(*firstFailed, 4) + failed;
}

std::string EepromTransfer::ReadText(const std::string& product) const {
    return Text(product, "read", "; those show FF.");
}

std::string EepromTransfer::WrittenText(const std::string& product) const {
    return Text(product, "written", ".");
}

std::string EepromWrite::StatusText(const std::string& product) const {
    if (!backupRead.deviceFound) return WrittenText(product);
    if (!backupRead.complete())
        return "Nothing was written: only " + std::to_string(backupRead.transferred) +
               " of 512 bytes could be read for the backup; the first that failed is at "
               "address 0x" + HexText(*backupRead.firstFailed, 4) + ".";
    if (!backedUp()) return "Nothing was written: no backup could be made. " + backup.error;
    const std::string text = WrittenText(product);
    return backup.ok() ? text + " Backup: " + backup.path : text;
}

std::optional<std::pair<int, int>> EepromImageLoad::firstGap() const {
    int first = 0;
    while (first < EepromBytes && covered[first]) ++first;
    if (first == EepromBytes) return std::nullopt;
    int last = first;
    while (last + 1 < EepromBytes && !covered[last + 1]) ++last;
    return std::make_pair(first, last);
}

EepromEditor::EepromEditor(ui::Dispatcher& d, SharedState& state)
    : window(d, "window", "EEPROM Editor", 688, 563),
      listing(d, "listing"),
      fieldGrid(d, "fieldGrid", GridColumns, GridRows),
      statusBar(d, "statusBar"),
      fileMenu(d, "fileMenu", "&File"),
      loadItem(d, "loadItem", "&Load"),
      saveItem(d, "saveItem", "&Save"),
      eepromMenu(d, "eepromMenu", "&EEPROM"),
      readItem(d, "readItem", "&Read EEPROM"),
      writeItem(d, "writeItem", "&Write EEPROM"),
      clearItem(d, "clearItem", "&Clear buffer"),
      dispatcher_(d),
      state_(state),
      keptImage_(state.eepromImage) {
    window.setEscapeCloses(true);
    Refresh(GridColumnSet::Both);
    BindEvents();
}

void EepromEditor::BindEvents() {
    window.onShow.add([this] { OnShow(); });
    window.onCloseQuery.add([this](bool& canClose) { OnCloseQuery(canClose); });
    readItem.onClick.add([this] { OnReadClicked(); });
    writeItem.onClick.add([this] { OnWriteClicked(); });
    clearItem.onClick.add([this] { OnClearClicked(); });
    saveItem.onClick.add([this] { OnSaveClicked(); });
    loadItem.onClick.add([this] { OnLoadClicked(); });
    fieldGrid.onMouseDown.add([this] { OnGridMouseDown(); });
    fieldGrid.onKeyPress.add([this](char& key) { OnGridKeyPress(key); });
    fieldGrid.onKeyUp.add([this] { OnGridKeyUp(); });
}

// --- handlers ----------------------------------------------------------------

void EepromEditor::OnShow() { ShowEditor(); }

void EepromEditor::OnCloseQuery(bool& canClose) {
    if (!canClose || !HasUnsavedChanges()) return;
    canClose = dispatcher_.platform().confirm(
        dispatcher_.programName(),
        "The EEPROM image has changes that were neither written to the device nor saved to "
        "a file.\n\nDiscard the changes to the EEPROM image?",
        "Discard", "Cancel");
}

void EepromEditor::OnReadClicked() { ShowRead(ReadFromDevice()); }
void EepromEditor::OnWriteClicked() { ShowWritten(WriteToDevice()); }

void EepromEditor::OnClearClicked() {
    ClearImage();
    statusBar.setText("Buffer cleared");
}

void EepromEditor::OnSaveClicked() {
    const std::string path = dispatcher_.platform().saveFileName(SaveFilter, HexExtension);
    const HexFileResult saved = SaveImage(path);
    if (saved.ok()) statusBar.setText("Saved to " + path);
    ShowFileFault(saved);
}

void EepromEditor::OnLoadClicked() {
    statusBar.setText("");
    const std::string path = dispatcher_.platform().openFileName(OpenFilter, HexExtension);
    const EepromImageLoad loaded = LoadImage(path);
    if (loaded.ok()) statusBar.setText("Loaded " + path);
    ShowFileFault(loaded);
}

void EepromEditor::OnGridMouseDown() { CellPressed(fieldGrid.currentColumn()); }
void EepromEditor::OnGridKeyPress(char& key) { key = FilterKey(key); }
void EepromEditor::OnGridKeyUp() { KeyReleased(); }

// --- operations --------------------------------------------------------------

void EepromEditor::Refresh(GridColumnSet columns) {
    listing.setLines(RenderListing(state_.eepromImage));
    GridCells cells = CellsOf(fieldGrid);
    RenderGrid(state_.eepromImage, columns, cells);
    fieldGrid.setCells(RowByRow(cells));
}

void EepromEditor::ShowEditor() {
    state_.eepromImage.fill(0xFF);
    if (state_.online) ShowRead(ReadImage());
    KeepImage();
    Refresh(GridColumnSet::Both);
}

EepromTransfer EepromEditor::ReadFromDevice() {
    state_.eepromImage.fill(0xFF);
    const EepromTransfer read = ReadImage();
    KeepImage();
    Refresh(GridColumnSet::Both);
    return read;
}

EepromTransfer EepromEditor::ReadImage() {
    const ui::ProgressShown progress(statusBar, EepromBytes);
    EepromTransfer read;
    TransferTally tally(window, statusBar, "Reading EEPROM", read);
    tally.Start();
    read.deviceFound = ReadEeprom(state_, std::ref(tally));
    return read;
}

EepromWrite EepromEditor::WriteToDevice(EepromWriteOptions options) {
    const ui::ProgressShown progress(statusBar, EepromBytes);
    EepromWrite written;
    written.backupWanted = options.backup;
    if (options.backup && !BackUp(written)) {
        written.deviceFound = written.backupRead.deviceFound;
        if (written.deviceFound) written.firstFailed = 0;
        return written;
    }
    TransferTally tally(window, statusBar, "Writing EEPROM", written);
    tally.Start();
    written.deviceFound = WriteEeprom(state_, std::ref(tally));
    return written;
}

bool EepromEditor::BackUp(EepromWrite& write) {
    EepromCopy held{};
    TransferTally tally(window, statusBar, "Reading EEPROM for the backup", write.backupRead);
    tally.Start();
    write.backupRead.deviceFound = ReadEeprom(state_, held, std::ref(tally));
    if (!write.backupRead.complete()) return false;
    write.backup = SaveBackup(BackupFolder(), "eeprom", held);
    return write.backup.ok();
}

// A missing device or lost bytes are said, not left to look like an
// EEPROM that holds 0xFF.
void EepromEditor::ShowRead(const EepromTransfer& read) {
    statusBar.setText(read.ReadText(state_.productName));
}

// Marks the operator's write too: after it, what the window shows is on the
// device, and closing loses nothing.
void EepromEditor::ShowWritten(const EepromWrite& written) {
    if (written.complete()) KeepImage();
    statusBar.setText(written.StatusText(state_.productName));
}

void EepromEditor::ShowFileFault(const HexFileResult& file) {
    if (file.fault == HexFileFault::Rejected) statusBar.setText(file.message);
    if (file.fault == HexFileFault::Unusable) throw AppError(file.message);
}

void EepromEditor::ClearImage() {
    state_.eepromImage.fill(0xFF);
    Refresh(GridColumnSet::Both);
}

HexFileResult EepromEditor::SaveImage(const std::string& path) {
    HexFileResult saved = SaveHexFile(path, 0, EepromBytes, state_.eepromImage);
    if (saved.ok()) KeepImage();
    return saved;
}

EepromImageLoad EepromEditor::LoadImage(const std::string& path, std::uint8_t fill) {
    std::vector<std::uint8_t> buffer(65536, fill);
    std::vector<bool> covered;
    int lowest = 0;
    int span = 0;
    EepromImageLoad load{LoadHexFile(path, buffer, lowest, span, &covered), {}};
    if (!load.ok()) return load;
    for (int address = 0; address < EepromBytes; ++address)
        load.covered[address] = covered[address];
    std::copy_n(buffer.begin(), EepromBytes, state_.eepromImage.begin());
    Refresh(GridColumnSet::Both);
    return load;
}

void EepromEditor::CellPressed(int column) {
    editColumn = column;
    // Text typed but not yet taken into the image is thrown away.
    Refresh(GridColumnSet::Both);
}

char EepromEditor::FilterKey(char key) const {
    return KeyFilter(static_cast<char>(std::toupper(static_cast<unsigned char>(key))), HexDigits);
}

void EepromEditor::KeyReleased() {
    ParseColumn(editColumn == DecimalColumn ? DecimalColumn : HexColumn);
}

void EepromEditor::ParseColumn(int column) {
    for (int row = 1; row < GridRows; ++row) {
        std::uint64_t value = 0;
        if (!ReadCell(fieldGrid.cell(column, row), column, value)) {
            fieldGrid.setCurrent(column, row);
            fieldGrid.setFocus();
            statusBar.setText("Input error in focussed field");
            return;
        }
        StoreField(state_.eepromImage, FieldOfRow(row), value);
    }
    // The parsed column keeps its text as typed.
    Refresh(column == DecimalColumn ? GridColumnSet::Hex : GridColumnSet::Decimal);
}
