#include "flasher/UFlash.h"

#include <algorithm>
#include <optional>

#include "common/AppError.h"
#include "common/NumberText.h"
#include "devicelink/UUSB.h"
#include "eeprom/UIntelHex.h"

namespace {

constexpr const char* HexFilter = "Intel hex files|*.hex";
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

std::string Blocks(int count) {
    return std::to_string(count) + (count == 1 ? " block" : " blocks");
}

// What a programming run found, for the status line at its end.
struct ProgrammingOutcome {
    explicit ProgrammingOutcome(int firstBlock) : start(firstBlock) {}

    int start;
    int written = 0;                      // blocks the device took
    std::optional<int> stoppedAt;         // the block whose write failed
    std::optional<int> differsAt;         // the first address that read back otherwise
    std::optional<int> unreadBlock;       // the first block whose read-back failed
    std::string why;

    std::string Text() const {
        if (stoppedAt) {
            const std::string head =
                "Flashing stopped at address 0x" + Hex4(*stoppedAt) + ": " + why + ".";
            if (*stoppedAt == start) return head + " Nothing was written.";
            return head + " The blocks from 0x" + Hex4(start) + " to 0x" + Hex4(*stoppedAt - 1) +
                   " were written.";
        }
        if (unreadBlock)
            return Blocks(written) + " written, but reading back the block at 0x" +
                   Hex4(*unreadBlock) + " failed: " + why + ".";
        if (differsAt)
            return Blocks(written) +
                   " written, but the flash reads back differently at address 0x" +
                   Hex4(*differsAt) + ".";
        return Blocks(written) + " written and read back.";
    }
};

}  // namespace

SelfFlasher::SelfFlasher(ui::Dispatcher& d, SharedState& state)
    : FormFlash(d, "FormFlash", "Self-Flasher Utility", 688, 453),
      ListBox1(d, "ListBox1"),
      Button1(d, "Button1", "Dump Flash"),
      Button10(d, "Button10", "Check   Version"),
      Button9(d, "Button9", "Flash"),
      Button2(d, "Button2", "Verify firmware "),
      StatusBar1(d, "StatusBar1"),
      dispatcher_(d),
      state_(state) {
    BindEvents();
}

void SelfFlasher::BindEvents() {
    Button10.onClick.add([this] { Button10Click(); });
    Button1.onClick.add([this] { Button1Click(); });
    Button9.onClick.add([this] { Button9Click(); });
    Button2.onClick.add([this] { Button2Click(); });
}

void SelfFlasher::Button10Click() { CheckVersion(); }
void SelfFlasher::Button1Click() { DumpFlash(); }
void SelfFlasher::Button9Click() { FlashFirmware(); }
void SelfFlasher::Button2Click() { VerifyFirmware(); }

// --- identification, files, block reads ---------------------------------------

bool SelfFlasher::IdentifyFirmware() {
    std::array<std::uint8_t, 2> answer{0x00, 0x00};
    {
        OpenDevice device(state_.ProductName);
        if (!device.found()) throw AppError(DeviceNotFoundMessage(state_.ProductName, true));
        SendFlashInfo(device.handle(), answer);
    }
    FlashStart = static_cast<std::uint16_t>(answer[0] | answer[1] << 8);
    if (answer[0] == 0xFF) {
        StatusBar1.setText("Error: Unsupported Firmware!");
        return false;
    }
    StatusBar1.setText("Flashable Start Address = 0x" + Hex4(FlashStart));
    return true;
}

bool SelfFlasher::LoadFlashImage() {
    StatusBar1.setText("");
    const std::string name = dispatcher_.platform().openFileName(HexFilter, HexExtension);
    if (name.empty()) return false;
    std::vector<std::uint8_t> image(65536, 0xFF);
    int lowest = 0;
    int span = 0;
    if (ReadHexFile(name, image, lowest, span) < 0) {
        FlashImage.clear();
        return false;
    }
    image.resize(lowest == NoLowestAddress ? 0 : lowest + span);
    FlashImage = std::move(image);
    imageName_ = name;
    return true;
}

void SelfFlasher::ListBlock(int address) {
    for (int line = 0; line < FlashPageSize; line += BytesPerLine)
        ListBox1.add(Hex4(address + line) + "  " + ByteTexts(block_.data() + line, BytesPerLine));
}

void SelfFlasher::ReadFlashBlocks(int blockCount) {
    OpenDevice device(state_.ProductName);
    if (!device.found()) throw AppError(DeviceNotFoundMessage(state_.ProductName, false));
    const ui::ProgressShown progress(StatusBar1, blockCount);
    for (int b = 0; b < blockCount; ++b) {
        const int address = b * FlashPageSize;
        SendFlashPageRead(device.handle(), address, block_);
        if (FlashReadBack.size() < static_cast<std::size_t>(address + FlashPageSize))
            FlashReadBack.resize(address + FlashPageSize);
        std::copy(block_.begin(), block_.end(), FlashReadBack.begin() + address);
        ListBlock(address);
        StatusBar1.setProgress(b + 1, blockCount);
        FormFlash.repaint();
    }
}

