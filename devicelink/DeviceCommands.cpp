// The controller's device commands.
#include "devicelink/DeviceCommands.h"

#include <optional>

#include "common/AppError.h"
#include "devicelink/Requests.h"
#include "devicelink/DeviceDiscovery.h"

namespace {

// The image both frequency commands send: the divider search's, or all
// zeros for exactly 0 Hz although the search fails there.
struct FrequencyImage {
    // False beside an image happens only for 0 Hz: the zeros are sent, yet the caller hears that
    // no dividers were found.
    bool searchSucceeded;
    std::optional<RegisterImage> image;
};

// The common transaction: initialise, find and open, make the requests,
// close. False, without a request, when the device is missing.
template <class Requests>
bool WithDevice(const SharedState& state, Requests requests) {
    // The handle belongs to `device` and is good only while `requests` runs, so a request must not
    // keep it.
    usb_init();
    OpenDevice device(state.productName, state.device);
    if (!device.found()) return false;
    requests(device.handle());
    return true;
}

// The search works in MHz, so 14074000 Hz goes in as 14.074. Zero is tested only after the search
// has failed; any other failure gives no image, and the callers then send nothing.
FrequencyImage ImageFor(const SharedState& state, double hz) {
    const auto dividers = FindDividers(hz / 1e6, state.TuningCrystalMHz());
    if (dividers) return {true, PackRegisters(dividers->hsDivCode, dividers->n1Code, dividers->rfreq)};
    if (hz == 0) return {false, RegisterImage{}};
    return {false, std::nullopt};
}

}  // namespace

// The image is worked out before USB is touched, so a frequency without dividers returns false
// whether or not a device is there. A missing device throws here, where the commands built on
// WithDevice return false. The result tells of the divider search, not of the transfer.
bool SetFrequency(SharedState& state, double hz) {
    const FrequencyImage frequency = ImageFor(state, hz);
    if (!frequency.image) return false;
    usb_init();
    OpenDevice device(state.productName, state.device);
    if (!device.found()) throw AppError(DeviceMissingMessage(state));
    SendSetRegisters(device.handle(), state.i2cAddress, *frequency.image);
    return frequency.searchSucceeded;
}

// Uses the handle that SetPersistentLink left in the state and neither opens nor closes one, which
// spares the device search on each call.
bool SetFrequencyFast(SharedState& state, double hz) {
    const FrequencyImage frequency = ImageFor(state, hz);
    if (!frequency.image) return false;
    usb_init();
    SendSetRegisters(state.deviceHandle, state.i2cAddress, *frequency.image);
    return frequency.searchSucceeded;
}

int ReadKeyInputs(SharedState& state, std::uint8_t& bits) {
    return SendReadKey(state.deviceHandle, bits);
}

// Works over the persistent link. A read that brings no byte leaves lastKeyState alone, so the
// change is still noticed at the next poll. The whole byte is compared, so a change in another bit
// sends the frequency again too. A set KeyBit selects the base frequency, a cleared one the
// shifted frequency.
void PollKey(SharedState& state) {
    std::uint8_t key = 0;
    if (ReadKeyInputs(state, key) < 1) return;
    if (key == state.lastKeyState) return;
    state.lastKeyState = key;
    SetFrequencyFast(state, key & KeyBit ? state.fskBaseFrequency : state.fskShiftedFrequency);
}

bool SetPersistentLink(SharedState& state, bool open) {
    if (open) {
        usb_init();
        return FindAndOpenDevice(state.deviceHandle, DeviceVendorId, ManufacturerName,
                                 DeviceProductId, state.productName.c_str(), state.device) == 0;
    }
    if (state.deviceHandle != nullptr) usb_close(state.deviceHandle);
    // Cleared so that a second closing skips usb_close instead of closing the same handle twice.
    state.deviceHandle = nullptr;
    return true;
}

bool DevicePresent(SharedState& state) {
    // No usb_init here: the search initialises the library on first use.
    return OpenDevice(state.productName, state.device).found();
}

std::string DeviceMissingMessage(const SharedState& state, bool quoted) {
    return DeviceMissingMessage(state.productName, state.device, quoted);
}

bool SetStartupMode(SharedState& state, bool rememberLastFrequency) {
    return WithDevice(state, [&](usb_dev_handle* h) {
        SixBytes discarded{};
        // One request serves both modes: the device's own I2C address asks for the last frequency,
        // FactoryStartupMode for the factory one.
        SendSetStartupMode(h, rememberLastFrequency ? state.i2cAddress : FactoryStartupMode,
                           discarded);
    });
}

