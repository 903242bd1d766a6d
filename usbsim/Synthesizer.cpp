// The synthesizer's firmware: its own divider choice and register encoding,
// written from the wire protocol alone so that it can catch the host's faults.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <deque>
#include <optional>

#include "usbsim/Internal.h"

namespace usbsim {

namespace {

using Image = std::array<std::uint8_t, 6>;

// What the firmware assumes until the host calibrates it. The crystal that really drives the
// output is options.crystalMHz, 114.2852 by default, and calibrating makes up for the difference.
constexpr double NominalCrystalMHz = 114.285;
constexpr double DcoMinMHz = 4850;
constexpr double DcoMaxMHz = 5670;
constexpr double RfreqScale = 268435456.0;     // 2^28: RFREQ fraction bits
constexpr double FrequencyScale = 2097152.0;   // 2^21: SET_FREQUENCY_VALUE
constexpr double CrystalScale = 16777216.0;    // 2^24: SET_CRYSTAL, EEPROM 2..5
constexpr int FlashSize = 8192;
constexpr int PageSize = 64;
constexpr int ProgramBeyondStart = 0x400;  // firmware code above the fixed part
constexpr std::uint8_t IdleKeyBits = 0x22;
// Erased EEPROM reads as this value too, so a new device starts at its factory frequency.
constexpr std::uint8_t NoRestore = 0xFF;
constexpr int Stall = -EPIPE;

// HS_DIV per register code; 0 where the chip has no divider.
constexpr std::array<int, 8> HsDivOfCode = {4, 5, 6, 7, 0, 9, 0, 11};

enum Request {
    ResetDevice = 0x0F,
    EepromWrite = 0x10,
    EepromRead = 0x11,
    SetRegisters = 0x30,
    SetFrequencyValue = 0x32,
    SetCrystal = 0x33,
    ReadCalcRegisters = 0x3E,
    ReadRegisters = 0x3F,
    SetStartupMode = 0x41,
    SetRxTxLevel = 0x50,
    ReadKey = 0x51,
    FlashEnd1 = 0xEC,
    FlashEnd2 = 0xED,
    FlashPage = 0xEE,
    FlashInfo = 0xEF,
    FlashBegin = 0xFE,
};

// hsDivCode is the register code, an index into HsDivOfCode, while n1 is the divider itself;
// encode() turns n1 into its code by subtracting one.
struct Dividers {
    int hsDivCode;
    int n1;
    double dcoMHz;
};

// The lowest DCO in the window (least supply current); on a tie the larger
// HS_DIV, as the chip's factory setting for 56.32 MHz has it.
std::optional<Dividers> chooseDividers(double mhz) {
    std::optional<Dividers> best;
    // Going down from code 7 tries the larger HS_DIV first, and the strict comparison below keeps
    // it on a tie. For 56.32 MHz both 11 * 8 and 4 * 22 give a DCO of 4956.16 MHz, and 11 * 8
    // stays.
    for (int code = 7; code >= 0; --code) {
        const int hsDiv = HsDivOfCode[code];
        if (hsDiv == 0) continue;
        // N1 may be 1 or an even number up to 128, so the steps are 1, 2, 4, 6 and on.
        for (int n1 = 1; n1 <= 128; n1 = n1 == 1 ? 2 : n1 + 2) {
            const double dco = mhz * hsDiv * n1;
            if (dco < DcoMinMHz || dco > DcoMaxMHz) continue;
            if (!best || dco < best->dcoMHz) best = Dividers{code, n1, dco};
        }
    }
    // Empty when no divider pair brings the DCO into the window, as for 0 MHz or for anything
    // above 5670 / 4 = 1417.5 MHz.
    return best;
}

// Packs 3 bits of HS_DIV code, 7 bits of N1 code and 38 bits of RFREQ, highest bits first. For
// 56.32 MHz on 114.285 MHz, code 7 and N1 code 7 make byte 0 0xE1. RFREQ is about 43.367, whose
// top six bits are 2, so byte 1 is 0xC0 | 0x02 = 0xC2.
Image encode(const Dividers& d, double crystalMHz) {
    const auto rfreq = static_cast<std::uint64_t>(std::llround(d.dcoMHz / crystalMHz * RfreqScale));
    const int n1Code = d.n1 - 1;
    return {static_cast<std::uint8_t>(d.hsDivCode << 5 | n1Code >> 2),
            static_cast<std::uint8_t>((n1Code & 3) << 6 | ((rfreq >> 32) & 0x3F)),
            static_cast<std::uint8_t>(rfreq >> 24), static_cast<std::uint8_t>(rfreq >> 16),
            static_cast<std::uint8_t>(rfreq >> 8), static_cast<std::uint8_t>(rfreq)};
}

std::optional<Image> imageFor(double mhz, double crystalMHz) {
    // Written as a negation so that a NaN crystal is refused along with zero and negative ones.
    if (!(crystalMHz > 0) || !std::isfinite(mhz)) return std::nullopt;
    const std::optional<Dividers> dividers = chooseDividers(mhz);
    if (!dividers) return std::nullopt;
    return encode(*dividers, crystalMHz);
}

// The inverse of encode(), but on whichever crystal is passed in. An image computed for 56.32 MHz
// on the nominal 114.285 MHz gives about 56.320099 MHz on a real 114.2852 MHz, the error that
// calibrating removes.
double outputOf(const Image& image, double crystalMHz) {
    const int hsDiv = HsDivOfCode[image[0] >> 5];
    // Codes 4 and 6 have no divider; reporting 0 MHz also avoids dividing by zero below.
    if (hsDiv == 0) return 0;
    const int n1 = ((image[0] & 0x1F) << 2 | image[1] >> 6) + 1;
    std::uint64_t rfreq = image[1] & 0x3F;
    for (int k = 2; k < 6; ++k) rfreq = rfreq << 8 | image[k];
    return crystalMHz * (static_cast<double>(rfreq) / RfreqScale) / (hsDiv * n1);
}

// Each byte is widened before its shift, since a top byte of 0x80 or more shifted as an int would
// reach the sign bit.
std::uint32_t littleEndian32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Copies as much of `bytes` as the host's buffer takes.
int answer(std::uint8_t* data, int length, std::initializer_list<std::uint8_t> bytes) {
    const int count = std::min(length, static_cast<int>(bytes.size()));
    std::copy_n(bytes.begin(), count, data);
    return count;
}

int answer(std::uint8_t* data, int length, const Image& image) {
    return answer(data, length, {image[0], image[1], image[2], image[3], image[4], image[5]});
}

// Program bytes up to a little past the rewritable start, erased flash above,
// so that a dump shows both the fixed part and a loaded application.
std::vector<std::uint8_t> factoryFlash(int flashStart) {
    std::vector<std::uint8_t> flash(FlashSize, 0xFF);
    const int programEnd = std::min(FlashSize, flashStart + ProgramBeyondStart);
    // A fixed seed gives the same flash contents on every run, so dumps can be compared.
    std::uint32_t seed = 0x5EED;
    for (int a = 0; a < programEnd; ++a) {
        seed = seed * 1103515245u + 12345u;
        const auto byte = static_cast<std::uint8_t>(seed >> 16);
        // 0xFF is kept out of the program bytes, so it appears only in erased flash. With the
        // default start of 0x1800 the program ends at 0x1C00 and the rest up to 0x2000 is erased.
        flash[a] = byte == 0xFF ? 0x00 : byte;
    }
    return flash;
}

SynthesizerOptions completed(SynthesizerOptions options) {
    if (options.manufacturer.empty()) options.manufacturer = KELVANE_MANUFACTURER_NAME;
    return options;
}

DeviceSpec synthesizerSpec(const SynthesizerOptions& options) {
    DeviceSpec spec;
    spec.vendorId = 0x16C0;
    spec.productId = 0x05DC;
    spec.manufacturer = options.manufacturer;
    spec.product = options.product;
    spec.serial = options.serial;
    spec.port = options.port;
    // The default alternate setting has no endpoints, so the device is driven by control transfers
    // alone. The default total length of 18 fits that: 9 bytes of configuration and 9 of interface
    // descriptor.
    spec.configs = {ConfigSpec{.interfaces = {InterfaceSpec{.altSettings = {AltSettingSpec{}}}}}};
    return spec;
}

}  // namespace

// The device's memory and request handling. Two crystals must be kept apart here: crystalMHz is
// what the firmware believes and computes registers with, options.crystalMHz is what the output
// really follows.
struct Synthesizer::State {
    // The flash is built from this->options because the parameter of the same name has been moved
    // from by then. This relies on options being declared before flash.
    State(Synthesizer& owner, SynthesizerOptions options)
        : owner(owner), options(std::move(options)), flash(factoryFlash(this->options.flashStart)) {
        eeprom.fill(0xFF);
    }