void SelfFlasher::CompareWithImage(int count) {
    ListBox1.clear();
    int errors = 0;
    for (int a = 0; a < count; ++a) {
        const std::size_t at = static_cast<std::size_t>(a);
        const std::uint8_t expected = at < FlashImage.size() ? FlashImage[at] : 0xFF;
        const std::uint8_t found = at < FlashReadBack.size() ? FlashReadBack[at] : 0xFF;
        if (expected == found) continue;
        ListBox1.add("error at address " + Hex4(a));
        ++errors;
    }
    ListBox1.add("Hex file compared to AVR flash up to address 0x" + Hex4(count - 1));
    ListBox1.add(std::to_string(errors) + " errors!");
}

// --- the four buttons ------------------------------------------------------------

void SelfFlasher::CheckVersion() {
    if (!IdentifyFirmware()) return;
    StatusBar1.setText("Reading non rewritable flash");
    ListBox1.clear();
    ReadFlashBlocks((FlashStart - 1) / FlashPageSize + 1);
    if (!LoadFlashImage()) return;
    CompareWithImage(FlashStart);
}

void SelfFlasher::DumpFlash() {
    StatusBar1.setText("Reading flash");
    ListBox1.clear();
    ReadFlashBlocks(FlashBytes / FlashPageSize);
}

void SelfFlasher::VerifyFirmware() {
    if (!LoadFlashImage()) return;
    StatusBar1.setText("Reading flash");
    ListBox1.clear();
    ReadFlashBlocks(FlashBytes / FlashPageSize);
    CompareWithImage(FlashBytes);
}

void SelfFlasher::FlashFirmware() {
    if (!IdentifyFirmware()) return;
    StatusBar1.setText("");
    if (!LoadFlashImage()) return;
    const auto last =
        std::find_if(FlashImage.rbegin(), FlashImage.rend(), [](auto b) { return b != 0xFF; });
    FlashImage.erase(last.base(), FlashImage.end());
    ListBox1.clear();
    ListImage();
    ProgramFlash(FlashStart);
}

void SelfFlasher::ListImage() {
    ListBox1.add(imageName_);
    const int length = static_cast<int>(FlashImage.size());
    for (int address = 0; address < length; address += BytesPerLine)
        ListBox1.add(Hex4(address) + " " + ByteTexts(FlashImage.data() + address,
                                                     std::min(BytesPerLine, length - address)));
}

// The requests are those of the flashing protocol, block by block; what the
// device answers is looked at, so that the status line can tell how it went.
void SelfFlasher::ProgramFlash(int start) {
    const int length = static_cast<int>(FlashImage.size());
    if (start >= length) return;
    OpenDevice device(state_.ProductName);
    if (!device.found()) throw AppError(DeviceNotFoundMessage(state_.ProductName, true));
    usb_dev_handle* h = device.handle();
    FlashPage answer{};
    SendFlashBegin(h, answer);
    ProgrammingOutcome outcome(start);
    const int blocks = (length - start + FlashPageSize - 1) / FlashPageSize;
    const ui::ProgressShown progress(StatusBar1, blocks);
    int last = start;
    for (int c = start; c < length; c += FlashPageSize) {
        last = c;
        block_.fill(0xFF);
        std::copy(FlashImage.begin() + c, FlashImage.begin() + std::min(c + FlashPageSize, length),
                  block_.begin());
        StatusBar1.setText("Flashing address " + Hex4(c) + "..." + Hex4(c + FlashPageSize - 1) +
                           " hex of " + Hex4(length - 1) + " hex");
        StatusBar1.setProgress((c - start) / FlashPageSize, blocks);
        FormFlash.repaint();
        dispatcher_.platform().sleepMs(PausePerBlockMs);
        const FlashPage written = block_;
        if (SendFlashPageWrite(h, c, block_) < 0) {
            outcome.stoppedAt = c;
            outcome.why = LastUsbError();
            break;
        }
        ++outcome.written;
        const int readBack = SendFlashPageReadBack(h, c, block_);
        if (outcome.unreadBlock || outcome.differsAt) continue;
        if (readBack != FlashPageSize) {
            outcome.unreadBlock = c;
            outcome.why = readBack < 0 ? LastUsbError()
                                       : "it answered " + std::to_string(readBack) + " of 64 bytes";
        } else if (block_ != written) {
            const auto differs = std::mismatch(written.begin(), written.end(), block_.begin());
            outcome.differsAt = c + static_cast<int>(differs.first - written.begin());
        }
    }
    SendFlashEnd1(h, last, answer);
    SendFlashEnd2(h, last, answer);
    StatusBar1.setText(outcome.Text());
}