// `received` is written only when the device was found; the caller has to compare it with the
// image size before using the registers.
bool ReadRegisters(SharedState& state, RegisterImage& image, int& received) {
    return WithDevice(state, [&](usb_dev_handle* h) {
        received = SendReadRegisters(h, state.i2cAddress, image);
    });
}

// True says that the device was found, not that there is an estimate: after a short answer
// `estimate` is unchanged, and `received` tells the two apart.
bool EstimateCrystal(SharedState& state, double fnomMHz, CrystalEstimate& estimate, int& received) {
    RegisterImage answer{};
    if (!ReadRegisters(state, answer, received)) return false;
    if (received != static_cast<int>(answer.size())) return true;
    const DecodedRegisters decoded = UnpackRegisters(answer);
    if (decoded.frequencyMHz == 0) throw AppError(DivisionByZeroMessage);
    estimate.decodedMHz = decoded.frequencyMHz;
    // The decoded frequency scales with the crystal assumed, so the ratio corrects it: 10 MHz
    // nominal against 10.001 MHz decoded gives about 0.9999 times NominalCrystal.
    estimate.crystalMHz = NominalCrystal * fnomMHz / decoded.frequencyMHz;
    return true;
}

namespace {

// The passes over the EEPROM: `transfer` sends one byte's request and
// returns whether the byte went through.
template <class Transfer>
void EachEepromByte(const EepromProgress& progress, Transfer transfer) {
    for (int address = 0; address < EepromSize; ++address) {
        const bool transferred = transfer(address);
        // Called for the failing byte too, with false, before the pass ends; later addresses are
        // neither sent nor reported.
        if (progress) progress(address, transferred);
        if (!transferred) return;
    }
}

}  // namespace

bool EraseEeprom(SharedState& state, const EepromProgress& progress) {
    const bool found = WithDevice(state, [&](usb_dev_handle* h) {
        EachEepromByte(progress, [h](int address) { return SendEepromWrite(h, address, 0xFF) >= 0; });
    });
    if (!found) return false;
    // The erased EEPROM no longer holds a calibration.
    state.crystalMHz = NominalCrystal;
    state.synthesizerCrystalMHz.reset();
    return true;
}

bool ReadEeprom(SharedState& state, const EepromProgress& progress) {
    return ReadEeprom(state, state.eepromImage, progress);
}

bool WriteEeprom(SharedState& state, const EepromProgress& progress) {
    return WriteEeprom(state, state.eepromImage, progress);
}

bool ReadEeprom(SharedState& state, EepromCopy& bytes, const EepromProgress& progress) {
    // A byte the device does not deliver keeps its old value.
    return WithDevice(state, [&](usb_dev_handle* h) {
        EachEepromByte(progress, [&](int address) {
            // A read counts only when exactly one byte came, while a write counts with any result
            // that is not negative.
            return SendEepromRead(h, address, bytes[address]) == 1;
        });
    });
}

bool WriteEeprom(SharedState& state, const EepromCopy& bytes, const EepromProgress& progress) {
    return WithDevice(state, [&](usb_dev_handle* h) {
        EachEepromByte(progress, [&](int address) {
            return SendEepromWrite(h, address, bytes[address]) >= 0;
        });
    });
}

// The return value is false only when the device is missing in one of the two passes; whether the
// bytes are really there is told by `held`.
bool WriteEepromAndCheck(SharedState& state, const EepromCopy& bytes, bool& held) {
    held = false;
    if (!WriteEeprom(state, bytes)) return false;
    EepromCopy back{};
    bool whole = false;
    if (!ReadEeprom(state, back, [&whole](int address, bool read) {
            // Each call overwrites the last, and a pass ends at its first failure. A failure at
            // address 5 makes (5, false) the final call, so `whole` is true only if the last
            // address was read.
            whole = read && address == EepromSize - 1;
        }))
        return false;
    // Bytes that never came are still 0 in `back` and could match zeros in `bytes`, so equality
    // alone would not do.
    held = whole && back == bytes;
    return true;
}

bool SetRxTxLine(SharedState& state, bool transmit) {
    return WithDevice(state, [&](usb_dev_handle* h) {
        SixBytes discarded{};
        SendSetRxTxLevel(h, transmit ? 1 : 0, discarded);
        // Reached only with a device open, so a missing one leaves the recorded keying as it was.
        state.rxTxKeyed = transmit;
    });
}

