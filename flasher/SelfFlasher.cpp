#include "flasher/SelfFlasher.h"

#include "common/AppError.h"
#include "devicelink/DeviceCommands.h"

namespace {

constexpr const char* HexFilter = "Intel hex files|*.hex";
constexpr const char* SaveFilter = "Intel hex file|*.hex";
constexpr const char* HexExtension = "hex";

// A file refused stops the operation before anything is sent, so the
// operator must learn why; only a cancelled dialog goes without a word.
void ThrowIfRefused(const HexFileResult& file) {
    if (!file.ok() && file.fault != HexFileFault::NoFile) throw AppError(file.message);
}

// Runs an operation of the update, whose progress counts its blocks in the
// status bar; the counts go when it ends, however it ends.
template <class Operation>
auto Counted(ui::StatusBar& bar, const Operation& operation) {
    const ui::ProgressShown shown(bar, 0);
    return operation();
}

}  // namespace

SelfFlasher::SelfFlasher(ui::Dispatcher& d, SharedState& state, FirmwareUpdate& update)
    : window(d, "window", "Self-Flasher Utility", 688, 453),
      listing(d, "listing"),
      dumpButton(d, "dumpButton", "Dump Flash"),
      checkVersionButton(d, "checkVersionButton", "Check   Version"),
      flashButton(d, "flashButton", "Flash"),
      verifyButton(d, "verifyButton", "Verify firmware "),
      saveDumpButton(d, "saveDumpButton", "Save Dump…"),
      statusBar(d, "statusBar"),
      dispatcher_(d),
      state_(state),
      update_(update) {
    window.setEscapeCloses(true);
    saveDumpButton.setEnabled(update_.DumpKept());
    BindEvents();
    ListenToUpdate();
}

SelfFlasher::~SelfFlasher() {
    for (const auto& stop : stopListening_) stop();
}

void SelfFlasher::BindEvents() {
    checkVersionButton.onClick.add([this] { OnCheckVersionClicked(); });
    dumpButton.onClick.add([this] { OnDumpClicked(); });
    flashButton.onClick.add([this] { OnFlashClicked(); });
    verifyButton.onClick.add([this] { OnVerifyClicked(); });
    saveDumpButton.onClick.add([this] { OnSaveDumpClicked(); });
}

// Whoever runs the update, the window shows it as it goes.
void SelfFlasher::ListenToUpdate() {
    FirmwareUpdate& u = update_;
    const int identified = u.identified.add(
        [this](const FirmwareInfo& firmware) { statusBar.setText(firmware.Text()); });
    const int readStarted = u.readStarted.add([this](const std::string& doing) {
        statusBar.setText(doing);
        listing.clear();
    });
    const int blockRead = u.blockRead.add([this](const FlashBlock& block) {
        for (const std::string& line : FlashListing(block.address, block.bytes)) listing.add(line);
    });
    const int backedUp = u.backedUp.add(
        [this](const FlashBackup& backup) { statusBar.setText(backup.Text()); });
    const int programmingStarted = u.programmingStarted.add(
        [this](const FirmwareImage& image) { ShowListing(ImageListing(image)); });
    const int progressed =
        u.progressed.add([this](const Progress& progress) { ShowProgress(progress); });
    const int dumpChanged =
        u.dumpChanged.add([this] { saveDumpButton.setEnabled(update_.DumpKept()); });
    stopListening_ = {[&u, identified] { u.identified.remove(identified); },
                      [&u, readStarted] { u.readStarted.remove(readStarted); },
                      [&u, blockRead] { u.blockRead.remove(blockRead); },
                      [&u, backedUp] { u.backedUp.remove(backedUp); },
                      [&u, programmingStarted] { u.programmingStarted.remove(programmingStarted); },
                      [&u, progressed] { u.progressed.remove(progressed); },
                      [&u, dumpChanged] { u.dumpChanged.remove(dumpChanged); }};
}

// Shown at once: the update blocks the window while it runs.
void SelfFlasher::ShowProgress(const Progress& progress) {
    statusBar.setText(progress.text);
    statusBar.setProgress(progress.done, progress.total);
    window.repaint();
}

void SelfFlasher::ShowListing(const std::vector<std::string>& lines) {
    listing.clear();
    for (const std::string& line : lines) listing.add(line);
}

// The dialog opens over an empty status line.
ImageFileSource SelfFlasher::FileDialog() {
    return [this] {
        statusBar.setText("");
        statusBar.endProgress();
        return dispatcher_.platform().openFileName(HexFilter, HexExtension);
    };
}

void SelfFlasher::ThrowIfAbsent(bool found, bool quoted) const {
    if (!found) throw AppError(DeviceMissingMessage(state_, quoted));
}

// --- handlers: the outcome for the operator ---------------------------------------

// Unsupported firmware has said so in the status line already.
void SelfFlasher::OnCheckVersionClicked() {
    const VersionCheck check =
        Counted(statusBar, [this] { return update_.CheckVersion(FileDialog()); });
    ThrowIfAbsent(check.firmware.support != FirmwareSupport::DeviceAbsent, true);
    if (!check.firmware.supported()) return;
    ThrowIfAbsent(check.fixedPart.deviceFound, false);
    ThrowIfRefused(check.image);
    if (check.compared()) ShowListing(check.comparison.Lines());
}

void SelfFlasher::OnDumpClicked() {
    const FlashRead read = Counted(statusBar, [this] { return update_.DumpFlash(); });
    statusBar.setText(read.deviceFound ? read.Text() : "");
    ThrowIfAbsent(read.deviceFound, false);
}

void SelfFlasher::OnFlashClicked() {
    const FirmwareFlashing flashing =
        Counted(statusBar, [this] { return update_.FlashFirmware(FileDialog()); });
    ThrowIfAbsent(flashing.firmware.support != FirmwareSupport::DeviceAbsent, true);
    if (!flashing.firmware.supported()) return;
    ThrowIfRefused(flashing.image);
    if (!flashing.image.ok()) return;
    const FlashBackup& backup = flashing.backup;
    ThrowIfAbsent(backup.status != BackupStatus::DeviceAbsent, true);
    if (backup.stoppedWriting()) throw AppError(backup.Text());
    const Programming& run = flashing.programming;
    ThrowIfAbsent(run.status != ProgrammingStatus::DeviceAbsent, true);
    if (run.status != ProgrammingStatus::Sent) return;
    std::string text = run.Summary();
    for (const std::string& saved : {backup.Text(), flashing.EarlierBackupText()})
        if (!saved.empty()) text += " " + saved;
    statusBar.setText(text);
}

void SelfFlasher::OnVerifyClicked() {
    const FirmwareVerification verification =
        Counted(statusBar, [this] { return update_.VerifyFirmware(FileDialog()); });
    ThrowIfRefused(verification.image);
    if (!verification.image.ok()) return;
    statusBar.setText(verification.flash.deviceFound ? verification.Text() : "");
    ThrowIfAbsent(verification.flash.deviceFound, false);
    ShowListing(verification.comparison.Lines());
}

// Without a dump kept the button is disabled.
void SelfFlasher::OnSaveDumpClicked() {
    const std::string path = dispatcher_.platform().saveFileName(SaveFilter, HexExtension);
    const DumpSaving saving = update_.SaveDump(path);
    ThrowIfRefused(saving.file);
    if (saving.ok()) statusBar.setText("Saved to " + path);
}
