/*
 * Restores the device from the backup that a journal record names, and finds which interrupted
 * writes belong to the chosen synthesizer. WriteBack picks the route by the record's job, and each
 * route runs the synthesizer's ordinary write operation and turns its outcome into a flag and a
 * status text. The routes test the stages in the order they happen, so the text tells of the first
 * one that stopped the work.
 */
#include "synthesizer/WriteBack.h"

#include "synthesizer/JobTarget.h"

namespace {

WriteBackResult WriteEepromBack(Synthesizer& synthesizer, const std::string& path) {
    EepromTransfers& eeprom = synthesizer.eepromTransfers;
    const EepromImageLoad load = eeprom.LoadImage(path);
    if (!load.ok()) return {false, load.message};
    // An image with a gap is refused here, before anything is written to the device.
    if (load.firstGap()) return {false, "The backup " + path + " does not hold all 512 bytes."};
    const EepromWrite written = eeprom.WriteToDevice();
    return {written.complete(), written.StatusText(synthesizer.state.productName)};
}

WriteBackResult WriteFirmwareBack(Synthesizer& synthesizer, const std::string& path) {
    // FlashFirmware asks a callback for its file; the backup's path is the answer.
    const FirmwareFlashing flashing = synthesizer.firmwareUpdate.FlashFirmware([&] { return path; });
    if (flashing.firmware.support == FirmwareSupport::DeviceAbsent)
        return {false, DeviceMissingMessage(synthesizer.state)};
    if (!flashing.firmware.supported()) return {false, flashing.firmware.Refusal()};
    if (!flashing.image.ok()) return {false, flashing.image.message};
    if (flashing.backup.stoppedWriting()) return {false, flashing.backup.Text()};
    if (flashing.programming.status != ProgrammingStatus::Sent)
        return {false, DeviceMissingMessage(synthesizer.state)};
    return {flashing.programming.verified(), flashing.programming.Summary()};
}

}  // namespace

std::vector<JournalRecord> InterruptedWrites(const WriteJournal& journal, const SharedState& state) {
    if (journal.Interrupted().empty()) return {};
    const auto job = FindJobTarget(state);
    // Without a target the list is empty, even if other synthesizers have interrupted records.
    return job ? journal.Interrupted(job->target.identity) : std::vector<JournalRecord>{};
}

WriteBackResult WriteBack(Synthesizer& synthesizer, const JournalRecord& record) {
    if (record.backupPath.empty()) return {false, record.InterruptedText()};
    return record.job == WriteJob::Firmware ? WriteFirmwareBack(synthesizer, record.backupPath)
                                            : WriteEepromBack(synthesizer, record.backupPath);
}
