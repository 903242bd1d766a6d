#pragma once
// The firmware update: identifies the device's firmware, compares its fixed
// part with a file, dumps and verifies the flash, and writes new firmware
// through the firmware's self-flashing requests, with a backup first. The
// self-flasher window shows it by its events; kelvane-cli prints its results.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/Event.h"
#include "devicelink/Requests.h"
#include "devicelink/SharedState.h"
#include "eeprom/Backups.h"
#include "eeprom/IntelHex.h"
#include "synthesizer/Keyer.h"
#include "synthesizer/Progress.h"
#include "synthesizer/WriteJournal.h"

// The firmware hex file an operation asks for when it gets to it: its path,
// or empty when none was chosen. The window asks its open dialog.
using ImageFileSource = std::function<std::string()>;

// What dump and verify cover: 8 KiB from address 0.
constexpr int FlashBytes = 8192;

constexpr const char* UnsupportedFirmwareText = "Error: Unsupported Firmware!";

// Unanswered: the answer did not come in full. Its missing bytes would read
// as 0x00, a start inside the boot loader that rewrites the flash, so
// nothing goes on from there.
enum class FirmwareSupport { DeviceAbsent, Unsupported, Unanswered, Supported };

// What the firmware says of self-flashing.
struct FirmwareInfo {
    FirmwareSupport support = FirmwareSupport::DeviceAbsent;
    std::uint16_t flashStart = 0;  // the lowest rewritable address, as answered
    // Why the answer did not come in full.
    std::optional<std::string> answerFault;
    bool supported() const { return support == FirmwareSupport::Supported; }
    // Why nothing goes on, for Unsupported and Unanswered.
    std::string Refusal() const;
    // "Flashable Start Address = 0x1000" when supported, else the refusal.
    std::string Text() const;
    // For people: "boot area 0x0000-0x0FFF, rewritable from 0x1000; it
    // reports no firmware version", or why it cannot be told.
    std::string Description() const;
};

// The synthesizer the update reaches, as a window introduces it.
struct FirmwareIdentity {
    std::string synthesizer;  // "VELKOR-I2C 0001"; empty when none is attached
    FirmwareInfo firmware;
    // "VELKOR-I2C 0001: boot area 0x0000-0x0FFF, rewritable from 0x1000;
    // it reports no firmware version."
    std::string Text() const;
};

// Asks the synthesizer where its flash may be rewritten, and tells nobody.
FirmwareInfo AskFirmwareInfo(SharedState& state);

// A block transfer that did not go through.
struct BlockFault {
    int address = 0;
    std::string why;  // libusb's words, or how many bytes the device answered
    // "The flash block at 0x00C0 could not be read: …."
    std::string Text() const;
};

// Flash read block by block from address 0. The read goes on past a block
// the device does not deliver; that block holds what the buffer held.
struct FlashRead {
    bool deviceFound = false;
    std::vector<std::uint8_t> bytes;
    std::optional<BlockFault> firstFault;
    bool complete() const { return deviceFound && !firstFault; }
    // How a read that found the device ended: "Flash read: 8192 bytes.",
    // and the first block that did not read.
    std::string Text() const;
};

// Flash compared with the image over addresses 0 to count - 1.
struct FlashComparison {
    int count = 0;
    std::vector<int> differing;  // in address order
    // As a listing shows it: "error at address 0123" for each, then
    // "Hex file compared to AVR flash up to address 0x0FFF" and "1 errors!".
    std::vector<std::string> Lines() const;
};

// Each part is filled once the operation gets to it, in the order of the
// fields; a hex file's bytes beyond its end count as 0xFF.
struct VersionCheck {
    FirmwareInfo firmware;
    FlashRead fixedPart;         // the blocks below firmware.flashStart
    HexFileResult image;         // asked for after the fixed part was read
    FlashComparison comparison;  // of the addresses below firmware.flashStart
    bool compared() const { return firmware.supported() && fixedPart.deviceFound && image.ok(); }
    // How a check that compared ended: "Boot area 0x0000-0x0FFF compared
    // with the file: no differences.", and the first block that did not read.
    std::string Text() const;
};