    // Only the volatile state is set anew. EEPROM, flash, key inputs, the reset count and the
    // queued absences outlast a restart.
    void powerUp() {
        // Byte 1 at 0x00 marks a calibration stored in bytes 2 to 5. SET_CRYSTAL alone changes
        // only the working value, which is lost here.
        crystalMHz = eeprom[1] == 0x00 ? littleEndian32(&eeprom[2]) / CrystalScale : NominalCrystalMHz;
        calculated = {};
        rxTx = 0;
        flashSession = false;
        setChip(restoresStored() ? storedImage() : factoryImage());
    }

    // The blank check matters when EEPROM_WRITE has set byte 6 but bytes 7 to 12 are still erased:
    // the factory image is loaded then.
    bool restoresStored() const {
        const Image stored = storedImage();
        const bool blank = std::all_of(stored.begin(), stored.end(), [](auto b) { return b == 0xFF; });
        return eeprom[6] == options.i2cAddress && !blank;
    }

    Image storedImage() const {
        Image image;
        std::copy_n(&eeprom[7], image.size(), image.begin());
        return image;
    }

    Image factoryImage() const {
        // Computed on the real crystal, so the factory output is right before any calibration. A
        // start-up frequency without dividers gives the zero image, which outputs 0 MHz.
        return imageFor(options.factoryStartupMHz, options.crystalMHz).value_or(Image{});
    }

