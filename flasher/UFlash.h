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
#include "eeprom/UIntelHex.h"
#include "ui/Controls.h"

// The firmware hex file an operation asks for when it gets to it: its path,
// or empty when none was chosen. The window asks its open dialog.
using ImageFileSource = std::function<std::string()>;

constexpr const char* UnsupportedFirmwareText = "Error: Unsupported Firmware!";

enum class FirmwareSupport { DeviceAbsent, Unsupported, Supported };

// What the firmware says of self-flashing.
struct FirmwareInfo {
    FirmwareSupport support = FirmwareSupport::DeviceAbsent;
    std::uint16_t flashStart = 0;  // the lowest rewritable address, as answered
    // Why the answer did not come in full. The missing bytes stay 0x00, so
    // no answer at all reads as supported firmware flashable from address 0.
    std::optional<std::string> answerFault;
    bool supported() const { return support == FirmwareSupport::Supported; }
};

// A block transfer that did not go through.
struct BlockFault {
    int address = 0;
    std::string why;  // libusb's words, or how many bytes the device answered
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
    // How a run that was sent went, in words.
    std::string Summary() const;
};

// Each part is filled once the operation gets to it, in the order of the fields.
struct FirmwareFlashing {
    FirmwareInfo firmware;
    HexFileResult image;      // asked for when the firmware is supported
    Programming programming;  // of the image, trimmed of its trailing 0xFF bytes
};

class SelfFlasher {
public:
    SelfFlasher(ui::Dispatcher& dispatcher, SharedState& state);

    // Handlers.
    void Button10Click();
    void Button1Click();
    void Button9Click();
    void Button2Click();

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
    FlashRead DumpFlash();
    FirmwareVerification VerifyFirmware(const ImageFileSource& file);
    FirmwareFlashing FlashFirmware(const ImageFileSource& file);
    Programming ProgramFlash(int start);

    ui::Window FormFlash;
    ui::ListBox ListBox1;
    ui::Button Button1;
    ui::Button Button10;
    ui::Button Button9;
    ui::Button Button2;
    ui::StatusBar StatusBar1;

    std::uint16_t FlashStart = 0;
    std::vector<std::uint8_t> FlashImage;
    std::vector<std::uint8_t> FlashReadBack;

private:
    void BindEvents();
    ImageFileSource FileDialog();
    void ThrowIfAbsent(bool found, bool quoted) const;
    void ListImage();
    void ListBlock(int address);

    ui::Dispatcher& dispatcher_;
    SharedState& state_;
    std::string imageName_;  // the file of FlashImage, as it was named
    // One block on its way to or from the device; kept between blocks, so
    // a block the device does not deliver shows what the buffer held.
    FlashPage block_{};
};
