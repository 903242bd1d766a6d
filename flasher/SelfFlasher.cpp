#include "flasher/SelfFlasher.h"

#include <algorithm>
#include <optional>
#include <span>

#include "common/AppError.h"
#include "common/NumberText.h"
#include "devicelink/DeviceCommands.h"
#include "devicelink/DeviceDiscovery.h"
#include "eeprom/IntelHex.h"

namespace {

constexpr const char* HexFilter = "Intel hex files|*.hex";
constexpr const char* SaveFilter = "Intel hex file|*.hex";
constexpr const char* HexExtension = "hex";
constexpr int FlashBytes = 8192;  // what dump and verify cover
constexpr int BytesPerLine = 16;
constexpr int PausePerBlockMs = 10;

std::string Hex4(int value) { return HexText(static_cast<std::uint32_t>(value), 4); }

// `bytes` as "XX " each.
std::string ByteTexts(const std::uint8_t* bytes, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += HexText(bytes[i], 2) + " ";
    return text;
}

// A block the read went past, as a sentence after another; empty when every block came.
std::string UnreadText(const FlashRead& read) {
    return read.firstFault ? " " + read.firstFault->Text() : "";
}

// How a read of the flash that found the device ended.
std::string ReadText(const FlashRead& read) {
    return "Flash read: " + std::to_string(read.bytes.size()) + " bytes." + UnreadText(read);
}

// How a verification that read the flash ended.
std::string VerifiedText(const FlashRead& read, const std::vector<int>& differing) {
    const std::size_t count = differing.size();
    const std::string outcome = count == 0   ? "no differences."
                                : count == 1 ? "1 byte differs."
                                             : std::to_string(count) + " bytes differ.";
    return "Flash compared with the file: " + outcome + UnreadText(read);
}

std::string Blocks(int count) {
    return std::to_string(count) + (count == 1 ? " block" : " blocks");
}

// Why a transfer of `expected` bytes that returned `result` fell short;
// called at once, while libusb still holds the failure.
std::string TransferFailure(int result, int expected) {
    if (result < 0) return LastUsbError();
    return "it answered " + std::to_string(result) + " of " + std::to_string(expected) + " bytes";
}

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return text;
}

// The written blocks that did not read back the same, in words; empty when
// every one did.
std::string Problems(std::span<const ProgrammedBlock> blocks) {
    std::vector<const ProgrammedBlock*> unread;
    std::vector<std::string> differing;
    for (const ProgrammedBlock& block : blocks) {
        if (block.state == BlockState::ReadBackFailed) unread.push_back(&block);
        if (block.state == BlockState::Differs) differing.push_back("0x" + Hex4(block.firstDiffering));
    }
    std::vector<std::string> parts;
    if (unread.size() == 1) {
        parts.push_back("reading back the block at 0x" + Hex4(unread[0]->address) +
                        " failed: " + unread[0]->why);
    } else if (!unread.empty()) {
        // One reason is said once.
        const bool oneWhy = std::all_of(unread.begin(), unread.end(), [&](const auto* block) {
            return block->why == unread[0]->why;
        });
        std::vector<std::string> each;
        for (const ProgrammedBlock* block : unread)
            each.push_back("0x" + Hex4(block->address) + (oneWhy ? "" : " (" + block->why + ")"));
        parts.push_back("reading back the blocks at " + Listed(each) + " failed" +
                        (oneWhy ? ": " + unread[0]->why : ""));
    }
    if (!differing.empty())
        parts.push_back(std::string("the flash reads back differently at ") +
                        (differing.size() == 1 ? "address " : "addresses ") + Listed(differing));
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
    return text;
}

}  // namespace

