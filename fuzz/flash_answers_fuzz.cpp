// Whatever the device answers to FLASH_INFO and to page reads, the
// firmware update writes no page below the start it was told or past the end
// of the flash, calls nothing "the same" that was read otherwise, and keeps
// its backups where they belong; a firmware file with data past the flash
// is refused before anything is compared or written.
//
// Input: the operation and the firmware file's end (one byte: see Operation
// and ImageEnds; the files end short of, at and past 8 KiB); the FLASH_INFO answer's
// length (one byte, modulo 4: up to one byte more than asked for) and its
// bytes (three); then page answers, each a read to strike (one byte: how
// many page reads pass first), a length (one byte: from 0x80 on a whole page,
// else modulo 66, so that short and long answers come too) and that many
// bytes. The device holds the firmware image the operations load, and its
// flashable start is what the host makes of the FLASH_INFO answer.
// Moving a page (a transfer through the emulator, logged and checked, and
// with a backup its share of a file) costs far more than the rest of an
// input, so an input whose operation moves n pages, more than PageBudget,
// runs only for one input in n / PageBudget, picked by a hash of all its
// bytes: on average an input moves about PageBudget pages.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "devicelink/Requests.h"
#include "eeprom/Backups.h"
#include "eeprom/IntelHex.h"
#include "fuzz/InputPick.h"
#include "fuzz/UnrecordedUpdate.h"
#include "synthesizer/FirmwareUpdate.h"
#include "usbsim/UsbSim.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int FlashSize = 8192;
constexpr int ImageStart = 0x0140;
// Mostly low, so that listing the image costs little.
constexpr std::array<int, 8> ImageEnds = {0x0220, 0x0220, 0x0220, 0x0220,
                                          0x0220, 0x1FC0, 0x2000, 0x2100};


enum Operation { CheckVersion, DumpFlash, VerifyFirmware, FlashWithoutBackup, FlashWithBackup, Count };

constexpr int PageBudget = 2;

// About how many pages the operation reads and writes, told this start.
int PagesMoved(Operation operation, int flashStart, bool supported, int imageEnd) {
    const int whole = FlashSize / FlashPageSize;
    const int programmed =
        imageEnd > FlashSize ? 0
                             : std::max(0, (imageEnd - flashStart + FlashPageSize - 1) / FlashPageSize);
    switch (operation) {
    case DumpFlash:
    case VerifyFirmware:
        return whole;
    case CheckVersion:
        return supported ? flashStart / FlashPageSize + 1 : 0;
    case FlashWithoutBackup:
        return supported ? 2 * programmed : 0;
    case FlashWithBackup:
        return supported ? 2 * programmed + whole : 0;
    case Count:
        break;
    }
    return 0;
}

// The firmware file's bytes up to `end`, erased below its start.
Bytes Firmware(int end) {
    Bytes bytes(std::max(end, FlashSize), 0xFF);
    for (int a = ImageStart; a < end; ++a) bytes[a] = static_cast<std::uint8_t>(a * 7 + 3);
    return bytes;
}

// The device's 8 KiB: the firmware of the shortest file.
const Bytes& DeviceFlash() {
    static const Bytes flash = [] {
        Bytes bytes = Firmware(ImageEnds[0]);
        bytes.resize(FlashSize);
        return bytes;
    }();
    return flash;
}

// A folder of the target's own, the user's data folder inside it, and a
// firmware file for each end; made once, removed when the run ends.
struct Files {
    std::filesystem::path folder;
    ~Files() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string Firmware(int end) const {
        return (folder / ("firmware-" + std::to_string(end) + ".hex")).string();
    }
};

const Files& TargetFiles() {
    static const Files files = [] {
        char name[] = "/tmp/kelvane-flash-fuzz-XXXXXX";
        if (!mkdtemp(name)) std::abort();
        Files made{name};
        setenv("XDG_DATA_HOME", (made.folder / "data").c_str(), 1);
        for (const int end : ImageEnds)
            WriteHexFile(made.Firmware(end), ImageStart, end - ImageStart, Firmware(end));
        return made;
    }();
    return files;
}

// The byte at `address` of the device's firmware.
std::uint8_t FirmwareByte(int address) {
    return address < FlashSize ? DeviceFlash()[address] : 0xFF;
}

std::size_t RequestsOf(int request) {
    return std::count_if(usbsim::transfers().begin(), usbsim::transfers().end(),
                         [&](const usbsim::ControlTransfer& t) { return t.request == request; });
}

bool IsPageRead(const usbsim::ControlTransfer& t) {
    return t.request == Request::FLASH_PAGE && (t.requestType & USB_ENDPOINT_IN);
}

bool IsPageWrite(const usbsim::ControlTransfer& t) {
    return t.request == Request::FLASH_PAGE && !(t.requestType & USB_ENDPOINT_IN);
}

// Whether every page read that came whole below `end` delivered the firmware's bytes.
bool ReadsMatchFirmware(int end) {
    for (const usbsim::ControlTransfer& t : usbsim::transfers()) {
        if (!IsPageRead(t) || t.index >= end) continue;
        if (t.result != FlashPageSize) return false;
        for (int i = 0; i < FlashPageSize && t.index + i < end; ++i)
            if (t.data[i] != FirmwareByte(t.index + i)) return false;
    }
    return true;
}