struct FirmwareVerification {
    HexFileResult image;
    FlashRead flash;             // 8 KiB
    FlashComparison comparison;  // of the 8 KiB
    bool compared() const { return image.ok() && flash.deviceFound; }
    // How a verification that read the flash ended: "Flash compared with
    // the file: no differences.", and the first block that did not read.
    std::string Text() const;
};

// How saving the last dump as an Intel hex file went.
struct DumpSaving {
    bool dumped = false;  // a whole dump was there to save; else nothing was asked of the file
    HexFileResult file;
    bool ok() const { return dumped && file.ok(); }
};

enum class BackupStatus {
    NotMade,       // not asked for, or not got to
    DeviceAbsent,
    ReadFailed,    // a block did not come: flash.firstFault
    NotSaved,      // file.error says why
    Saved,         // in file.path
};

// The whole flash, read and saved as a backup file before programming.
struct FlashBackup {
    BackupStatus status = BackupStatus::NotMade;
    FlashRead flash;
    BackupResult file;  // once every block was read
    // It was asked for and could not be made, so nothing was written.
    bool stoppedWriting() const {
        return status != BackupStatus::NotMade && status != BackupStatus::Saved;
    }
    // Where it went, or why programming did not start; empty when not made
    // and for an absent device, which the caller says in its own words.
    std::string Text() const;
};

// One block of a programming run and what became of it.
enum class BlockState {
    WriteFailed,     // the device did not take it: the run stopped there
    ReadBackFailed,  // written, but it did not come back in full
    Differs,         // written, and it reads back otherwise
    Verified,        // written and read back the same
};

struct ProgrammedBlock {
    int address = 0;
    BlockState state = BlockState::WriteFailed;
    std::string why;         // WriteFailed, ReadBackFailed: libusb's words or the bytes answered
    int firstDiffering = 0;  // Differs: the first address that reads back otherwise
    bool written() const { return state != BlockState::WriteFailed; }
};

enum class ProgrammingStatus {
    NothingToSend,  // the image holds no byte from the start address on
    DeviceAbsent,
    Sent,
};

// A programming run from `start`; its blocks in the order sent.
struct Programming {
    ProgrammingStatus status = ProgrammingStatus::NothingToSend;
    int start = 0;
    std::vector<ProgrammedBlock> blocks;
    bool verified() const;  // sent, and every block read back the same
    // A block could not be written, and the run ended there.
    bool stopped() const { return !blocks.empty() && !blocks.back().written(); }
    // How a run that was sent went, in words: where it stopped, and every
    // block that did not read back or read back otherwise.
    std::string Summary() const;
};

// What programming is about to write, for the operator to agree to.
struct ProgrammingPlan {
    const std::string& file;  // as it was named
    std::string synthesizer;  // "VELKOR-I2C 0001"
    int start = 0;            // the first address written
    int end = 0;              // one past the image's last byte
    int Bytes() const { return end - start; }
    std::string Range() const;  // "0x1000-0x10FF"
};

// Whether programming may go on with the plan; false sends nothing.
using ProgrammingApproval = std::function<bool(const ProgrammingPlan&)>;

// Each part is filled once the operation gets to it, in the order of the fields.
struct FirmwareFlashing {
    FirmwareInfo firmware;
    HexFileResult image;      // asked for when the firmware is supported
    bool declined = false;    // the plan was not approved: nothing was sent
    FlashBackup backup;       // when approved and the image holds bytes to send
    Programming programming;  // of the image, trimmed of its trailing 0xFF bytes
    // Once programming began: the backup of what the flash held before it,
    // or before the first of a run of programming runs that went wrong.
    std::string keptBackup;
    // After a run that went wrong: where the flash as it was before the
    // first of such runs is, when that is not this run's backup; else empty.
    std::string EarlierBackupText() const;
};

// A block as it came from the device (what the buffer held, for one the
// device did not deliver); its bytes last as long as the event.
struct FlashBlock {
    int address = 0;
    std::span<const std::uint8_t> bytes;
};

// The image about to be programmed, trimmed of its trailing 0xFF bytes,
// from address 0, and its file as it was named; they last as long as the
// event.
struct FirmwareImage {
    const std::string& name;
    std::span<const std::uint8_t> bytes;
};

