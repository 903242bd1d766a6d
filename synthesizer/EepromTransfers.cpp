/*
 * Moves the EEPROM's 512 bytes between the device, the shared image in SharedState and hex files,
 * and words the results. Each pass over the device goes through a TransferTally, which writes
 * counts and the first failure straight into the caller's result and raises progress. A device
 * write runs in a fixed order: find the unit, back up what it holds, open the journal's guard,
 * write, then settle which crystal value the tuner uses. If the write stops partway, the bytes
 * read for the backup go back to the device.
 */
#include "synthesizer/EepromTransfers.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "common/NumberText.h"
#include "devicelink/DeviceCommands.h"
#include "synthesizer/JobTarget.h"

namespace {

constexpr int ProgressStep = 64;  // bytes between two progress reports

}  // namespace

TransferTally::TransferTally(Event<const Progress&>& progressed, std::string doing,
                             EepromTransfer& outcome)
    : progressed_(progressed), doing_(std::move(doing)), outcome_(outcome) {
    // Reports 0 of 512 at once, so listeners hear of the pass before its first byte.
    Tell(0);
}

void TransferTally::operator()(int address, bool transferred) {
    if (transferred)
        ++outcome_.transferred;
    else if (!outcome_.firstFailed)
        outcome_.firstFailed = address;
    // Addresses count from 0, so byte 63 brings the report "64" and byte 511 the last one, "512".
    // A failed byte on such a boundary is reported too.
    if ((address + 1) % ProgressStep == 0) Tell(address + 1);
}

void TransferTally::Tell(int count) {
    progressed_({doing_ + ": " + std::to_string(count) + " of 512 bytes", count, EepromBytes});
}

// With 100 bytes read and the next one failing, this gives "Only 100 of 512 bytes were read; the
// first that failed is at address 0x0064; those show FF."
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

std::string EepromTransfer::ErasedText(const std::string& product) const {
    return Text(product, "erased", ".");
}

std::string EepromWrite::StatusText(const std::string& product) const {
    // True both when the backup was skipped, as backupRead then keeps its defaults, and when no
    // device was found; WrittenText words either case.
    if (!backupRead.deviceFound) return WrittenText(product);
    // Past the check above, an incomplete read means firstFailed is set, so it can be dereferenced
    // below.
    if (!backupRead.complete())
        return "Nothing was written: only " + std::to_string(backupRead.transferred) +
               " of 512 bytes could be read for the backup; the first that failed is at "
               "address 0x" + HexText(*backupRead.firstFailed, 4) + ".";
    if (!backedUp()) return "Nothing was written: no backup could be made. " + backup.error;
    std::string text = WrittenText(product);
    if (writtenBack)
        text += *writtenBack ? " What the EEPROM held before was written back."
                             : " What the EEPROM held before could not all be written back; "
                               "the backup holds it.";
    // After a failure, the backup from before the first of a run of them.
    const std::string& shown = complete() ? backup.path : keptBackup;
    return shown.empty() ? text : text + " Backup: " + shown;
}

// If the file covers 0-9 and 20-511, the result is (10, 19); with nothing covered it is (0, 511),
// and with everything covered there is none. Later gaps are not reported.
std::optional<std::pair<int, int>> EepromImageLoad::firstGap() const {
    int first = 0;
    while (first < EepromBytes && covered[first]) ++first;
    if (first == EepromBytes) return std::nullopt;
    int last = first;
    while (last + 1 < EepromBytes && !covered[last + 1]) ++last;
    return std::make_pair(first, last);
}

EepromTransfers::EepromTransfers(SharedState& state, Tuner& tuner, Keyer& keyer,
                                 WriteJournal& journal)
    : state_(state), tuner_(tuner), keyer_(keyer), journal_(journal) {}

std::string EepromTransfers::AttachedIdentity() const {
    const auto job = FindJobTarget(state_);
    return job ? job->target.identity : std::string();
}

