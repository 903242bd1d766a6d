/*
 * Carries out the controller's device commands on the settings in SharedState. Most commands open
 * the synthesizer through a Transaction, send their requests and close it again; FSK keying
 * instead uses the handle that SetPersistentLink keeps in the state, since PollKey and
 * SetFrequencyFast open nothing themselves. Both frequency commands get their registers from
 * ImageFor. The results of the sending requests are not passed on: a returned true means that the
 * device was found or, for a frequency, that the divider search succeeded.
 */
#include "devicelink/UUtils.h"

#include <optional>

#include "common/AppError.h"
#include "devicelink/Requests.h"
#include "devicelink/UUSB.h"

namespace {

// Finds and opens the device for one command and closes it when the
// command ends, on every path.
class Transaction {
public:
    explicit Transaction(const SharedState& state)
        : found_(FindAndOpenDevice(handle_, DeviceVendorId, ManufacturerName, DeviceProductId,
                                   state.ProductName.c_str()) == 0) {}
    ~Transaction() {
        if (found_) usb_close(handle_);
    }
    // A copy would close the same handle a second time.
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool found() const { return found_; }
    usb_dev_handle* handle() const { return handle_; }

private:
    // Must stay ahead of `found_`, whose initialiser writes the handle.
    usb_dev_handle* handle_ = nullptr;
    bool found_;
};

// The image both frequency commands send: the divider search's, or all
// zeros for exactly 0 Hz although the search fails there.
struct FrequencyImage {
    // Kept apart from `image` because 0 Hz has an image to send and yet is reported as a failed
    // search.
    bool searchSucceeded;
    std::optional<RegisterImage> image;
};

// Takes Hz, while the search works in MHz: 14074000 becomes 14.074. No image means that there is
// nothing to send.
FrequencyImage ImageFor(const SharedState& state, double hz) {
    const auto dividers = FindDividers(hz / 1e6, state.fcryst);
    if (dividers) return {true, PackRegisters(dividers->hsDivCode, dividers->n1Code, dividers->rfreq)};
    if (hz == 0) return {false, RegisterImage{}};
    return {false, std::nullopt};
}

}  // namespace

bool SetFrequency(SharedState& state, double hz) {
    const FrequencyImage frequency = ImageFor(state, hz);
    // Decided before USB is touched, so a frequency without dividers returns false even when no
    // device is attached, rather than throwing.
    if (!frequency.image) return false;
    usb_init();
    Transaction device(state);
    if (!device.found()) throw AppError(DeviceNotFoundMessage(state.ProductName));
    SendSetRegisters(device.handle(), state.I2CAddress, *frequency.image);
    return frequency.searchSucceeded;
}

// Needs a link opened by SetPersistentLink(state, true); the handle is used without a check.
bool SetFrequencyFast(SharedState& state, double hz) {
    const FrequencyImage frequency = ImageFor(state, hz);
    if (!frequency.image) return false;
    usb_init();
    SendSetRegisters(state.DeviceHandle, state.I2CAddress, *frequency.image);
    return frequency.searchSucceeded;
}

void PollKey(SharedState& state) {
    std::uint8_t key = 0;
    // Without a delivered byte `key` is still its initial 0, which would pass for a real key
    // state.
    if (SendReadKey(state.DeviceHandle, key) < 1) return;
    // LastKeyState starts at -1, which no byte equals, so the first reading always sends. The
    // whole byte is compared: going from 0x20 to 0x22 sends the base frequency again.
    if (key == state.LastKeyState) return;
    state.LastKeyState = key;
    SetFrequencyFast(state, key & KeyBit ? state.FskBaseFrequency : state.FskShiftedFrequency);
}

