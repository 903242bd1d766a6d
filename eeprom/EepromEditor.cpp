/*
 * Connects the editor's window to the shared EEPROM image. The image in state_ is the working
 * copy, keptImage_ is the state last read, written or saved, and the difference between them
 * drives the title, the marks and the question on closing. Menu handlers run a transfer, call
 * KeepImage where the image now matches the device or a file, and Refresh the grid from the image.
 * Typing goes the other way: a key release parses one value column into the image and redraws the
 * other columns from it.
 */
#include "eeprom/EepromEditor.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/AppError.h"
#include "common/FileText.h"
#include "common/KeyFilter.h"
#include "common/NumberText.h"

namespace {

constexpr const char* Caption = "EEPROM Editor";
constexpr const char* ModifiedCaption = "EEPROM Editor (modified)";
constexpr const char* SaveFilter = "Intel hex file|*.hex";
constexpr const char* OpenFilter = "Intel hex files|*.hex";
constexpr const char* HexExtension = "hex";

// A cell of the Decimal or Hex column as a signed 64-bit number.
bool ReadCell(const std::string& text, int column, std::uint64_t& value) {
    // Decimal text must be a number to its last character: "12x" stops early and is refused, as
    // are an empty cell and a number beyond 64 bits. A minus sign is accepted, and the cast turns
    // -1 into the largest unsigned value, which ParseColumn then holds against the field's limit.
    if (column == HexColumn) return TryReadHex(text, value);
    std::int64_t number = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    if (text.empty() || error != std::errc() || stop != end) return false;
    value = static_cast<std::uint64_t>(number);
    return true;
}

// Takes the whole grid, header row and labels included, so that Refresh can redraw some columns
// and hand the rest back as they were. The grid is addressed column first, the array row first.
GridCells CellsOf(const ui::StringGrid& grid) {
    GridCells cells;
    for (int row = 0; row < GridRows; ++row)
        for (int column = 0; column < GridColumns; ++column)
            cells[row][column] = grid.cell(column, row);
    return cells;
}

// The order is row * GridColumns + column, the same as that of the marks in ShowChanges.
std::vector<std::string> RowByRow(const GridCells& cells) {
    std::vector<std::string> texts;
    texts.reserve(GridRows * GridColumns);
    for (const auto& row : cells) texts.insert(texts.end(), row.begin(), row.end());
    return texts;
}

}  // namespace

// The shared image is taken as the kept one, so the editor opens unmodified. The grid is filled
// before any handler is bound.
EepromEditor::EepromEditor(ui::Dispatcher& d, SharedState& state, EepromTransfers& transfers)
    : window(d, "window", Caption, 688, 563),
      listing(d, "listing"),
      fieldGrid(d, "fieldGrid", GridColumns, GridRows),
      statusBar(d, "statusBar"),
      fileMenu(d, "fileMenu", "&File"),
      loadItem(d, "loadItem", "&Load…"),
      saveItem(d, "saveItem", "&Save…"),
      eepromMenu(d, "eepromMenu", "&EEPROM"),
      readItem(d, "readItem", "&Read EEPROM"),
      writeItem(d, "writeItem", "&Write EEPROM"),
      clearItem(d, "clearItem", "&Clear buffer"),
      dispatcher_(d),
      state_(state),
      transfers_(transfers),
      keptImage_(state.eepromImage) {
    window.setEscapeCloses(true);
    fieldGrid.setColumnEditable(MeaningColumn, false);
    Refresh(GridColumnSet::Both);
    BindEvents();
}

// The listener captures `this` and would otherwise be called after the editor is gone. The
// transfers must therefore outlive the editor.
EepromEditor::~EepromEditor() { transfers_.progressed.remove(progressListener_); }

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
    // Only this listener's number is kept: the controls above are members and go with the editor,
    // while the transfers belong to someone else.
    progressListener_ =
        transfers_.progressed.add([this](const Progress& progress) { OnTransferProgressed(progress); });
}

// --- handlers ----------------------------------------------------------------

void EepromEditor::OnShow() { ShowEditor(); }

void EepromEditor::OnCloseQuery(bool& canClose) {
    // A close that another handler has already refused stays refused, without a question.
    if (!canClose || !HasUnsavedChanges()) return;
    canClose = dispatcher_.platform().confirm(
        dispatcher_.programName(),
        "The EEPROM image has changes that were neither written to the device nor saved to "
        "a file.\n\nDiscard the changes to the EEPROM image?",
        "Discard", "Cancel");
}

void EepromEditor::OnReadClicked() {
    ShowRead(ReadImage());
    KeepImage();
    Refresh(GridColumnSet::Both);
}