bool ResetDevice(SharedState& state) {
    return WithDevice(state, [](usb_dev_handle* h) { SendResetDevice(h); });
}

bool WriteCrystalCalibration(SharedState& state, std::uint32_t value) {
    return WriteCrystalCalibration(state, value, {});
}

bool WriteCrystalCalibration(SharedState& state, std::uint32_t value, const EepromProgress& progress) {
    // The mark that says the crystal is calibrated goes last, and only after a whole word.
    const auto bytes = LittleEndian(value);
    // Pairs of address and byte, sent in this order: for 0x72480000 the low byte 0x00 goes to
    // address 2 and the high byte 0x72 to address 5.
    const std::array<std::pair<int, std::uint8_t>, CalibrationBytes> writes = {
        {{2, bytes[0]}, {3, bytes[1]}, {4, bytes[2]}, {5, bytes[3]}, {1, 0x00}}};
    return WithDevice(state, [&](usb_dev_handle* h) {
        for (const auto& [address, byte] : writes) {
            const bool transferred = SendEepromWrite(h, address, byte) >= 0;
            if (progress) progress(address, transferred);
            // Leaves before the mark at address 1 is written, as that is the last entry.
            if (!transferred) return;
        }
    });
}

std::optional<double> StoredCrystalMHz(const SharedState& state,
                                       const std::uint8_t* calibrationBytes) {
    if (calibrationBytes[0] != 0x00) return std::nullopt;
    std::uint32_t word = 0;
    // Runs from the last byte down, as the lowest one is stored first: 00 00 48 72 after the mark
    // becomes 0x72480000, which the division below turns into 114.28125 MHz.
    for (int k = CalibrationBytes - 1; k >= 1; --k) word = word << 8 | calibrationBytes[k];
    // The stored word is rounded to 24 fraction bits. When it stands for the crystal already in
    // use, that value is returned in full precision, ahead of the range check.
    if (word == CrystalWord(state.crystalMHz)) return state.crystalMHz;
    const double crystal = word / 16777216.0;  // 24 fraction bits
    if (!InCrystalRange(crystal)) return std::nullopt;
    return crystal;
}

bool ReadCrystalCalibration(SharedState& state, std::optional<double>& crystalMHz) {
    return WithDevice(state, [&](usb_dev_handle* h) {
        std::array<std::uint8_t, CalibrationBytes> bytes{};
        int came = 0;
        for (int k = 0; k < CalibrationBytes; ++k)
            came += SendEepromRead(h, CalibrationAddress + k, bytes[k]) == 1 ? 1 : 0;
        // One missing byte voids the whole reading, since its place would hold 0 and pass for data
        // or for the mark.
        crystalMHz =
            came == CalibrationBytes ? StoredCrystalMHz(state, bytes.data()) : std::nullopt;
    });
}

bool ReadFlashInfo(SharedState& state, std::array<std::uint8_t, 2>& answer, int& received) {
    return WithDevice(state, [&](usb_dev_handle* h) { received = SendFlashInfo(h, answer); });
}

bool ReadFlashBlocks(SharedState& state, int count, FlashPage& block, const FlashBlockRead& each) {
    return WithDevice(state, [&](usb_dev_handle* h) {
        for (int b = 0; b < count; ++b) {
            const int address = b * FlashPageSize;
            // `block` is reused for every page, so `each` has to take what it needs before it
            // returns. A failed read is passed on as its result and does not stop the loop.
            each(address, SendFlashPageRead(h, address, block));
        }
    });
}

bool ProgramFlashBlocks(SharedState& state, int start, int end, FlashPage& block,
                        const FlashBlockFill& fill, const FlashBlockDone& done) {
    return WithDevice(state, [&](usb_dev_handle* h) {
        FlashPage answer{};
        SendFlashBegin(h, answer);
        int last = start;
        for (int address = start; address < end; address += FlashPageSize) {
            // Set before the write, so the end requests name the last page attempted, even one
            // that failed; with an empty range they name `start`.
            last = address;
            fill(address, block);
            const int written = SendFlashPageWrite(h, address, block);
            if (written < 0) {
                done(address, written, 0);
                // Leaves the loop but not the function, so both end requests still follow a failed
                // write.
                break;
            }
            done(address, written, SendFlashPageReadBack(h, address, block));
        }
        SendFlashEnd1(h, last, answer);
        SendFlashEnd2(h, last, answer);
    });
}