// A read that came whole holds what the first page reads delivered, in order.
bool ReadMatchesLog(const FlashRead& read) {
    if (!read.complete()) return true;
    int address = 0;
    for (const usbsim::ControlTransfer& t : usbsim::transfers()) {
        if (!IsPageRead(t) || address == static_cast<int>(read.bytes.size())) continue;
        if (t.index != address || t.data.size() != FlashPageSize ||
            !std::equal(t.data.begin(), t.data.end(), read.bytes.begin() + address))
            return false;
        address += FlashPageSize;
    }
    return address == static_cast<int>(read.bytes.size());
}

void CheckProgramming(const FirmwareFlashing& flashing) {
    for (const usbsim::ControlTransfer& t : usbsim::transfers()) {
        if (!IsPageWrite(t)) continue;
        if (t.index < flashing.firmware.flashStart) __builtin_trap();
        for (int i = 0; i < static_cast<int>(t.data.size()); ++i)
            if (t.index + i >= FlashSize && t.data[i] != 0xFF) __builtin_trap();
    }
    // A verified block read back, in full, what was written.
    for (const ProgrammedBlock& block : flashing.programming.blocks) {
        if (block.state != BlockState::Verified) continue;
        const usbsim::ControlTransfer* written = nullptr;
        const usbsim::ControlTransfer* readBack = nullptr;
        for (const usbsim::ControlTransfer& t : usbsim::transfers()) {
            if (t.index != block.address) continue;
            if (IsPageWrite(t)) written = &t;
            if (IsPageRead(t)) readBack = &t;
        }
        if (!written || !readBack || readBack->result != FlashPageSize ||
            readBack->data != written->data)
            __builtin_trap();
    }
    const FlashBackup& backup = flashing.backup;
    if (backup.status == BackupStatus::Saved) {
        const std::filesystem::path path = backup.file.path;
        if (path.parent_path() != std::filesystem::path(BackupFolder())) __builtin_trap();
        if (!path.string().starts_with(TargetFiles().folder.string())) __builtin_trap();
        if (!ReadMatchesLog(backup.flash)) __builtin_trap();
        std::filesystem::remove(path);
    }
}

void Run(Operation operation, FirmwareUpdate& update, int imageEnd) {
    const ImageFileSource file = [imageEnd] { return TargetFiles().Firmware(imageEnd); };
    const bool fits = imageEnd <= FlashSize;
    switch (operation) {
    case CheckVersion: {
        const VersionCheck check = update.CheckVersion(file);
        if (!fits && check.compared()) __builtin_trap();
        if (check.compared() && check.comparison.differing.empty() &&
            check.fixedPart.complete() && !ReadsMatchFirmware(check.firmware.flashStart))
            __builtin_trap();
        break;
    }
    case DumpFlash:
        if (!ReadMatchesLog(update.DumpFlash())) __builtin_trap();
        break;
    case VerifyFirmware: {
        const FirmwareVerification verification = update.VerifyFirmware(file);
        if (!fits && (verification.compared() || !usbsim::transfers().empty())) __builtin_trap();
        if (!verification.compared() || !verification.comparison.differing.empty()) break;
        if (verification.flash.bytes != Firmware(imageEnd)) __builtin_trap();
        if (verification.flash.complete() && !ReadsMatchFirmware(FlashSize)) __builtin_trap();
        break;
    }
    case FlashWithoutBackup:
    case FlashWithBackup:
        CheckProgramming(update.FlashFirmware(file, operation == FlashWithBackup));
        if (!fits && RequestsOf(Request::FLASH_BEGIN) != 0) __builtin_trap();
        break;
    case Count:
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const auto operation = static_cast<Operation>(data[0] % Count);
    const int imageEnd = ImageEnds[data[0] / Count % ImageEnds.size()];
    const Bytes info(data + 2, data + 2 + data[1] % 4);
    // The host presets the answer to zeros; the device takes its own answer at its word.
    std::array<std::uint8_t, 2> told{};
    std::copy_n(info.begin(), std::min(info.size(), told.size()), told.begin());
    const std::uint16_t flashStart = told[0] | told[1] << 8;
    const int pages = PagesMoved(operation, flashStart, told[0] != 0xFF, imageEnd);
    if (pages > PageBudget && !Picked(data, size, pages / PageBudget)) return 0;

    usbsim::reset();
    const auto synth = usbsim::plugSynthesizer("001", {.flashStart = flashStart});
    synth->flash() = DeviceFlash();
    synth->answerWith({.request = Request::FLASH_INFO}, info);
    for (std::size_t at = 5; at + 2 <= size;) {
        const int skip = data[at];
        const std::size_t asked = data[at + 1] >= 0x80 ? FlashPageSize : data[at + 1] % 66;
        const std::size_t length = std::min<std::size_t>(asked, size - at - 2);
        at += 2;
        synth->answerWith({.request = Request::FLASH_PAGE, .direction = USB_ENDPOINT_IN,
                           .skip = skip, .count = 1},
                          Bytes(data + at, data + at + length));
        at += length;
    }

    TargetFiles();
    UnrecordedUpdate job;
    FirmwareUpdate& update = job.update;
    Run(operation, update, imageEnd);
    if (usbsim::openHandleCount() != 0 || !usbsim::violations().empty()) __builtin_trap();
    return 0;
}