void EepromEditor::OnWriteClicked() {
    const bool write = dispatcher_.platform().confirm(
        dispatcher_.programName(),
        "Write the image to the synthesizer's EEPROM?\n\nAll 512 bytes are replaced; what "
        "the EEPROM holds now is backed up first.",
        "Write", "Cancel");
    // Nothing is passed on from the grid: the text of a refused cell has not reached the image.
    if (write) ShowWritten(WriteImage());
}

void EepromEditor::OnClearClicked() {
    // KeepImage is not called here, so a cleared buffer that differs from the kept image counts as
    // a change and closing asks about it.
    transfers_.ClearImage();
    Refresh(GridColumnSet::Both);
    statusBar.setText("Buffer cleared");
}

void EepromEditor::OnSaveClicked() {
    const std::string suggested = StartFolder() + "/" + SuggestedFileName();
    const std::string path =
        dispatcher_.platform().saveFileName(SaveFilter, HexExtension, suggested);
    UseFolderOf(path);
    const HexFileResult saved = transfers_.SaveImage(path);
    if (saved.ok()) {
        KeepImage();
        statusBar.setText("Saved to " + path);
    }
    ShowFileFault(saved);
}

void EepromEditor::OnLoadClicked() {
    // A failed load may leave the status line unset, so the previous message is removed first.
    statusBar.setText("");
    const std::string path =
        dispatcher_.platform().openFileName(OpenFilter, HexExtension, StartFolder());
    UseFolderOf(path);
    const EepromImageLoad loaded = transfers_.LoadImage(path);
    // A loaded image is not kept: bytes that differ from the last read, write or save are marked
    // until they are written or saved.
    if (loaded.ok()) {
        Refresh(GridColumnSet::Both);
        statusBar.setText("Loaded " + path);
    }
    ShowFileFault(loaded);
}

void EepromEditor::OnGridMouseDown() { CellPressed(fieldGrid.currentColumn()); }
void EepromEditor::OnGridKeyPress(char& key) { key = FilterKey(key); }
void EepromEditor::OnGridKeyUp() { KeyReleased(); }

void EepromEditor::OnTransferProgressed(const Progress& progress) {
    statusBar.setText(progress.text);
    statusBar.setProgress(progress.done, progress.total);
    // Transfers run inside the click handler and return only when finished, so the window is told
    // to repaint at each step.
    window.repaint();
}

// --- operations --------------------------------------------------------------

void EepromEditor::Refresh(GridColumnSet columns) {
    // Starting from the present cells lets columns that are not named keep their text, including
    // what the operator has just typed.
    GridCells cells = CellsOf(fieldGrid);
    RenderGrid(state_.eepromImage, columns, cells);
    fieldGrid.setCells(RowByRow(cells));
    ShowChanges();
}

bool EepromEditor::ByteChanged(int address) const {
    // Compared by value, so typing the old number back removes the mark. An address outside the
    // image throws.
    return state_.eepromImage.at(address) != keptImage_.at(address);
}

void EepromEditor::KeepImage() {
    keptImage_ = state_.eepromImage;
    ShowChanges();
}

// The listing is set last: its marks follow ByteChanged.
void EepromEditor::ShowChanges() {
    window.setCaption(HasUnsavedChanges() ? ModifiedCaption : Caption);
    std::vector<bool> marked(GridColumns * GridRows);
    for (int row = 1; row < GridRows; ++row) {
        const EepromField& field = FieldOfRow(row);
        // One changed byte marks the whole field: a two-byte field whose second byte alone differs
        // is marked in all its columns from Decimal on. Row 0, the header, is never marked.
        bool changed = false;
        for (int k = 0; k < field.width; ++k) changed = changed || ByteChanged(field.address + k);
        for (int column = DecimalColumn; column < GridColumns; ++column)
            marked[row * GridColumns + column] = changed;
    }
    fieldGrid.setMarked(std::move(marked));
    listing.setLines(RenderListing(state_.eepromImage));
}

std::string EepromEditor::StartFolder() {
    return lastFolder_.empty() ? dispatcher_.platform().userDocumentsDirectory() : lastFolder_;
}

void EepromEditor::UseFolderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    // "/a/b.hex" makes "/a" the folder; a path with no folder part, or an empty one, leaves the
    // last folder as it was.
    if (!folder.empty()) lastFolder_ = folder;
}

std::string EepromEditor::SuggestedFileName() {
    const std::string identity = transfers_.AttachedIdentity();
    // The identity may hold characters such as '/', which would otherwise be taken for folders.
    // Without an identity its hyphen goes too.
    const std::string serial = identity.empty() ? "" : FileNamePart(identity) + "-";
    return "eeprom-" + serial + dispatcher_.platform().today() + "." + HexExtension;
}