EepromTransfer EepromTransfers::ReadFromDevice() {
    ClearImage();
    EepromTransfer read;
    TransferTally tally(progressed, "Reading EEPROM", read);
    read.deviceFound = ReadEeprom(state_, std::ref(tally));
    return read;
}

EepromWrite EepromTransfers::WriteToDevice(EepromWriteOptions options) {
    EepromWrite written;
    written.backupWanted = options.backup;
    const auto job = FindJobTarget(state_);
    if (!job) return written;
    // The backup and the write reach the same unit, whatever enumerates first.
    const TargetReached reached(state_, *job);
    keyer_.Receive();
    EepromCopy held{};
    if (options.backup && !BackUp(written, held, job->target)) {
        written.deviceFound = written.backupRead.deviceFound;
        // Without this, deviceFound alone would make complete() true for a write that never began.
        if (written.deviceFound) written.firstFailed = 0;
        return written;
    }
    // Made only once the backup is settled and before the first byte is written. Succeeded() is
    // called on the complete path alone; the other returns leave the guard without it.
    GuardedWrite guarded(journal_, job->target, WriteJob::Eeprom, written.backup.path);
    written.keptBackup = guarded.KeptBackup();
    TransferTally tally(progressed, "Writing EEPROM", written);
    written.deviceFound = WriteEeprom(state_, std::ref(tally));
    if (written.complete()) {
        guarded.Succeeded();
        // The device now holds the image, so its calibration bytes are the ones to tune with.
        tuner_.TakeCrystal(StoredCrystalMHz(state_, &state_.eepromImage[CalibrationAddress]));
        return written;
    }
    if (!written.deviceFound) return written;
    if (options.backup) {
        bool heldAgain = false;
        // Counts as written back only if the pass went through and the check found the old bytes
        // there. Without a backup there is nothing to put back and writtenBack stays unset.
        written.writtenBack = WriteEepromAndCheck(state_, held, heldAgain) && heldAgain;
    }
    // An unset writtenBack counts as not restored: the EEPROM may then mix old and new bytes, so
    // the tuner drops its crystal value rather than trust either set.
    if (written.writtenBack.value_or(false))
        tuner_.TakeCrystal(StoredCrystalMHz(state_, &held[CalibrationAddress]));
    else
        tuner_.ForgetCrystal();
    return written;
}

// The backup is read beside the image, which stays as it is.
bool EepromTransfers::BackUp(EepromWrite& write, EepromCopy& held, const WriteTarget& target) {
    TransferTally tally(progressed, "Reading EEPROM for the backup", write.backupRead);
    write.backupRead.deviceFound = ReadEeprom(state_, held, std::ref(tally));
    // A partial read is never saved, so a backup file stands for all 512 bytes.
    if (!write.backupRead.complete()) return false;
    write.backup = journal_.Backup(target, WriteJob::Eeprom, held);
    return write.backup.ok();
}

void EepromTransfers::ClearImage() { state_.eepromImage.fill(0xFF); }

HexFileResult EepromTransfers::SaveImage(const std::string& path) const {
    return SaveHexFile(path, 0, EepromBytes, state_.eepromImage);
}

EepromImageLoad EepromTransfers::LoadImage(const std::string& path, std::uint8_t fill) {
    // Read into a buffer of its own first: a file that fails halfway leaves
    // the image as it was.
    std::vector<std::uint8_t> buffer(65536, fill);
    std::vector<bool> covered;
    EepromImageLoad load{LoadHexFile(path, buffer, covered), {}};
    if (!load.ok()) return load;
    // Data beyond the EEPROM (a firmware image, say) has no place in it.
    if (RefuseDataFrom(load, covered, EepromBytes,
                       "the EEPROM's 512 bytes: is it a firmware image? It was not taken."))
        return load;
    // Copied only after both refusals above, which keeps `covered` empty on a failed load.
    for (int address = 0; address < EepromBytes; ++address)
        load.covered[address] = covered[address];
    std::copy_n(buffer.begin(), EepromBytes, state_.eepromImage.begin());
    return load;
}
