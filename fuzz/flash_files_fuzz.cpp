// Firmware files from the fuzzer, as its bytes or as records built from
// them, with data up to and past the flash's 8 KiB, flashed, verified and
// checked against a device that answers as it should. A file the reader
// written from the format's definition refuses, or one with data past
// 8 KiB, changes nothing: no flash session begins, no page is written and
// nothing is compared. A file taken is written from the flashable start to
// its last byte that is not 0xFF, every page reads back the same, and the
// flash then holds the file's bytes there and what it held everywhere else;
// verify and check list exactly the addresses where file and flash differ.
// This catches flashing a file cut short or in part, writing data past the
// flash or below its start, and comparisons that miss bytes.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "devicelink/Requests.h"
#include "fuzz/HexFiles.h"
#include "fuzz/InputPick.h"
#include "synthesizer/FirmwareUpdate.h"
#include "usbsim/UsbSim.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/UnrecordedUpdate.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace hex_files;

constexpr int AddressSpace = 0x10000;
// Records fall mostly below this, so that some reach past the flash.
constexpr int RecordAddresses = 0x2200;
constexpr std::array<std::uint16_t, 4> FlashStarts = {0x0000, 0x0041, 0x1000, 0x1800};



enum Operation { Flash, Verify, CheckVersion, Count };

const std::string& FirmwareFile() {
    static const std::string path = (std::filesystem::temp_directory_path() /
                                     ("kelvane-flash-files-fuzz-" + std::to_string(::getpid()) +
                                      ".hex"))
                                        .string();
    return path;
}


std::size_t Requests(int request, bool written) {
    return std::count_if(usbsim::transfers().begin(), usbsim::transfers().end(),
                         [&](const usbsim::ControlTransfer& t) {
                             return t.request == request &&
                                    ((t.requestType & USB_ENDPOINT_IN) == 0) == written;
                         });
}

// The addresses below `count` where the file's image and the flash differ.
std::vector<int> Differing(const Verdict& file, const Bytes& flash, int count) {
    std::vector<int> differing;
    for (int a = 0; a < count; ++a)
        if (file.image[a] != flash[a]) differing.push_back(a);
    return differing;
}

void CheckFlashing(const FirmwareFlashing& flashing, const Verdict& file, bool fits,
                   const Bytes& before, const Bytes& after, int flashStart) {
    if (!fits) {
        Check(!flashing.image.ok());
        Check(Requests(Request::FLASH_BEGIN, true) == 0 && Requests(Request::FLASH_PAGE, true) == 0);
        Check(after == before);
        return;
    }
    Check(flashing.image.ok());
    // The image as sent: up to its last byte that is not 0xFF.
    const auto last = std::find_if(file.image.rbegin(), file.image.rend(),
                                   [](std::uint8_t b) { return b != 0xFF; });
    const int end = static_cast<int>(file.image.rend() - last);
    if (end <= flashStart) {
        Check(Requests(Request::FLASH_PAGE, true) == 0);
        Check(after == before);
        return;
    }
    Check(flashing.programming.verified());
    const int blocks = (end - flashStart + FlashPageSize - 1) / FlashPageSize;
    const int written = std::min<int>(flashStart + blocks * FlashPageSize, FlashBytes);
    for (int a = 0; a < FlashBytes; ++a) {
        const std::uint8_t expected = a < flashStart || a >= written ? before[a]
                                      : a < end                      ? file.image[a]
                                                                     : 0xFF;
        Check(after[a] == expected);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const std::uint8_t mode = in.next();
    const auto operation = static_cast<Operation>((mode >> 1) % Count);
    const std::uint16_t flashStart = FlashStarts[(mode >> 3) % FlashStarts.size()];
    const std::string text = (mode & 1) ? BuiltFile(in, RecordAddresses)
                                        : std::string(reinterpret_cast<const char*>(data), size);
    const Verdict file = Reference(text, AddressSpace, 0xFF);
    const bool fits = file.taken && (!file.range || file.range->second < FlashBytes);
    // Flashing a whole 8 KiB moves 256 pages through the emulator; most
    // inputs that would are skipped, picked by a hash of all their bytes.
    if (operation == Flash && fits && file.range && file.range->second >= 0x0800 &&
        !Picked(data, size, 4))
        return 0;

    WriteFile(FirmwareFile(), text);
    usbsim::reset();
    const auto synth = usbsim::plugSynthesizer("001", {.flashStart = flashStart});
    const Bytes before = synth->flash();
    UnrecordedUpdate job;
    FirmwareUpdate& update = job.update;
    const ImageFileSource source = [] { return FirmwareFile(); };

    switch (operation) {
    case Flash:
        CheckFlashing(update.FlashFirmware(source, false), file, fits, before, synth->flash(),
                      flashStart);
        break;
    case Verify: {
        const FirmwareVerification verification = update.VerifyFirmware(source);
        Check(verification.compared() == fits);
        if (fits) Check(verification.comparison.differing == Differing(file, before, FlashBytes));
        break;
    }
    case CheckVersion: {
        const VersionCheck check = update.CheckVersion(source);
        Check(check.compared() == fits);
        if (fits) Check(check.comparison.differing == Differing(file, before, flashStart));
        break;
    }
    case Count:
        break;
    }
    Check(Requests(Request::FLASH_PAGE, true) == 0 || operation == Flash);
    Check(usbsim::openHandleCount() == 0 && usbsim::violations().empty());
    std::remove(FirmwareFile().c_str());
    return 0;
}