void EepromEditor::ShowEditor() {
    if (state_.online)
        ShowRead(ReadImage());
    else
        transfers_.ClearImage();
    // Kept after either branch, so that an editor just opened, even on a cleared buffer, can be
    // closed without a question.
    KeepImage();
    Refresh(GridColumnSet::Both);
}

EepromTransfer EepromEditor::ReadImage() {
    // Needs a name: it has to live until the transfer returns or throws, and an unnamed temporary
    // would be gone before the transfer began.
    const ui::ProgressShown progress(statusBar, EepromBytes);
    return transfers_.ReadFromDevice();
}

EepromWrite EepromEditor::WriteImage() {
    const ui::ProgressShown progress(statusBar, EepromBytes);
    return transfers_.WriteToDevice();
}

// A missing device or lost bytes are said, not left to look like an
// EEPROM that holds 0xFF.
void EepromEditor::ShowRead(const EepromTransfer& read) {
    statusBar.setText(read.ReadText(state_.productName));
}

// Marks the operator's write too: after it, what the window shows is on the
// device, and closing loses nothing.
void EepromEditor::ShowWritten(const EepromWrite& written) {
    // After an incomplete write the kept image stays as it was, so the changes remain marked and
    // closing still asks.
    if (written.complete()) KeepImage();
    statusBar.setText(written.StatusText(state_.productName));
}

void EepromEditor::ShowFileFault(const HexFileResult& file) {
    if (file.fault == HexFileFault::Rejected) statusBar.setText(file.message);
    // Callers put this last, since nothing after the throw would run. Any other fault value passes
    // silently.
    if (file.fault == HexFileFault::Unusable) throw AppError(file.message);
}

void EepromEditor::CellPressed(int column) {
    // KeyReleased has no column of its own and relies on this one.
    editColumn = column;
    // Text typed but not yet taken into the image is thrown away.
    Refresh(GridColumnSet::Both);
}

char EepromEditor::FilterKey(char key) const {
    // Upper-casing comes first, so 'a' is filtered as 'A'; the unsigned cast is needed because
    // toupper is undefined for negative values. Both value columns share this filter, and ReadCell
    // refuses what is not decimal.
    return KeyFilter(static_cast<char>(std::toupper(static_cast<unsigned char>(key))), HexDigits);
}

void EepromEditor::KeyReleased() {
    // Anything but Decimal is parsed as Hex, including the initial 0 before the first mouse press.
    ParseColumn(editColumn == DecimalColumn ? DecimalColumn : HexColumn);
}

void EepromEditor::ParseColumn(int column) {
    // The whole column is parsed from the top, not just the edited cell. At the first bad cell it
    // stops: fields above are already stored, those below are not looked at.
    for (int row = 1; row < GridRows; ++row) {
        std::uint64_t value = 0;
        if (!ReadCell(fieldGrid.cell(column, row), column, value)) {
            fieldGrid.setCurrent(column, row);
            fieldGrid.setFocus();
            statusBar.setText("Input error in focussed field");
            // Shows the fields stored above the bad cell as changed. A full Refresh would
            // overwrite the text the operator has to correct.
            ShowChanges();
            return;
        }
        // Checked before StoreField, so a value too large never reaches the image, not even cut
        // down to the field's width.
        if (value > FieldLimit(FieldOfRow(row))) {
            RefuseCell(column, row);
            return;
        }
        StoreField(state_.eepromImage, FieldOfRow(row), value);
    }
    // The parsed column keeps its text as typed.
    Refresh(column == DecimalColumn ? GridColumnSet::Hex : GridColumnSet::Decimal);
}

void EepromEditor::RefuseCell(int column, int row) {
    const EepromField& field = FieldOfRow(row);
    // The field has not been stored in this pass, so the image still holds its former value. In
    // hex it is given two digits per byte, four for a two-byte field.
    const std::uint64_t kept = ReadField(state_.eepromImage, field);
    const std::string keptText =
        column == HexColumn ? HexText(kept, 2 * field.width) : std::to_string(kept);
    statusBar.setText("Refused: " + fieldGrid.cell(column, row) + " does not fit in " +
                      FieldRangeText(field, column) + "; the field keeps " + keptText + ".");
    // The refused text stays in the cell, which is made current for correction; pressing the mouse
    // in the grid restores the kept value.
    fieldGrid.setCurrent(column, row);
    fieldGrid.setFocus();
    ShowChanges();
}