// When no device is found for opening, DeviceHandle keeps its value. Closing sets it to nullptr,
// so closing twice does no harm.
bool SetPersistentLink(SharedState& state, bool open) {
    if (open) {
        usb_init();
        return FindAndOpenDevice(state.DeviceHandle, DeviceVendorId, ManufacturerName,
                                 DeviceProductId, state.ProductName.c_str()) == 0;
    }
    if (state.DeviceHandle != nullptr) usb_close(state.DeviceHandle);
    state.DeviceHandle = nullptr;
    return true;
}

// The temporary Transaction closes the device again before this returns. Errors of the search pass
// through as AppError.
bool DevicePresent(SharedState& state) {
    // No usb_init here: the search initialises the library on first use.
    return Transaction(state).found();
}

bool SetStartupMode(SharedState& state, bool rememberLastFrequency) {
    usb_init();
    Transaction device(state);
    if (!device.found()) return false;
    // The request is an IN transfer although it sets something, so it needs a buffer for the
    // answer.
    SixBytes discarded{};
    SendSetStartupMode(device.handle(), rememberLastFrequency ? state.I2CAddress : FactoryStartupMode,
                       discarded);
    return true;
}

bool EstimateCrystal(SharedState& state, double fnomMHz, CrystalEstimate& estimate) {
    RegisterImage answer{};
    {
        usb_init();
        Transaction device(state);
        if (!device.found()) return false;
        SendReadRegisters(device.handle(), state.I2CAddress, answer);
    }
    const DecodedRegisters decoded = UnpackRegisters(answer);
    // Floating-point division would not fail by itself but give infinity or NaN as the crystal.
    // `estimate` is not yet written at this point.
    if (decoded.frequencyMHz == 0) throw AppError("Floating point division by zero");
    estimate.decodedMHz = decoded.frequencyMHz;
    // Scales the nominal crystal by expected over decoded frequency: if 101 MHz is expected and
    // 100 MHz decoded, the estimate is 1.01 times nominal.
    estimate.crystalMHz = NominalCrystal * fnomMHz / decoded.frequencyMHz;
    return true;
}

// EepromImage is left as it was; a later WriteEeprom would put its contents back.
bool EraseEeprom(SharedState& state) {
    {
        usb_init();
        Transaction device(state);
        if (!device.found()) return false;
        for (int address = 0; address < EepromSize; ++address)
            SendEepromWrite(device.handle(), address, 0xFF);
    }
    state.fcryst = NominalCrystal;  // the erased EEPROM no longer holds a calibration
    return true;
}

bool ReadEeprom(SharedState& state) {
    usb_init();
    Transaction device(state);
    if (!device.found()) return false;
    // A byte the device does not deliver keeps its old value.
    for (int address = 0; address < EepromSize; ++address)
        SendEepromRead(device.handle(), address, state.EepromImage[address]);
    return true;
}

// Writes the whole image, calibration bytes 1 to 5 included. An image never filled is all 0xFF, so
// writing it amounts to erasing.
bool WriteEeprom(SharedState& state) {
    usb_init();
    Transaction device(state);
    if (!device.found()) return false;
    for (int address = 0; address < EepromSize; ++address)
        SendEepromWrite(device.handle(), address, state.EepromImage[address]);
    return true;
}

bool ResetDevice(SharedState& state) {
    usb_init();
    Transaction device(state);
    if (!device.found()) return false;
    SendResetDevice(device.handle());
    return true;
}

bool WriteCrystalCalibration(SharedState& state, std::uint32_t value) {
    usb_init();
    Transaction device(state);
    if (!device.found()) return false;
    // Least significant byte first, at addresses 2 to 5: 0x12345678 is stored as 78 56 34 12. The
    // marker at address 1 follows the value, so a device not marked before gets it only after all
    // four bytes were sent.
    for (int k = 0; k < 4; ++k)
        SendEepromWrite(device.handle(), 2 + k, static_cast<std::uint8_t>(value >> (8 * k)));
    SendEepromWrite(device.handle(), 1, 0x00);  // marks the crystal as calibrated
    return true;
}