    // A frequency the host asked for; the all-zero image makes the SI570
    // recall its factory registers.
    void tune(const Image& image) {
        const bool recall = std::all_of(image.begin(), image.end(), [](auto b) { return b == 0; });
        setChip(recall ? factoryImage() : image);
        // Saves the chip's registers, not the request's image, so that a recall stores the factory
        // values instead of zeros. It must therefore follow setChip().
        if (eeprom[6] == options.i2cAddress) std::copy(chip.begin(), chip.end(), &eeprom[7]);
    }

    // Timeline changes that are due come first, then a script byte may override them. Whatever was
    // set last stays in keyBits for later reads.
    std::uint8_t readKeyBits(bool nextOfScript) {
        // All due changes are consumed and the latest wins: with changes at 10 and 20 ms, a first
        // read at 25 ms sees only the second. An entry out of time order would hold back those
        // behind it.
        while (!keyTimeline.empty() && keyTimeline.front().atMs <= nowMs()) {
            keyBits = keyTimeline.front().bits;
            keyTimeline.pop_front();
        }
        if (nextOfScript && !keyScript.empty()) {
            keyBits = keyScript.front();
            keyScript.pop_front();
        }
        return keyBits;
    }

    // All register changes go through here, so that the reporter hears of each change in output,
    // and of nothing when the new image gives the same frequency.
    void setChip(const Image& image) {
        const double before = outputOf(chip, options.crystalMHz);
        chip = image;
        const double after = outputOf(chip, options.crystalMHz);
        if (after != before) reportFrequency(options.serial, after);
    }

    // Takes one queued absence per restart, so call it only when a restart really happens.
    int nextAbsence() {
        if (restartAbsences.empty()) return options.restartAbsentMs;
        const int absent = restartAbsences.front();
        restartAbsences.pop_front();
        return absent;
    }

    // SET_REGISTERS and SET_FREQUENCY_VALUE want 0x07 in the high byte, 0x0755 for address 0x55;
    // READ_REGISTERS compares with the bare address.
    bool addressed(int value) const { return value == (0x0700 | options.i2cAddress); }

    int handle(bool isIn, int request, int value, int index, std::uint8_t* data, int length);
    int inRequest(int request, int value, std::uint8_t* data, int length);
    int outRequest(int request, int value, int index, const std::uint8_t* data, int length);
    int flashRequest(bool isIn, int request, int value, int index, std::uint8_t* data, int length);
    int readPage(int index, std::uint8_t* data, int length) const;
    int writePage(int index, const std::uint8_t* data, int length);
    int endSession(int request);