std::string Programming::Summary() const {
    const auto stop = std::find_if(blocks.begin(), blocks.end(),
                                   [](const ProgrammedBlock& b) { return !b.written(); });
    const std::string problems = Problems({blocks.begin(), stop});
    const std::string but = problems.empty() ? "." : ", but " + problems + ".";
    if (stop == blocks.end())
        return Blocks(static_cast<int>(blocks.size())) +
               (problems.empty() ? " written and read back." : " written" + but);
    const std::string head =
        "Flashing stopped at address 0x" + Hex4(stop->address) + ": " + stop->why + ".";
    if (stop->address == start) return head + " Nothing was written.";
    return head + " The blocks from 0x" + Hex4(start) + " to 0x" + Hex4(stop->address - 1) +
           " were written" + but;
}

std::string BlockFault::Text() const {
    return "The flash block at 0x" + Hex4(address) + " could not be read: " + why + ".";
}

std::string FlashBackup::Text() const {
    switch (status) {
    case BackupStatus::Saved:
        return "Previous flash saved to " + file.path;
    case BackupStatus::ReadFailed:
        return "Nothing was written: the flash block at 0x" + Hex4(flash.firstFault->address) +
               " could not be read for the backup: " + flash.firstFault->why + ".";
    case BackupStatus::NotSaved:
        return "Nothing was written: the backup of the flash could not be saved: " + file.error +
               ".";
    case BackupStatus::NotMade:
    case BackupStatus::DeviceAbsent:
        break;
    }
    return "";
}

namespace {

void ThrowIfUnusable(const HexFileResult& file) {
    if (file.fault == HexFileFault::Unusable) throw AppError(file.message);
}

}  // namespace

bool Programming::verified() const {
    return status == ProgrammingStatus::Sent &&
           std::all_of(blocks.begin(), blocks.end(),
                       [](const ProgrammedBlock& b) { return b.state == BlockState::Verified; });
}

SelfFlasher::SelfFlasher(ui::Dispatcher& d, SharedState& state)
    : window(d, "window", "Self-Flasher Utility", 688, 453),
      listing(d, "listing"),
      dumpButton(d, "dumpButton", "Dump Flash"),
      checkVersionButton(d, "checkVersionButton", "Check   Version"),
      flashButton(d, "flashButton", "Flash"),
      verifyButton(d, "verifyButton", "Verify firmware "),
      saveDumpButton(d, "saveDumpButton", "Save Dump…"),
      statusBar(d, "statusBar"),
      dispatcher_(d),
      state_(state) {
    window.setEscapeCloses(true);
    saveDumpButton.setEnabled(false);
    BindEvents();
}

void SelfFlasher::BindEvents() {
    checkVersionButton.onClick.add([this] { OnCheckVersionClicked(); });
    dumpButton.onClick.add([this] { OnDumpClicked(); });
    flashButton.onClick.add([this] { OnFlashClicked(); });
    verifyButton.onClick.add([this] { OnVerifyClicked(); });
    saveDumpButton.onClick.add([this] { OnSaveDumpClicked(); });
}

std::string FirmwareInfo::Refusal() const {
    if (support == FirmwareSupport::Unanswered)
        return "Error: The device did not say where its flash may be rewritten (" +
               answerFault.value_or("") + ").";
    return UnsupportedFirmwareText;
}

// --- handlers: the outcome for the operator ---------------------------------------

ImageFileSource SelfFlasher::FileDialog() {
    return [this] { return dispatcher_.platform().openFileName(HexFilter, HexExtension); };
}

void SelfFlasher::ThrowIfAbsent(bool found, bool quoted) const {
    if (!found) throw AppError(DeviceMissingMessage(state_, quoted));
}

// Unsupported firmware has said so in the status line already.
void SelfFlasher::OnCheckVersionClicked() {
    const VersionCheck check = CheckVersion(FileDialog());
    ThrowIfAbsent(check.firmware.support != FirmwareSupport::DeviceAbsent, true);
    if (!check.firmware.supported()) return;
    ThrowIfAbsent(check.fixedPart.deviceFound, false);
    ThrowIfUnusable(check.image);
}

