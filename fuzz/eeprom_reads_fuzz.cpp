// What the device answers to EEPROM reads (bytes of its own, bytes it was
// made to answer, short answers, failed, timed-out and lost transfers, a
// device pulled out) through the EEPROM editor: the image it shows holds
// the bytes the device gave up to the first that did not come and FF from
// there on, the status line says how many came and where the first failed,
// and the listing and the field grid show the image as their layout says. A
// write whose backup read comes short is said and writes nothing; one whose
// backup read is whole backs up the bytes the device gave and writes the
// image. It would catch a short answer taken as a byte, a read that goes on
// past a failure or keeps a stale byte, a failure not reported, a listing or
// grid that shows other bytes, and a write that does not stop for a backup
// it could not make.
//
// Input: the operation (one byte, see Operation); the seeds of the device's
// bytes and of the image a write sends (a byte each); then strikes of a
// byte's read, each a kind (one byte, see Strike), an address (two bytes,
// modulo 512) and, for an answer, its bytes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "devicelink/Requests.h"
#include "eeprom/Backups.h"
#include "eeprom/EepromEditor.h"
#include "eeprom/IntelHex.h"
#include "support/FakePlatform.h"
#include "synthesizer/Synthesizer.h"
#include "usbsim/UsbSim.h"
#include "fuzz/FuzzSupport.h"