    // Needed for restartAfter(), a protected member of Device that this nested type may call
    // through its owner.
    Synthesizer& owner;
    SynthesizerOptions options;
    Image chip{};
    // The last image computed for SET_FREQUENCY_VALUE, kept even when the request addressed
    // another chip and the registers were left alone.
    Image calculated{};
    double crystalMHz = NominalCrystalMHz;
    // Byte 1 is the calibration mark, 2 to 5 the crystal value, 6 the start-up mode and 7 to 12
    // the saved registers.
    std::array<std::uint8_t, 512> eeprom;
    std::vector<std::uint8_t> flash;
    std::uint8_t keyBits = IdleKeyBits;
    std::deque<std::uint8_t> keyScript;
    std::deque<KeyChange> keyTimeline;
    std::deque<int> restartAbsences;
    int rxTx = 0;
    // Counts RESET_DEVICE only, not restarts after flashing.
    int resets = 0;
    bool flashSession = false;
};

int Synthesizer::State::handle(bool isIn, int request, int value, int index,
                               std::uint8_t* data, int length) {
    switch (request) {
        case FlashInfo:
        case FlashBegin:
        case FlashEnd1:
        case FlashEnd2:
        case FlashPage:
            return flashRequest(isIn, request, value, index, data, length);
        default:
            // Splitting by direction makes a known request sent the wrong way end in the other
            // function's default case, a stall. The flash requests are split off first because
            // FLASH_PAGE goes both ways.
            return isIn ? inRequest(request, value, data, length)
                        : outRequest(request, value, index, data, length);
    }
}

// Requests with an answer (IN).
int Synthesizer::State::inRequest(int request, int value, std::uint8_t* data, int length) {
    switch (request) {
        case EepromRead:
            if (value >= static_cast<int>(eeprom.size())) return Stall;
            return answer(data, length, {eeprom[value]});
        case ReadCalcRegisters:
            return answer(data, length, calculated);
        case ReadRegisters:
            // Another address gets no acknowledge on I2C: nothing to answer.
            return value == options.i2cAddress ? answer(data, length, chip) : 0;
        case SetStartupMode:
            if (value > NoRestore) return Stall;  // byte 6 holds an address or 0xFF
            eeprom[6] = static_cast<std::uint8_t>(value);
            // Saves the present registers at once, so the current frequency is the one restored
            // even if the host never tunes again.
            if (eeprom[6] != NoRestore) std::copy(chip.begin(), chip.end(), &eeprom[7]);
            return answer(data, length, chip);
        case SetRxTxLevel:
            rxTx = value;
            // Passes false so that this request leaves the key script to READ_KEY, though due
            // timeline changes still show.
            return answer(data, length, {readKeyBits(false), 0, 0, 0, 0, 0});
        case ReadKey:
            return answer(data, length, {readKeyBits(true)});
        default:
            return Stall;
    }
}

// Requests that carry data or a value to the device (OUT).
int Synthesizer::State::outRequest(int request, int value, int index,
                                   const std::uint8_t* data, int length) {
    switch (request) {
        case ResetDevice:
            ++resets;
            owner.restartAfter(options.restartLingerMs, nextAbsence());
            return length;
        case EepromWrite:
            if (value >= static_cast<int>(eeprom.size())) return Stall;
            // The byte to store travels in wIndex; the data stage is not looked at.
            eeprom[value] = static_cast<std::uint8_t>(index);
            return length;
        case SetRegisters:
            if (addressed(value) && length >= 6) {
                Image image;
                std::copy_n(data, image.size(), image.begin());
                tune(image);
            }
            return length;
        case SetFrequencyValue:
            if (length >= 4) {
                // Uses the firmware's crystal, so the real output is off until that is calibrated.
                // A frequency without dividers leaves both the calculated image and the chip as
                // they were.
                if (auto image = imageFor(littleEndian32(data) / FrequencyScale, crystalMHz)) {
                    calculated = *image;
                    if (addressed(value)) tune(*image);
                }
            }
            return length;
        case SetCrystal:
            // A value of zero is accepted, but imageFor() then refuses every frequency until
            // another crystal value is set.
            if (length >= 4) crystalMHz = littleEndian32(data) / CrystalScale;
            return length;
        default:
            return Stall;
    }
}

int Synthesizer::State::flashRequest(bool isIn, int request, int value, int index,
                                     std::uint8_t* data, int length) {
    if (request == FlashInfo) {
        if (!isIn) return Stall;
        // FLASH_INFO is answered even without self-flashing, so the host can find that out; the
        // other flash requests stall then.
        if (!options.selfFlashing) return answer(data, length, {0xFF, 0xFF});
        return answer(data, length, {static_cast<std::uint8_t>(options.flashStart),
                                     static_cast<std::uint8_t>(options.flashStart >> 8)});
    }
    if (!options.selfFlashing) return Stall;
    if (request == FlashPage) {
        // Reading needs no open session, unlike writing.
        if (isIn && (value == 0x00 || value == 0xEE)) return readPage(index, data, length);
        if (!isIn && value == 0xFF) return writePage(index, data, length);
        return Stall;
    }
    if (!isIn) return Stall;
    if (request != FlashBegin) return endSession(request);
    flashSession = true;
    return 0;
}

// Both end requests close the session, and neither minds if none was open. Only FLASH_END_2 can
// restart the device, and then without lingering.
int Synthesizer::State::endSession(int request) {
    flashSession = false;
    if (request == FlashEnd2 && options.restartsAfterFlashing)
        owner.restartAfter(0, nextAbsence());
    return 0;
}

int Synthesizer::State::readPage(int index, std::uint8_t* data, int length) const {
    const int count = std::min(length, PageSize);
    for (int i = 0; i < count; ++i) {
        const int address = index + i;
        data[i] = address < static_cast<int>(flash.size()) ? flash[address] : 0xFF;
    }
    return count;
}

// Stored whole or not at all: the fixed part below the start is never
// touched, and past the end of the flash only erased padding may lie.
int Synthesizer::State::writePage(int index, const std::uint8_t* data, int length) {
    char violation[96] = "";
    if (!flashSession)
        std::snprintf(violation, sizeof violation, "FLASH_PAGE write at 0x%04X outside a session",
                      index);
    else if (index < options.flashStart)
        std::snprintf(violation, sizeof violation,
                      "FLASH_PAGE write at 0x%04X below the flashable start 0x%04X", index,
                      options.flashStart);
    if (violation[0]) {
        recordViolation(violation);
        return Stall;
    }
    const int count = std::min(length, PageSize);
    // The bytes that fall inside the flash. A 64-byte page at 0x1FE0 has 32 of them, and the other
    // 32 must be 0xFF; an index at or past the end gives 0.
    const int inFlash = std::clamp(static_cast<int>(flash.size()) - index, 0, count);
    // Checked before the copy, so a refused page leaves the flash unchanged.
    if (std::any_of(data + inFlash, data + count, [](auto b) { return b != 0xFF; })) return Stall;
    if (inFlash > 0) std::copy_n(data, inFlash, flash.begin() + index);
    return length;
}

// The base class is initialised before state_, so options is copied for it first and moved from
// only afterwards.
Synthesizer::Synthesizer(SynthesizerOptions options)
    : Device(synthesizerSpec(completed(options))),
      state_(std::make_unique<State>(*this, completed(std::move(options)))) {
    state_->powerUp();
}

// Defined here because State is incomplete in the header, and unique_ptr needs the full type to
// delete it.
Synthesizer::~Synthesizer() = default;

const SynthesizerOptions& Synthesizer::options() const { return state_->options; }
std::array<std::uint8_t, 6> Synthesizer::registers() const { return state_->chip; }
// Bypasses tune(): nothing is saved to the EEPROM, and an all-zero image is loaded as it is
// instead of recalling the factory registers.
void Synthesizer::setRegisters(const std::array<std::uint8_t, 6>& image) { state_->setChip(image); }

double Synthesizer::outputFrequencyMHz() const {
    return outputOf(state_->chip, state_->options.crystalMHz);
}

std::array<std::uint8_t, 6> Synthesizer::calculatedRegisters() const { return state_->calculated; }
double Synthesizer::firmwareCrystalMHz() const { return state_->crystalMHz; }
// Edits through this reference to the calibration or saved registers take effect at the next
// power-up.
std::array<std::uint8_t, 512>& Synthesizer::eeprom() { return state_->eeprom; }
std::vector<std::uint8_t>& Synthesizer::flash() { return state_->flash; }
// A timeline change that is due, or a script byte, still replaces these bits at the next read.
void Synthesizer::setKeyBits(std::uint8_t bits) { state_->keyBits = bits; }

void Synthesizer::setKeyScript(std::vector<std::uint8_t> bytes) {
    state_->keyScript.assign(bytes.begin(), bytes.end());
}

void Synthesizer::setKeyTimeline(std::vector<KeyChange> changes) {
    state_->keyTimeline.assign(changes.begin(), changes.end());
}

void Synthesizer::setRestartAbsences(std::vector<int> absentMs) {
    state_->restartAbsences.assign(absentMs.begin(), absentMs.end());
}

int Synthesizer::rxTxLevel() const { return state_->rxTx; }
int Synthesizer::resetCount() const { return state_->resets; }
bool Synthesizer::flashSessionOpen() const { return state_->flashSession; }
void Synthesizer::powerCycle() { state_->powerUp(); }
void Synthesizer::restarted() { state_->powerUp(); }

int Synthesizer::vendorRequest(int requestType, int request, int value, int index,
                               std::uint8_t* data, int length) {
    // USB_TYPE_RESERVED has both type bits set and so serves as their mask: 0xC0 & 0x60 gives
    // 0x40, a vendor request. Class requests stall.
    if ((requestType & USB_TYPE_RESERVED) != USB_TYPE_VENDOR) return Stall;
    const bool in = (requestType & USB_ENDPOINT_IN) != 0;
    return state_->handle(in, request, value, index, data, length);
}

}  // namespace usbsim