void SelfFlasher::OnDumpClicked() { ThrowIfAbsent(DumpFlash().deviceFound, false); }

void SelfFlasher::OnFlashClicked() {
    const FirmwareFlashing flashing = FlashFirmware(FileDialog());
    ThrowIfAbsent(flashing.firmware.support != FirmwareSupport::DeviceAbsent, true);
    if (!flashing.firmware.supported()) return;
    ThrowIfUnusable(flashing.image);
    if (!flashing.image.ok()) return;
    const FlashBackup& backup = flashing.backup;
    ThrowIfAbsent(backup.status != BackupStatus::DeviceAbsent, true);
    if (backup.stoppedWriting()) throw AppError(backup.Text());
    const Programming& run = flashing.programming;
    ThrowIfAbsent(run.status != ProgrammingStatus::DeviceAbsent, true);
    if (run.status != ProgrammingStatus::Sent) return;
    const std::string saved = backup.Text();
    statusBar.setText(run.Summary() + (saved.empty() ? "" : " " + saved));
}

void SelfFlasher::OnVerifyClicked() {
    const FirmwareVerification verification = VerifyFirmware(FileDialog());
    ThrowIfUnusable(verification.image);
    if (!verification.image.ok()) return;
    ThrowIfAbsent(verification.flash.deviceFound, false);
}

// Without a dump kept the button is disabled.
void SelfFlasher::OnSaveDumpClicked() {
    const std::string path = dispatcher_.platform().saveFileName(SaveFilter, HexExtension);
    const DumpSaving saving = SaveDump(path);
    ThrowIfUnusable(saving.file);
    if (saving.ok()) statusBar.setText("Saved to " + path);
}

// --- identification, files, block reads ---------------------------------------

FirmwareInfo SelfFlasher::ReadFirmwareInfo() {
    FirmwareInfo firmware;
    std::array<std::uint8_t, 2> answer{0x00, 0x00};
    int answered = 0;
    if (!::ReadFlashInfo(state_, answer, answered)) return firmware;
    flashStart = static_cast<std::uint16_t>(answer[0] | answer[1] << 8);
    firmware.flashStart = flashStart;
    if (answered != static_cast<int>(answer.size())) {
        firmware.answerFault = TransferFailure(answered, static_cast<int>(answer.size()));
        firmware.support = FirmwareSupport::Unanswered;
    } else {
        firmware.support =
            answer[0] == 0xFF ? FirmwareSupport::Unsupported : FirmwareSupport::Supported;
    }
    statusBar.setText(firmware.supported() ? "Flashable Start Address = 0x" + Hex4(flashStart)
                                           : firmware.Refusal());
    return firmware;
}

bool SelfFlasher::IdentifyFirmware() {
    const FirmwareInfo firmware = ReadFirmwareInfo();
    ThrowIfAbsent(firmware.support != FirmwareSupport::DeviceAbsent, true);
    return firmware.supported();
}

// A cancelled dialog and an unusable file leave flashImage as it was; a
// rejected file empties it.
HexFileResult SelfFlasher::LoadFlashImage(const ImageFileSource& file) {
    statusBar.setText("");
    const std::string name = file ? file() : std::string();
    std::vector<std::uint8_t> image(65536, 0xFF);
    int lowest = 0;
    int span = 0;
    const HexFileResult load = LoadHexFile(name, image, lowest, span);
    if (load.fault == HexFileFault::Rejected) flashImage.clear();
    if (!load.ok()) return load;
    image.resize(lowest == NoLowestAddress ? 0 : lowest + span);
    flashImage = std::move(image);
    imageName_ = name;
    return load;
}

void SelfFlasher::ListBlock(int address) {
    for (int line = 0; line < FlashPageSize; line += BytesPerLine)
        listing.add(Hex4(address + line) + "  " + ByteTexts(block_.data() + line, BytesPerLine));
}