// Flash bytes from `address` as a listing shows them, 16 to a line: the
// address, two blanks, then each byte and a blank ("0040  3C 3D …").
std::vector<std::string> FlashListing(int address, std::span<const std::uint8_t> bytes);
// The image as a listing shows it: its file's name, then its bytes from
// address 0 as FlashListing lists them.
std::vector<std::string> ImageListing(const FirmwareImage& image);

class FirmwareUpdate {
public:
    // Waits between the blocks it writes on `clock`. The keyer puts the line
    // to receive before programming; the journal keeps the backups and
    // records each firmware write from its first block to its end.
    FirmwareUpdate(SharedState& state, Keyer& keyer, Clock& clock, WriteJournal& journal);
    FirmwareUpdate(const FirmwareUpdate&) = delete;
    FirmwareUpdate& operator=(const FirmwareUpdate&) = delete;

    // The device's absence, unsupported firmware, transfer faults and files
    // that cannot be used come back as results; the device search's own
    // errors pass as AppError.
    FirmwareInfo ReadFirmwareInfo();
    // Finds the synthesizer chosen and identifies its firmware.
    FirmwareIdentity Identify();
    // A cancelled dialog and an unusable file leave the image as it was; a
    // rejected file empties it.
    HexFileResult LoadFlashImage(const ImageFileSource& file);
    // `blockCount` blocks from address 0 into the read-back bytes; progress
    // says `doing` ("Reading flash").
    FlashRead ReadFlashBlocks(int blockCount, const std::string& doing);
    FlashComparison CompareWithImage(int count) const;
    VersionCheck CheckVersion(const ImageFileSource& file);
    // A whole dump is kept for SaveDump until the next dump or programming.
    FlashRead DumpFlash();
    bool DumpKept() const { return !dump_.empty(); }
    // Writes the dump kept as an Intel hex file of the 8 KiB.
    DumpSaving SaveDump(const std::string& path) const;
    FirmwareVerification VerifyFirmware(const ImageFileSource& file);
    // With `backup`, the whole flash is read and saved in BackupFolder()
    // before anything is sent; a backup that cannot be made stops it.
    // `approve`, when given, is asked once the image is loaded and before
    // anything is read for the backup or sent.
    FirmwareFlashing FlashFirmware(const ImageFileSource& file, bool backup = true,
                                   const ProgrammingApproval& approve = {});
    // Sends the image from `start` on.
    Programming ProgramFlash(int start);

    // The lowest rewritable address, as the last identification answered.
    std::uint16_t FlashStart() const { return flashStart_; }
    // The image last loaded from a file, from address 0.
    const std::vector<std::uint8_t>& FlashImage() const { return flashImage_; }
    // Every byte read from the flash so far, at its address.
    const std::vector<std::uint8_t>& FlashReadBack() const { return flashReadBack_; }

    // After each identification that found the device.
    Event<const FirmwareInfo&> identified;
    // A read from address 0 begins, doing what its progress will say
    // ("Reading flash"): a listing of the flash starts anew.
    Event<const std::string&> readStarted;
    // After each block read.
    Event<const FlashBlock&> blockRead;
    // After a backup read in full was saved, or could not be.
    Event<const FlashBackup&> backedUp;
    // Before the image is programmed, also when it holds nothing to send.
    Event<const FirmwareImage&> programmingStarted;
    // After each block read and before each block written: what the job is
    // doing, and how many of its blocks are done.
    Event<const Progress&> progressed;
    // After a dump is kept or dropped.
    Event<> dumpChanged;

private:
    bool SendsFrom(int start) const;
    FlashBackup BackUpFlash(const WriteTarget& target);
    void KeepDump(std::vector<std::uint8_t> bytes);

    SharedState& state_;
    Keyer& keyer_;
    Clock& clock_;
    WriteJournal& journal_;
    std::uint16_t flashStart_ = 0;
    std::vector<std::uint8_t> flashImage_;
    std::vector<std::uint8_t> flashReadBack_;
    std::string imageName_;           // the file of flashImage_, as it was named
    std::vector<std::uint8_t> dump_;  // the last whole dump; empty when none is kept
    // One block on its way to or from the device; kept between blocks, so
    // a block the device does not deliver shows what the buffer held.
    FlashPage block_{};
};
