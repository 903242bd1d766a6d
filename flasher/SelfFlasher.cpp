#include "flasher/SelfFlasher.h"

#include "common/AppError.h"
#include "common/NumberText.h"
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


}  // namespace

class SelfFlasher::ButtonsHeld {
public:
    explicit ButtonsHeld(SelfFlasher& flasher) : flasher_(flasher) {
        flasher_.running_ = true;
        flasher_.ShowButtonStates();
    }
    ~ButtonsHeld() {
        flasher_.running_ = false;
        flasher_.ShowButtonStates();
    }
    ButtonsHeld(const ButtonsHeld&) = delete;
    ButtonsHeld& operator=(const ButtonsHeld&) = delete;

private:
    SelfFlasher& flasher_;
};

// The progress counts its blocks in the status bar; the counts go and the
// buttons come back when it ends, however it ends.
template <class Operation>
auto SelfFlasher::Run(const Operation& operation) {
    const ButtonsHeld held(*this);
    const ui::ProgressShown shown(statusBar, 0);
    return operation();
}

SelfFlasher::SelfFlasher(ui::Dispatcher& d, SharedState& state, FirmwareUpdate& update)
    : window(d, "window", "Self-Flasher Utility", 688, 453),
      identificationLabel(d, "identificationLabel"),
      listing(d, "listing"),
      dumpButton(d, "dumpButton", "Dump Flash"),
      checkVersionButton(d, "checkVersionButton", "Check Version…"),
      flashButton(d, "flashButton", "Flash…"),
      verifyButton(d, "verifyButton", "Verify firmware…"),
      saveDumpButton(d, "saveDumpButton", "Save Dump…"),
      statusBar(d, "statusBar"),
      dispatcher_(d),
      state_(state),
      update_(update) {
    window.setEscapeCloses(true);
    ShowButtonStates();
    BindEvents();
    ListenToUpdate();
}

SelfFlasher::~SelfFlasher() {
    for (const auto& stop : stopListening_) stop();
}

void SelfFlasher::BindEvents() {
    window.onShow.add([this] { OnShow(); });
    checkVersionButton.onClick.add([this] { OnCheckVersionClicked(); });
    dumpButton.onClick.add([this] { OnDumpClicked(); });
    flashButton.onClick.add([this] { OnFlashClicked(); });
    verifyButton.onClick.add([this] { OnVerifyClicked(); });
    saveDumpButton.onClick.add([this] { OnSaveDumpClicked(); });
}

// Whoever runs the update, the window shows it as it goes.
void SelfFlasher::ListenToUpdate() {
    FirmwareUpdate& u = update_;
    const int identified = u.identified.add([this](const FirmwareInfo& firmware) {
        statusBar.setText(firmware.Text());
        if (identity_.synthesizer.empty()) return;
        identity_.firmware = firmware;
        identificationLabel.setCaption(identity_.Text());
    });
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
    const int dumpChanged = u.dumpChanged.add([this] { ShowButtonStates(); });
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

// Save Dump waits for a dump to save.
void SelfFlasher::ShowButtonStates() {
    for (ui::Button* button : {&dumpButton, &checkVersionButton, &flashButton, &verifyButton})
        button->setEnabled(!running_);
    saveDumpButton.setEnabled(!running_ && update_.DumpKept());
}

// Cancel, the answer that loses nothing, is the default.
bool SelfFlasher::ApproveProgramming(const ProgrammingPlan& plan) {
    const std::string question = "Write " + plan.file + " (" + ByteCountText(plan.Bytes()) + ", " +
                                 plan.Range() + ") to " + plan.synthesizer +
                                 "? Do not unplug it until the flasher says it has finished.";
    return dispatcher_.platform().confirm(dispatcher_.programName(), question, "Write", "Cancel");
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

// An absent synthesizer is said in the label, not in a box: the operator
// opened a window, and has not yet asked anything of the device.
void SelfFlasher::OnShow() {
    identity_ = update_.Identify();
    identificationLabel.setCaption(identity_.Text());
}

// Unsupported firmware has said so in the status line already.
void SelfFlasher::OnCheckVersionClicked() {
    const VersionCheck check = Run([this] { return update_.CheckVersion(FileDialog()); });
    ThrowIfAbsent(check.firmware.support != FirmwareSupport::DeviceAbsent, true);
    if (!check.firmware.supported()) return;
    ThrowIfAbsent(check.fixedPart.deviceFound, false);
    ThrowIfRefused(check.image);
    if (!check.compared()) return;
    ShowListing(check.comparison.Lines());
    statusBar.setText(check.Text());
}

void SelfFlasher::OnDumpClicked() {
    const FlashRead read = Run([this] { return update_.DumpFlash(); });
    statusBar.setText(read.deviceFound ? read.Text() : "");
    ThrowIfAbsent(read.deviceFound, false);
}

void SelfFlasher::OnFlashClicked() {
    const FirmwareFlashing flashing = Run([this] {
        return update_.FlashFirmware(FileDialog(), true, [this](const ProgrammingPlan& plan) {
            return ApproveProgramming(plan);
        });
    });
    ThrowIfAbsent(flashing.firmware.support != FirmwareSupport::DeviceAbsent, true);
    if (!flashing.firmware.supported()) return;
    ThrowIfRefused(flashing.image);
    if (!flashing.image.ok()) return;
    if (flashing.declined) {
        statusBar.setText("Flashing cancelled: nothing was written.");
        return;
    }
    const FlashBackup& backup = flashing.backup;
    ThrowIfAbsent(backup.status != BackupStatus::DeviceAbsent, true);
    if (backup.stoppedWriting()) throw AppError(backup.Text());
    const Programming& run = flashing.programming;
    ThrowIfAbsent(run.status != ProgrammingStatus::DeviceAbsent, true);
    if (run.status != ProgrammingStatus::Sent) return;
    // As the question before the write promised; a run that stopped says so itself.
    std::string text = (run.stopped() ? "" : "Flashing finished: ") + run.Summary();
    for (const std::string& saved : {backup.Text(), flashing.EarlierBackupText()})
        if (!saved.empty()) text += " " + saved;
    statusBar.setText(text);
}

void SelfFlasher::OnVerifyClicked() {
    const FirmwareVerification verification =
        Run([this] { return update_.VerifyFirmware(FileDialog()); });
    ThrowIfRefused(verification.image);
    if (!verification.image.ok()) return;
    statusBar.setText(verification.flash.deviceFound ? verification.Text() : "");
    ThrowIfAbsent(verification.flash.deviceFound, false);
    ShowListing(verification.comparison.Lines());
}

// Without a dump kept the button is disabled.
void SelfFlasher::OnSaveDumpClicked() {
    const ButtonsHeld held(*this);
    const std::string path = dispatcher_.platform().saveFileName(SaveFilter, HexExtension);
    const DumpSaving saving = update_.SaveDump(path);
    ThrowIfRefused(saving.file);
    if (saving.ok()) statusBar.setText("Saved to " + path);
}