FlashRead SelfFlasher::ReadFlashBlocks(int blockCount) {
    FlashRead read;
    std::optional<ui::ProgressShown> progress;
    read.deviceFound = ::ReadFlashBlocks(state_, blockCount, block_, [&](int address, int delivered) {
        if (!progress) progress.emplace(statusBar, blockCount);
        if (delivered != FlashPageSize && !read.firstFault)
            read.firstFault = BlockFault{address, TransferFailure(delivered, FlashPageSize)};
        if (flashReadBack.size() < static_cast<std::size_t>(address + FlashPageSize))
            flashReadBack.resize(address + FlashPageSize);
        std::copy(block_.begin(), block_.end(), flashReadBack.begin() + address);
        ListBlock(address);
        statusBar.setProgress(address / FlashPageSize + 1, blockCount);
        window.repaint();
    });
    if (!read.deviceFound) return read;
    read.bytes.assign(flashReadBack.begin(), flashReadBack.begin() + blockCount * FlashPageSize);
    return read;
}

std::vector<int> SelfFlasher::CompareWithImage(int count) {
    listing.clear();
    std::vector<int> differing;
    for (int a = 0; a < count; ++a) {
        const std::size_t at = static_cast<std::size_t>(a);
        const std::uint8_t expected = at < flashImage.size() ? flashImage[at] : 0xFF;
        const std::uint8_t found = at < flashReadBack.size() ? flashReadBack[at] : 0xFF;
        if (expected == found) continue;
        listing.add("error at address " + Hex4(a));
        differing.push_back(a);
    }
    listing.add("Hex file compared to AVR flash up to address 0x" + Hex4(count - 1));
    listing.add(std::to_string(differing.size()) + " errors!");
    return differing;
}

// --- the four buttons' operations ---------------------------------------------------

VersionCheck SelfFlasher::CheckVersion(const ImageFileSource& file) {
    VersionCheck check;
    check.firmware = ReadFirmwareInfo();
    if (!check.firmware.supported()) return check;
    statusBar.setText("Reading non rewritable flash");
    listing.clear();
    check.fixedPart = ReadFlashBlocks((flashStart - 1) / FlashPageSize + 1);
    if (!check.fixedPart.deviceFound) return check;
    check.image = LoadFlashImage(file);
    if (!check.image.ok()) return check;
    check.differing = CompareWithImage(flashStart);
    return check;
}

FlashRead SelfFlasher::DumpFlash() {
    statusBar.setText("Reading flash");
    listing.clear();
    FlashRead read = ReadFlashBlocks(FlashBytes / FlashPageSize);
    KeepDump(read.complete() ? read.bytes : std::vector<std::uint8_t>());
    statusBar.setText(read.deviceFound ? ReadText(read) : "");
    return read;
}

void SelfFlasher::KeepDump(std::vector<std::uint8_t> bytes) {
    dump_ = std::move(bytes);
    saveDumpButton.setEnabled(!dump_.empty());
}

DumpSaving SelfFlasher::SaveDump(const std::string& path) {
    DumpSaving saving;
    saving.dumped = !dump_.empty();
    if (saving.dumped) saving.file = SaveHexFile(path, 0, FlashBytes, dump_);
    return saving;
}

FirmwareVerification SelfFlasher::VerifyFirmware(const ImageFileSource& file) {
    FirmwareVerification verification;
    verification.image = LoadFlashImage(file);
    if (!verification.image.ok()) return verification;
    statusBar.setText("Reading flash");
    listing.clear();
    verification.flash = ReadFlashBlocks(FlashBytes / FlashPageSize);
    if (!verification.flash.deviceFound) {
        statusBar.setText("");
        return verification;
    }
    verification.differing = CompareWithImage(FlashBytes);
    statusBar.setText(VerifiedText(verification.flash, verification.differing));
    return verification;
}

