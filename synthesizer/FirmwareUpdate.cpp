/*
 * Identifies the device's firmware, reads, compares, dumps and rewrites its flash, and puts the
 * outcomes into words. The operations share state: ReadFirmwareInfo sets flashStart_,
 * LoadFlashImage sets flashImage_, and ReadFlashBlocks fills flashReadBack_, so CompareWithImage
 * means something only after a load and a read. FlashFirmware ties them together: identify, load,
 * ask for approval, back up, then program under the journal's guard, all on one unit. ProgramFlash
 * records an outcome for each block, and the text methods build their sentences from those
 * records. Events tell listeners of progress along the way.
 */
#include "synthesizer/FirmwareUpdate.h"

#include <algorithm>

#include "common/NumberText.h"
#include "devicelink/DeviceCommands.h"
#include "devicelink/DeviceDiscovery.h"
#include "synthesizer/JobTarget.h"

namespace {

constexpr int BytesPerLine = 16;
// Slept once for each block, in the fill step of ProgramFlash.
constexpr int PausePerBlockMs = 10;

std::string Hex4(int value) { return HexText(static_cast<std::uint32_t>(value), 4); }

// Both ends are inclusive, so callers holding an end address pass it less one: AddressRange(16,
// 32) gives "0x0010-0x0020".
std::string AddressRange(int first, int last) { return "0x" + Hex4(first) + "-0x" + Hex4(last); }

// "VELKOR-I2C 0001", "VELKOR-I2C at port 2-1.3".
std::string Introduced(const SharedState& state, const JobTarget& job) {
    return state.productName + " " + job.name;
}

// What lies below the rewritable part.
std::string BootArea(int flashStart) {
    // A start of 0 needs its own words, as the range would otherwise end at -1.
    return flashStart == 0 ? "no boot area" : "boot area " + AddressRange(0, flashStart - 1);
}

// How a comparison ended, in words.
std::string DifferencesText(const FlashComparison& comparison) {
    const std::size_t count = comparison.differing.size();
    return count == 0   ? "no differences."
           : count == 1 ? "1 byte differs."
                        : std::to_string(count) + " bytes differ.";
}

// A block the read went past, as a sentence after another; empty when every block came.
std::string UnreadText(const FlashRead& read) {
    return read.firstFault ? " " + read.firstFault->Text() : "";
}

std::string Blocks(int count) {
    return std::to_string(count) + (count == 1 ? " block" : " blocks");
}

// Why a transfer of `expected` bytes that returned `result` fell short;
// called at once, while libusb still holds the failure.
std::string TransferFailure(int result, int expected) {
    // A negative result is a libusb error; zero or more is the count of bytes that did arrive.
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
    // Points into the caller's blocks, which outlive this call. Blocks in neither of the two
    // states below add nothing to the text.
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
        // With a shared reason the text reads "the blocks at 0x1000 and 0x1040 failed: reason";
        // with different ones each address carries its own in brackets.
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

// What programming says while it sends the block at `address` of an image
// of `length` bytes.
std::string FlashingText(int address, int length) {
    // The range shown is a whole page, so for the last block it can run past the image's last
    // address, which is the figure after "of".
    return "Flashing address " + Hex4(address) + "..." + Hex4(address + FlashPageSize - 1) +
           " hex of " + Hex4(length - 1) + " hex";
}

}  // namespace

// --- the results, in words -----------------------------------------------------------

std::string FirmwareInfo::Refusal() const {
    // Only a short or failed answer gets a reason of its own; the other states share one text.
    if (support == FirmwareSupport::Unanswered)
        return "Error: The device did not say where its flash may be rewritten (" +
               answerFault.value_or("") + ").";
    return UnsupportedFirmwareText;
}

std::string FirmwareInfo::Text() const {
    return supported() ? "Flashable Start Address = 0x" + Hex4(flashStart) : Refusal();
}

std::string BlockFault::Text() const {
    return "The flash block at 0x" + Hex4(address) + " could not be read: " + why + ".";
}

std::string FlashRead::Text() const {
    return "Flash read: " + std::to_string(bytes.size()) + " bytes." + UnreadText(*this);
}

// One line for each differing address, then the last address compared, then the total, which is
// also given when it is 0.
std::vector<std::string> FlashComparison::Lines() const {
    std::vector<std::string> lines;
    for (int address : differing) lines.push_back("error at address " + Hex4(address));
    // `count` is a length from address 0, hence one less for the last address.
    lines.push_back("Hex file compared to AVR flash up to address 0x" + Hex4(count - 1));
    lines.push_back(std::to_string(differing.size()) + " errors!");
    return lines;
}

std::string FirmwareInfo::Description() const {
    switch (support) {
    case FirmwareSupport::Supported:
        return BootArea(flashStart) + ", rewritable from 0x" + Hex4(flashStart) +
               "; it reports no firmware version";
    case FirmwareSupport::Unsupported:
        return "its firmware cannot rewrite itself; it reports no firmware version";
    case FirmwareSupport::Unanswered:
        return "it did not say where its flash may be rewritten (" + answerFault.value_or("") + ")";
    // An absent device leaves the switch for the sentence after it.
    case FirmwareSupport::DeviceAbsent:
        break;
    }
    return "it did not answer";
}

std::string FirmwareIdentity::Text() const {
    // Identify sets the name only once it has found a unit, so an empty one means none was there
    // to ask.
    if (synthesizer.empty()) return "No synthesizer is attached.";
    if (firmware.support == FirmwareSupport::DeviceAbsent) return synthesizer + " did not answer.";
    return synthesizer + ": " + firmware.Description() + ".";
}

std::string VersionCheck::Text() const {
    // With a start of 0 nothing lies below it, and the range in the other sentence would end at
    // -1. Unread blocks are named in both cases, since they bear on how far the comparison can be
    // relied on.
    if (firmware.flashStart == 0)
        return "No boot area to compare: the whole flash is rewritable." + UnreadText(fixedPart);
    return "Boot area " + AddressRange(0, firmware.flashStart - 1) +
           " compared with the file: " + DifferencesText(comparison) + UnreadText(fixedPart);
}

std::string FirmwareVerification::Text() const {
    return "Flash compared with the file: " + DifferencesText(comparison) + UnreadText(flash);
}

std::string ProgrammingPlan::Range() const { return AddressRange(start, end - 1); }

std::string FlashBackup::Text() const {
    switch (status) {
    case BackupStatus::Saved:
        return "Previous flash saved to " + file.path;
    case BackupStatus::ReadFailed:
        // BackUpFlash sets ReadFailed only when firstFault holds a value, which makes the
        // dereference valid.
        return "Nothing was written: the flash block at 0x" + Hex4(flash.firstFault->address) +
               " could not be read for the backup: " + flash.firstFault->why + ".";
    case BackupStatus::NotSaved:
        return "Nothing was written: the backup of the flash could not be saved: " + file.error +
               ".";
    // Neither state has a sentence here; the caller gets an empty text.
    case BackupStatus::NotMade:
    case BackupStatus::DeviceAbsent:
        break;
    }
    return "";
}

std::string FirmwareFlashing::EarlierBackupText() const {
    // Speaks up only when this run failed and the kept backup is not the one it made itself, that
    // is, when an earlier failed write left an older one.
    if (programming.verified() || keptBackup.empty() || keptBackup == backup.file.path) return {};
    return "The flash as it was before the first of these failed writes is saved in " + keptBackup +
           ".";
}

bool Programming::verified() const {
    // all_of is true of an empty list, so the status has to be Sent as well; otherwise a run that
    // found no device could pass as verified.
    return status == ProgrammingStatus::Sent &&
           std::all_of(blocks.begin(), blocks.end(),
                       [](const ProgrammedBlock& b) { return b.state == BlockState::Verified; });
}

std::string Programming::Summary() const {
    // Splits the run at the first block that was not written. Only those before it go to Problems,
    // as the failed one is described by its own address and reason.
    const auto stop = std::find_if(blocks.begin(), blocks.end(),
                                   [](const ProgrammedBlock& b) { return !b.written(); });
    const std::string problems = Problems({blocks.begin(), stop});
    const std::string but = problems.empty() ? "." : ", but " + problems + ".";
    if (stop == blocks.end())
        return Blocks(static_cast<int>(blocks.size())) +
               (problems.empty() ? " written and read back." : " written" + but);
    const std::string head =
        "Flashing stopped at address 0x" + Hex4(stop->address) + ": " + stop->why + ".";
    // The first block failed, so there is no written range to name.
    if (stop->address == start) return head + " Nothing was written.";
    // The range ends just below the failed block: a run from 0x1000 that stops at 0x1080 wrote
    // 0x1000 to 0x107F.
    return head + " The blocks from 0x" + Hex4(start) + " to 0x" + Hex4(stop->address - 1) +
           " were written" + but;
}

std::vector<std::string> FlashListing(int address, std::span<const std::uint8_t> bytes) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < bytes.size(); at += BytesPerLine) {
        std::string line = Hex4(address + static_cast<int>(at)) + "  ";
        // Keeps subspan within the data when the last line is short.
        const std::size_t count = std::min<std::size_t>(BytesPerLine, bytes.size() - at);
        for (std::uint8_t byte : bytes.subspan(at, count)) line += HexText(byte, 2) + " ";
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> ImageListing(const FirmwareImage& image) {
    std::vector<std::string> lines = FlashListing(0, image.bytes);
    lines.insert(lines.begin(), image.name);
    return lines;
}

// --- identification, files, block reads -------------------------------------------------

FirmwareUpdate::FirmwareUpdate(SharedState& state, Keyer& keyer, Clock& clock,
                               WriteJournal& journal)
    : state_(state), keyer_(keyer), clock_(clock), journal_(journal) {}

// Changes no FirmwareUpdate state and raises no event, unlike ReadFirmwareInfo, which wraps it.
FirmwareInfo AskFirmwareInfo(SharedState& state) {
    FirmwareInfo firmware;
    std::array<std::uint8_t, 2> answer{0x00, 0x00};
    int answered = 0;
    // Without a device the defaults go back, which callers recognise as DeviceAbsent.
    if (!::ReadFlashInfo(state, answer, answered)) return firmware;
    // The low byte comes first: 0x00, 0x18 gives 0x1800. The value is meaningful only if `support`
    // below ends up as Supported.
    firmware.flashStart = static_cast<std::uint16_t>(answer[0] | answer[1] << 8);
    if (answered != static_cast<int>(answer.size())) {
        // Asked for right after the transfer, before another USB call can replace the error.
        firmware.answerFault = TransferFailure(answered, static_cast<int>(answer.size()));
        firmware.support = FirmwareSupport::Unanswered;
    } else {
        // A first byte of 0xFF is the mark of firmware that cannot rewrite itself; any other full
        // answer is a start address.
        firmware.support =
            answer[0] == 0xFF ? FirmwareSupport::Unsupported : FirmwareSupport::Supported;
    }
    return firmware;
}

FirmwareInfo FirmwareUpdate::ReadFirmwareInfo() {
    const FirmwareInfo firmware = AskFirmwareInfo(state_);
    // An absent device leaves the earlier flashStart_ in place and raises no event.
    if (firmware.support == FirmwareSupport::DeviceAbsent) return firmware;
    flashStart_ = firmware.flashStart;
    identified(firmware);
    return firmware;
}

FirmwareIdentity FirmwareUpdate::Identify() {
    FirmwareIdentity identity;
    const auto job = FindJobTarget(state_);
    if (!job) return identity;
    // The unit named is the one that answers.
    const TargetReached reached(state_, *job);
    identity.synthesizer = Introduced(state_, *job);
    identity.firmware = ReadFirmwareInfo();
    return identity;
}

// Replaces flashImage_ and its name together, and only when the whole file is accepted.
HexFileResult FirmwareUpdate::LoadFlashImage(const ImageFileSource& file) {
    const std::string name = file ? file() : std::string();
    // Starts as 0xFF, the value of erased flash, so gaps in the file compare and program as erased
    // bytes. The full 16-bit range lets data beyond the flash be seen and refused.
    std::vector<std::uint8_t> image(65536, 0xFF);
    std::vector<bool> covered;
    HexFileResult load = LoadHexFile(name, image, covered);
    // A rejected file also drops the image loaded earlier; after other faults that image stays.
    if (load.fault == HexFileFault::Rejected) flashImage_.clear();
    if (!load.ok()) return load;
    // Bytes past the flash would go to no page, or to the wrong one.
    if (RefuseDataFrom(load, covered, FlashBytes,
                       "the flash's 8 KiB (0x0000-0x" + HexText(FlashBytes - 1, 4) +
                           "): it was not taken."))
        return load;
    // Cuts the buffer down to load.end. CompareWithImage takes what lies beyond as 0xFF, so
    // nothing is lost by it.
    image.resize(load.end);
    flashImage_ = std::move(image);
    imageName_ = name;
    return load;
}

// Reads from address 0 up. A block that falls short does not end the pass: the first such fault is
// noted and the rest still come, so callers must look at firstFault or complete() as well as
// deviceFound.
FlashRead FirmwareUpdate::ReadFlashBlocks(int blockCount, const std::string& doing) {
    readStarted(doing);
    FlashRead read;
    read.deviceFound = ::ReadFlashBlocks(state_, blockCount, block_, [&](int address, int delivered) {
        if (delivered != FlashPageSize && !read.firstFault)
            read.firstFault = BlockFault{address, TransferFailure(delivered, FlashPageSize)};
        // Grows as needed and never shrinks here, so after a short read the bytes of an earlier,
        // longer one remain above it.
        if (flashReadBack_.size() < static_cast<std::size_t>(address + FlashPageSize))
            flashReadBack_.resize(address + FlashPageSize);
        std::copy(block_.begin(), block_.end(), flashReadBack_.begin() + address);
        blockRead({address, block_});
        progressed({doing, address / FlashPageSize + 1, blockCount});
    });
    // Has to come before the copy below: with no device, flashReadBack_ may hold fewer than
    // blockCount pages.
    if (!read.deviceFound) return read;
    // Takes only the pages asked for, as the buffer may still be longer from an earlier read.
    read.bytes.assign(flashReadBack_.begin(), flashReadBack_.begin() + blockCount * FlashPageSize);
    return read;
}

// Looks at addresses 0 to count - 1 and takes a byte past the end of either side as 0xFF. An image
// of 100 bytes compared over the whole flash thus expects 0xFF from address 100 on.
FlashComparison FirmwareUpdate::CompareWithImage(int count) const {
    FlashComparison comparison;
    comparison.count = count;
    for (int a = 0; a < count; ++a) {
        const std::size_t at = static_cast<std::size_t>(a);
        const std::uint8_t expected = at < flashImage_.size() ? flashImage_[at] : 0xFF;
        const std::uint8_t found = at < flashReadBack_.size() ? flashReadBack_[at] : 0xFF;
        if (expected != found) comparison.differing.push_back(a);
    }
    return comparison;
}

// --- the operations -------------------------------------------------------------------

VersionCheck FirmwareUpdate::CheckVersion(const ImageFileSource& file) {
    VersionCheck check;
    check.firmware = ReadFirmwareInfo();
    if (!check.firmware.supported()) return check;
    // Rounds up to whole pages: a start exactly two pages in gives 2 blocks, one byte more gives
    // 3.
    check.fixedPart =
        ReadFlashBlocks((flashStart_ - 1) / FlashPageSize + 1, "Reading non rewritable flash");
    if (!check.fixedPart.deviceFound) return check;
    check.image = LoadFlashImage(file);
    if (!check.image.ok()) return check;
    // Stops at flashStart_, even if the last page read reaches into the rewritable part.
    check.comparison = CompareWithImage(flashStart_);
    return check;
}

FlashRead FirmwareUpdate::DumpFlash() {
    FlashRead read = ReadFlashBlocks(FlashBytes / FlashPageSize, "Reading flash");
    // An incomplete read also discards the dump kept before, so a kept dump is always one whole
    // read.
    KeepDump(read.complete() ? read.bytes : std::vector<std::uint8_t>());
    return read;
}

void FirmwareUpdate::KeepDump(std::vector<std::uint8_t> bytes) {
    dump_ = std::move(bytes);
    dumpChanged();
}

DumpSaving FirmwareUpdate::SaveDump(const std::string& path) const {
    DumpSaving saving;
    saving.dumped = DumpKept();
    // With no dump kept, no file is written and `dumped` stays false, which tells this apart from
    // a failed save.
    if (saving.dumped) saving.file = SaveHexFile(path, 0, FlashBytes, dump_);
    return saving;
}

FirmwareVerification FirmwareUpdate::VerifyFirmware(const ImageFileSource& file) {
    FirmwareVerification verification;
    // Loaded before the flash is read, so an unusable file ends the operation without a pass over
    // the device.
    verification.image = LoadFlashImage(file);
    if (!verification.image.ok()) return verification;
    verification.flash = ReadFlashBlocks(FlashBytes / FlashPageSize, "Reading flash");
    if (!verification.flash.deviceFound) return verification;
    verification.comparison = CompareWithImage(FlashBytes);
    return verification;
}

FirmwareFlashing FirmwareUpdate::FlashFirmware(const ImageFileSource& file, bool backup,
                                               const ProgrammingApproval& approve) {
    FirmwareFlashing flashing;
    const auto job = FindJobTarget(state_);
    if (!job) return flashing;
    // From the identification to the last block, one and the same unit.
    const TargetReached reached(state_, *job);
    keyer_.Receive();
    // Sets flashStart_, which the checks and the programming below depend on, from the unit that
    // will be written.
    flashing.firmware = ReadFirmwareInfo();
    if (!flashing.firmware.supported()) return flashing;
    flashing.image = LoadFlashImage(file);
    if (!flashing.image.ok()) return flashing;
    // Searches from the back for the last byte that is not 0xFF. base() points just after it, so
    // 12 FF 34 FF FF shrinks to 12 FF 34: the inner FF stays. An image of nothing but 0xFF becomes
    // empty.
    const auto last =
        std::find_if(flashImage_.rbegin(), flashImage_.rend(), [](auto b) { return b != 0xFF; });
    flashImage_.erase(last.base(), flashImage_.end());
    // The image ends at or below the start, so no block will be sent. ProgramFlash then returns an
    // empty run, and approval, backup and journal are not needed.
    if (!SendsFrom(flashStart_)) {
        programmingStarted({imageName_, flashImage_});
        flashing.programming = ProgramFlash(flashStart_);
        return flashing;
    }
    const int end = static_cast<int>(flashImage_.size());
    // Asked before the backup, so declining costs no read of the flash. An empty `approve` counts
    // as consent. `end` is one past the last byte to be sent.
    if (approve && !approve({imageName_, Introduced(state_, *job), flashStart_, end})) {
        flashing.declined = true;
        return flashing;
    }
    if (backup) {
        flashing.backup = BackUpFlash(job->target);
        // No block has been sent at this point, so returning leaves the flash as it was.
        if (flashing.backup.stoppedWriting()) return flashing;
    }
    programmingStarted({imageName_, flashImage_});
    // Opened before the first block goes out, with the path of the backup just made.
    GuardedWrite guarded(journal_, job->target, WriteJob::Firmware, flashing.backup.file.path);
    flashing.programming = ProgramFlash(flashStart_);
    // Sending every block is not enough: each has to have read back the same.
    if (flashing.programming.verified()) guarded.Succeeded();
    flashing.keptBackup = guarded.KeptBackup();
    return flashing;
}

bool FirmwareUpdate::SendsFrom(int start) const {
    // A start equal to the image's size leaves nothing to send, as the size is one past its last
    // byte.
    return start < static_cast<int>(flashImage_.size());
}

// Read as a dump is, but not kept as one.
FlashBackup FirmwareUpdate::BackUpFlash(const WriteTarget& target) {
    FlashBackup backup;
    backup.flash = ReadFlashBlocks(FlashBytes / FlashPageSize, "Reading flash for a backup");
    if (!backup.flash.deviceFound) {
        backup.status = BackupStatus::DeviceAbsent;
        return backup;
    }
    // A single unread block is enough to give up, so no backup with gaps is saved.
    if (backup.flash.firstFault) {
        backup.status = BackupStatus::ReadFailed;
        return backup;
    }
    backup.file = journal_.Backup(target, WriteJob::Firmware, backup.flash.bytes);
    backup.status = backup.file.ok() ? BackupStatus::Saved : BackupStatus::NotSaved;
    // Raised whether or not the save worked, with the status saying which; the two returns above
    // raise nothing.
    backedUp(backup);
    return backup;
}

// What the device answers to each block is looked at, so that the outcome
// can tell how it went.
Programming FirmwareUpdate::ProgramFlash(int start) {
    Programming run;
    run.start = start;
    // Leaves before KeepDump, since a flash that is not touched still matches the dump.
    if (!SendsFrom(start)) return run;
    // The flash is about to change: a dump kept would no longer be it.
    KeepDump({});
    const int length = static_cast<int>(flashImage_.size());
    // Rounds up, so a part of a page at the end counts as a block.
    const int blocks = (length - start + FlashPageSize - 1) / FlashPageSize;
    // A copy of the page last sent. `done` needs it to compare with block_, where the bytes read
    // back arrive.
    FlashPage written{};
    const auto fill = [&](int c, FlashPage& block) {
        // Pads a last, partial page with 0xFF; the copy below stops at the image's end.
        block.fill(0xFF);
        std::copy(flashImage_.begin() + c,
                  flashImage_.begin() + std::min(c + FlashPageSize, length), block.begin());
        // Counts the blocks before this one, so the first reports 0 and the last one less than the
        // total.
        progressed({FlashingText(c, length), (c - start) / FlashPageSize, blocks});
        clock_.sleepMs(PausePerBlockMs);
        written = block;
    };
    // Called with the results for the block that `fill` prepared last, so `written` still matches
    // it. The checks go from worst to best: write failed, read back short, bytes differ, verified.
    const auto done = [&](int c, int writeResult, int readBack) {
        ProgrammedBlock& block = run.blocks.emplace_back();
        block.address = c;
        if (writeResult < 0) {
            // The state keeps its default here, and Summary stops at this block as one not
            // written.
            block.why = LastUsbError();
        } else if (readBack != FlashPageSize) {
            block.state = BlockState::ReadBackFailed;
            block.why = TransferFailure(readBack, FlashPageSize);
        } else if (block_ != written) {
            // The pages are known to differ, so a mismatch is found. With c at 0x1000 and index 5
            // the first to differ, the address is 0x1005.
            const auto differs = std::mismatch(written.begin(), written.end(), block_.begin());
            block.state = BlockState::Differs;
            block.firstDiffering = c + static_cast<int>(differs.first - written.begin());
        } else {
            block.state = BlockState::Verified;
        }
    };
    // Sent means the device was reached, not that the blocks went well; how each one went is in
    // run.blocks.
    run.status = ProgramFlashBlocks(state_, start, length, block_, fill, done)
                     ? ProgrammingStatus::Sent
                     : ProgrammingStatus::DeviceAbsent;
    return run;
}
