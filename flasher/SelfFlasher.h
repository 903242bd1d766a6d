#pragma once
// The self-flasher: identifies the device's firmware, compares its fixed
// part with a file, dumps and verifies the flash, and writes new firmware
// through the firmware's self-flashing requests.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "devicelink/Requests.h"
#include "devicelink/SharedState.h"
#include "eeprom/Backups.h"
#include "eeprom/IntelHex.h"
#include "ui/Controls.h"

// The firmware hex file an operation asks for when it gets to it: its path,
// or empty when none was chosen. The window asks its open dialog.
using ImageFileSource = std::function<std::string()>;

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
};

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
};

// Each part is filled once the operation gets to it, in the order of the
// fields; a hex file's bytes beyond its end count as 0xFF.
struct VersionCheck {
    FirmwareInfo firmware;
    FlashRead fixedPart;         // the blocks below firmware.flashStart
    HexFileResult image;         // asked for after the fixed part was read
    std::vector<int> differing;  // addresses below firmware.flashStart
    bool compared() const { return firmware.supported() && fixedPart.deviceFound && image.ok(); }
};

struct FirmwareVerification {
    HexFileResult image;
    FlashRead flash;             // 8 KiB
    std::vector<int> differing;  // addresses in the 8 KiB
    bool compared() const { return image.ok() && flash.deviceFound; }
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
    // How a run that was sent went, in words: where it stopped, and every
    // block that did not read back or read back otherwise.
    std::string Summary() const;
};

// Each part is filled once the operation gets to it, in the order of the fields.
struct FirmwareFlashing {
    FirmwareInfo firmware;
    HexFileResult image;      // asked for when the firmware is supported
    FlashBackup backup;       // when asked for and the image holds bytes to send
    Programming programming;  // of the image, trimmed of its trailing 0xFF bytes
};

class SelfFlasher {
public:
    SelfFlasher(ui::Dispatcher& dispatcher, SharedState& state);

    // Handlers.
    void OnCheckVersionClicked();
    void OnDumpClicked();
    void OnFlashClicked();
    void OnVerifyClicked();
    void OnSaveDumpClicked();

    // Operations. They list and show progress as the window does; the
    // device's absence, unsupported firmware, transfer faults and files
    // that cannot be used come back as results, which the handlers render.
    // The device search's own errors pass as AppError.
    FirmwareInfo ReadFirmwareInfo();
    // ReadFirmwareInfo for the window: false for unsupported firmware;
    // throws AppError when the device is absent.
    bool IdentifyFirmware();
    HexFileResult LoadFlashImage(const ImageFileSource& file);
    FlashRead ReadFlashBlocks(int blockCount);
    std::vector<int> CompareWithImage(int count);
    VersionCheck CheckVersion(const ImageFileSource& file);
    // A whole dump is kept for SaveDump until the next dump or programming.
    FlashRead DumpFlash();
    // Writes the dump kept as an Intel hex file of the 8 KiB.
    DumpSaving SaveDump(const std::string& path);
    FirmwareVerification VerifyFirmware(const ImageFileSource& file);
    // With `backup`, the whole flash is read and saved in BackupFolder()
    // before anything is sent; a backup that cannot be made stops it.
    FirmwareFlashing FlashFirmware(const ImageFileSource& file, bool backup = true);
    Programming ProgramFlash(int start);

    ui::Window window;
    ui::ListBox listing;
    ui::Button dumpButton;
    ui::Button checkVersionButton;
    ui::Button flashButton;
    ui::Button verifyButton;
    ui::Button saveDumpButton;  // saves the dump, enabled while one is kept
    ui::StatusBar statusBar;

    std::uint16_t flashStart = 0;
    std::vector<std::uint8_t> flashImage;
    std::vector<std::uint8_t> flashReadBack;

private:
    void BindEvents();
    ImageFileSource FileDialog();
    void ThrowIfAbsent(bool found, bool quoted) const;
    void ListImage();
    void ListBlock(int address);
    bool SendsFrom(int start) const;
    FlashBackup BackUpFlash();
    void KeepDump(std::vector<std::uint8_t> bytes);

    ui::Dispatcher& dispatcher_;
    SharedState& state_;
    std::string imageName_;           // the file of flashImage, as it was named
    std::vector<std::uint8_t> dump_;  // the last whole dump; empty when none is kept
    // One block on its way to or from the device; kept between blocks, so
    // a block the device does not deliver shows what the buffer held.
    FlashPage block_{};
};