FirmwareFlashing SelfFlasher::FlashFirmware(const ImageFileSource& file, bool backup) {
    FirmwareFlashing flashing;
    flashing.firmware = ReadFirmwareInfo();
    if (!flashing.firmware.supported()) return flashing;
    statusBar.setText("");
    flashing.image = LoadFlashImage(file);
    if (!flashing.image.ok()) return flashing;
    const auto last =
        std::find_if(flashImage.rbegin(), flashImage.rend(), [](auto b) { return b != 0xFF; });
    flashImage.erase(last.base(), flashImage.end());
    if (backup && SendsFrom(flashStart)) {
        flashing.backup = BackUpFlash();
        if (flashing.backup.stoppedWriting()) return flashing;
    }
    listing.clear();
    ListImage();
    flashing.programming = ProgramFlash(flashStart);
    return flashing;
}

bool SelfFlasher::SendsFrom(int start) const {
    return start < static_cast<int>(flashImage.size());
}

// Read as a dump is, but not kept as one.
FlashBackup SelfFlasher::BackUpFlash() {
    FlashBackup backup;
    statusBar.setText("Reading flash for a backup");
    listing.clear();
    backup.flash = ReadFlashBlocks(FlashBytes / FlashPageSize);
    if (!backup.flash.deviceFound) {
        backup.status = BackupStatus::DeviceAbsent;
        return backup;
    }
    if (backup.flash.firstFault) {
        backup.status = BackupStatus::ReadFailed;
        return backup;
    }
    backup.file = SaveBackup(BackupFolder(), "flash", backup.flash.bytes);
    backup.status = backup.file.ok() ? BackupStatus::Saved : BackupStatus::NotSaved;
    statusBar.setText(backup.Text());
    return backup;
}

void SelfFlasher::ListImage() {
    listing.add(imageName_);
    const int length = static_cast<int>(flashImage.size());
    for (int address = 0; address < length; address += BytesPerLine)
        listing.add(
            Hex4(address) + " " +
            ByteTexts(flashImage.data() + address, std::min(BytesPerLine, length - address)));
}

// What the device answers to each block is looked at, so that the outcome
// can tell how it went.
Programming SelfFlasher::ProgramFlash(int start) {
    Programming run;
    run.start = start;
    if (!SendsFrom(start)) return run;
    // The flash is about to change: a dump kept would no longer be it.
    KeepDump({});
    const int length = static_cast<int>(flashImage.size());
    const int blocks = (length - start + FlashPageSize - 1) / FlashPageSize;
    std::optional<ui::ProgressShown> progress;
    FlashPage written{};
    const auto fill = [&](int c, FlashPage& block) {
        if (!progress) progress.emplace(statusBar, blocks);
        block.fill(0xFF);
        std::copy(flashImage.begin() + c, flashImage.begin() + std::min(c + FlashPageSize, length),
                  block.begin());
        statusBar.setText("Flashing address " + Hex4(c) + "..." + Hex4(c + FlashPageSize - 1) +
                          " hex of " + Hex4(length - 1) + " hex");
        statusBar.setProgress((c - start) / FlashPageSize, blocks);
        window.repaint();
        dispatcher_.platform().sleepMs(PausePerBlockMs);
        written = block;
    };
    const auto done = [&](int c, int writeResult, int readBack) {
        ProgrammedBlock& block = run.blocks.emplace_back();
        block.address = c;
        if (writeResult < 0) {
            block.why = LastUsbError();
        } else if (readBack != FlashPageSize) {
            block.state = BlockState::ReadBackFailed;
            block.why = TransferFailure(readBack, FlashPageSize);
        } else if (block_ != written) {
            const auto differs = std::mismatch(written.begin(), written.end(), block_.begin());
            block.state = BlockState::Differs;
            block.firstDiffering = c + static_cast<int>(differs.first - written.begin());
        } else {
            block.state = BlockState::Verified;
        }
    };
    run.status = ProgramFlashBlocks(state_, start, length, block_, fill, done)
                     ? ProgrammingStatus::Sent
                     : ProgrammingStatus::DeviceAbsent;
    return run;
}