namespace {

namespace fs = std::filesystem;
using Image = std::array<std::uint8_t, EepromBytes>;


// The user's data folder, for the backups a write makes: made once, removed
// when the run ends; emptied before each write.
struct DataFolder {
    fs::path path;
    ~DataFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

const fs::path& DataHome() {
    static const DataFolder folder = [] {
        char name[] = "/tmp/kelvane-eeprom-reads-fuzz-XXXXXX";
        if (!mkdtemp(name)) std::abort();
        ::setenv("XDG_DATA_HOME", name, 1);
        return DataFolder{name};
    }();
    return folder.path;
}

enum Operation { ReadClicked, ShownOnline, ShownOffline, WriteClicked, OperationCount };

// What strikes one byte's first read.
enum Strike {
    Failed,
    TimedOut,
    StatusLost,
    PulledOut,
    ShortOfAll,   // the transfer delivers none of its byte
    ShortOfNone,  // it delivers the whole byte
    AnsweredNothing,
    AnsweredByte,
    AnsweredTwo,  // two bytes for a one-byte read: the first arrives
    StrikeCount,
};

// The byte a read of an address gives; none when it does not come.
using ReadAnswers = std::map<int, std::optional<std::uint8_t>>;

constexpr std::size_t MaxStrikes = 8;


// Sets the strikes on the device; returns what each struck read gives.
ReadAnswers SetStrikes(FuzzInput& in, usbsim::Synthesizer& synth) {
    ReadAnswers answers;
    const Image& held = synth.eeprom();
    while (in.more() && answers.size() < MaxStrikes) {
        const int kind = in.next() % StrikeCount;
        const int high = in.next();
        const int address = (high << 8 | in.next()) % EepromBytes;
        const usbsim::When when{.request = Request::EEPROM_READ, .value = address, .count = 1,
                                .delivered = kind == ShortOfNone ? 1 : 0};
        std::vector<std::uint8_t> answer;
        if (kind == AnsweredByte || kind == AnsweredTwo) answer.push_back(in.next());
        if (kind == AnsweredTwo) answer.push_back(in.next());
        if (answers.count(address)) continue;  // one strike per address
        switch (kind) {
        case Failed:
        case TimedOut:
        case StatusLost:
        case PulledOut:
        case ShortOfAll:
        case ShortOfNone: {
            const usbsim::TransferFault faults[] = {
                usbsim::TransferFault::Fail,      usbsim::TransferFault::Timeout,
                usbsim::TransferFault::LostStatus, usbsim::TransferFault::Unplugged,
                usbsim::TransferFault::Short,     usbsim::TransferFault::Short};
            synth.failTransfers(faults[kind], when);
            answers[address] = kind == ShortOfNone ? std::optional(held[address]) : std::nullopt;
            break;
        }
        default:
            synth.answerWith(when, answer);
            answers[address] = answer.empty() ? std::nullopt : std::optional(answer.front());
        }
    }
    return answers;
}

// A pass over the EEPROM as the device answers it: the bytes up to the first
// that does not come, FF from there on.
struct Pass {
    Image bytes;
    std::optional<int> firstFailed;
};

Pass ReadPass(const Image& held, const ReadAnswers& answers) {
    Pass pass;
    pass.bytes.fill(0xFF);
    for (int address = 0; address < EepromBytes; ++address) {
        const auto struck = answers.find(address);
        const std::optional<std::uint8_t> byte =
            struck == answers.end() ? std::optional(held[address]) : struck->second;
        if (!byte) {
            pass.firstFailed = address;
            break;
        }
        pass.bytes[address] = *byte;
    }
    return pass;
}

std::string Hex(std::uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

// Each line: its first address in four hex digits, two spaces, then each of
// its 16 bytes in two hex digits and a space.
std::vector<std::string> ReferenceListing(const Image& image) {
    std::vector<std::string> lines;
    for (int first = 0; first < EepromBytes; first += 16) {
        std::string line = Hex(first, 4) + "  ";
        for (int k = 0; k < 16; ++k) line += Hex(image[first + k], 2) + " ";
        lines.push_back(line);
    }
    return lines;
}

struct ReferenceField {
    int address;
    int width;
};

// The grid's rows 1 to 87: the fields before the table, then five for each
// of its sixteen entries.
std::vector<ReferenceField> ReferenceFields() {
    std::vector<ReferenceField> fields = {{0x00, 1}, {0x01, 1}, {0x02, 4}, {0x06, 1},
                                          {0x07, 6}, {0x0D, 1}, {0xFF, 1}};
    for (int entry = 0; entry < 16; ++entry) {
        const int first = 0x100 + 16 * entry;
        for (const ReferenceField field : {ReferenceField{first, 4}, {first + 4, 4}, {first + 8, 1},
                                           {first + 9, 1}, {first + 10, 1}})
            fields.push_back(field);
    }
    return fields;
}

// Each field unsigned, least significant byte first, in decimal and in hex
// of two digits a byte.
void CheckShown(const EepromEditor& editor, const Image& image) {
    Check(editor.listing.lines() == ReferenceListing(image));
    static const std::vector<ReferenceField> fields = ReferenceFields();
    for (std::size_t k = 0; k < fields.size(); ++k) {
        std::uint64_t value = 0;
        for (int b = fields[k].width - 1; b >= 0; --b)
            value = value << 8 | image[fields[k].address + b];
        const int row = static_cast<int>(k) + 1;
        Check(editor.fieldGrid.cell(DecimalColumn, row) == std::to_string(value));
        Check(editor.fieldGrid.cell(HexColumn, row) == Hex(value, 2 * fields[k].width));
    }
}

bool Says(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// How many came and where the first failed, or that all came.
void CheckReported(const std::string& status, const Pass& pass) {
    if (!pass.firstFailed) {
        Check(Says(status, "all 512 bytes"));
        return;
    }
    Check(Says(status, " " + std::to_string(*pass.firstFailed) + " of 512 bytes"));
    Check(Says(status, "0x" + Hex(*pass.firstFailed, 4)));
}

int Count(int request) {
    return static_cast<int>(std::count_if(usbsim::transfers().begin(), usbsim::transfers().end(),
                                          [&](const auto& t) { return t.request == request; }));
}

// Byte a is a * step + seed.
Image Pattern(int step, std::uint8_t seed) {
    Image image;
    for (int a = 0; a < EepromBytes; ++a) image[a] = static_cast<std::uint8_t>(a * step + seed);
    return image;
}

struct Fixture {
    FakePlatform platform;
    ui::Dispatcher dispatcher{platform, "Kelvane"};
    SharedState state;
    Synthesizer synthesizer{state, platform};
    EepromEditor editor{dispatcher, state, synthesizer.eepromTransfers};
};

// The image shown is what the device gave, and nothing is left to lose.
void CheckRead(Fixture& f, const Pass& pass) {
    Check(f.state.eepromImage == pass.bytes);
    CheckShown(f.editor, pass.bytes);
    CheckReported(f.editor.statusBar.text(), pass);
    bool canClose = true;
    f.editor.OnCloseQuery(canClose);
    Check(canClose && f.platform.questions.empty());
}

// The only backup the write made.
std::optional<Image> Backup() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(BackupFolder())) files.push_back(entry.path());
    if (files.size() != 1) return std::nullopt;
    Image bytes{};
    std::vector<bool> covered;
    if (!ReadHexFile(files.front().string(), bytes, covered).whole()) return std::nullopt;
    return bytes;
}

void CheckWrite(Fixture& f, const Image& image, const Image& heldBefore, const Pass& backupRead,
                usbsim::Synthesizer& synth) {
    CheckReported(f.editor.statusBar.text(), backupRead);
    Check(f.state.eepromImage == image);
    if (backupRead.firstFailed) {
        Check(Says(f.editor.statusBar.text(), "Nothing was written"));
        Check(Count(Request::EEPROM_WRITE) == 0 && synth.eeprom() == heldBefore);
        return;
    }
    Check(Backup() == backupRead.bytes);
    Check(synth.eeprom() == image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DataHome();
    FuzzInput in(data, size);
    const auto operation = static_cast<Operation>(in.next() % OperationCount);
    const std::uint8_t heldSeed = in.next();
    const std::uint8_t imageSeed = in.next();
    usbsim::reset();
    const auto synth = usbsim::plugSynthesizer();
    const Image heldBefore = Pattern(7, heldSeed);
    synth->eeprom() = heldBefore;
    const ReadAnswers answers = SetStrikes(in, *synth);
    const Pass pass = ReadPass(heldBefore, answers);
    {
        Fixture f;
        switch (operation) {
        case ReadClicked:
            f.editor.readItem.click();
            CheckRead(f, pass);
            break;
        case ShownOnline:
            f.state.online = true;
            f.editor.OnShow();
            CheckRead(f, pass);
            break;
        case ShownOffline:
            f.editor.OnShow();
            CheckShown(f.editor, SharedState::ErasedEeprom());
            Check(usbsim::transfers().empty());
            break;
        case WriteClicked: {
            fs::remove_all(DataHome() / "kelvane");
            const Image image = Pattern(13, imageSeed);
            f.state.eepromImage = image;
            f.platform.confirmAnswers = {true};  // "Write the image…?"
            f.editor.writeItem.click();
            CheckWrite(f, image, heldBefore, pass, *synth);
            break;
        }
        case OperationCount:
            break;
        }
    }
    Check(usbsim::openHandleCount() == 0 && usbsim::violations().empty());
    usbsim::reset();
    return 0;
}
