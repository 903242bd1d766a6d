#pragma once
// The controller's device commands.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "devicelink/Requests.h"
#include "devicelink/SharedState.h"

// The controller's device commands. Each opens the device, makes its
// requests and closes it again, except the FSK path, which works on the
// kept-open state.deviceHandle. They return whether the device was found
// (or, for the frequency commands, whether the divider search succeeded);
// only SetFrequency throws when the device is missing.

bool SetFrequency(SharedState& state, double hz);
bool SetFrequencyFast(SharedState& state, double hz);
void PollKey(SharedState& state);
// The key inputs, read on the kept-open link; what the transfer returned
// (1 when the byte came).
int ReadKeyInputs(SharedState& state, std::uint8_t& bits);
bool SetPersistentLink(SharedState& state, bool open);
// Whether the chosen synthesizer is attached; a chosen one that is not is
// missing, as none at all is. Throws AppError when several carry the
// chosen serial number.
bool DevicePresent(SharedState& state);
// Why the device commands did not find the synthesizer: the shared message,
// or, for a chosen one, what was asked for and what is attached.
std::string DeviceMissingMessage(const SharedState& state, bool quoted = true);
bool SetStartupMode(SharedState& state, bool rememberLastFrequency);

// The SI570's six registers; false when the device is missing. `received`
// is what the transfer returned (6 when all came).
bool ReadRegisters(SharedState& state, RegisterImage& image, int& received);

struct CrystalEstimate {
    double crystalMHz;
    double decodedMHz;  // the registers decoded with the nominal crystal
};
// `received` is what the register read returned: the estimate is made only
// when all 6 bytes came. Throws AppError "Floating point division by zero"
// when they decode to 0 MHz; false when the device is missing.
bool EstimateCrystal(SharedState& state, double fnomMHz, CrystalEstimate& estimate, int& received);

// Told after each byte's transfer whether the byte went through. A pass over
// the EEPROM stops at the first byte that does not: a device that stopped
// answering would cost a timeout per byte, and a write must go no further
// than what can be put back.
using EepromProgress = std::function<void(int address, bool transferred)>;
bool EraseEeprom(SharedState& state, const EepromProgress& progress = {});
bool ReadEeprom(SharedState& state, const EepromProgress& progress = {});
bool WriteEeprom(SharedState& state, const EepromProgress& progress = {});
// The same passes over a copy of the EEPROM kept apart from the shared image
// (a backup, or what goes back after a failed calibration).
using EepromCopy = std::array<std::uint8_t, EepromSize>;
bool ReadEeprom(SharedState& state, EepromCopy& bytes, const EepromProgress& progress = {});
bool WriteEeprom(SharedState& state, const EepromCopy& bytes, const EepromProgress& progress = {});
// Writes `bytes` and reads them back: `held` says whether the device now
// holds every one, whatever the write's transfers returned (a lost status
// stage does not undo a byte).
bool WriteEepromAndCheck(SharedState& state, const EepromCopy& bytes, bool& held);
bool ResetDevice(SharedState& state);
// Sets the device's RX/TX line (true: transmit), and state.rxTxKeyed with it.
bool SetRxTxLine(SharedState& state, bool transmit);
bool WriteCrystalCalibration(SharedState& state, std::uint32_t value);
// The EEPROM's calibration bytes, 0x01 (the mark) to 0x05 (the crystal word).
constexpr int CalibrationAddress = 1;
constexpr int CalibrationBytes = 5;
// The crystal those bytes hold: none unless the mark says calibrated and the
// value lies in the SI570's range. The EEPROM keeps a crystal to 2^-24 MHz:
// when it holds the settings' crystal, that with all its digits.
std::optional<double> StoredCrystalMHz(const SharedState& state,
                                       const std::uint8_t* calibrationBytes);
// Reads the calibration bytes: `crystalMHz` is what they hold, none when
// they hold none or not every byte came. False when the device is missing.
bool ReadCrystalCalibration(SharedState& state, std::optional<double>& crystalMHz);
// The same, told after each of its five EEPROM bytes whether it went through.
bool WriteCrystalCalibration(SharedState& state, std::uint32_t value, const EepromProgress& progress);

// Self-flashing. Each returns false, without a request, when the device is
// missing; `received` and the callbacks get what each transfer returned,
// right after it, while libusb still holds a failure's words.
bool ReadFlashInfo(SharedState& state, std::array<std::uint8_t, 2>& answer, int& received);
// `count` blocks from address 0, each read into `block` and handed to
// `each`; a block the device does not deliver leaves what `block` held.
using FlashBlockRead = std::function<void(int address, int received)>;
bool ReadFlashBlocks(SharedState& state, int count, FlashPage& block, const FlashBlockRead& each);
// One programming run: FLASH_BEGIN; for each block from `start` below
// `end`, `fill` gives its bytes, it is written and, unless that failed, read
// back into `block`, and `done` is told both results (a failed write ends
// the blocks, its read-back result is 0); then FLASH_END_1 and FLASH_END_2
// with the last block's address.
using FlashBlockFill = std::function<void(int address, FlashPage& block)>;
using FlashBlockDone = std::function<void(int address, int written, int readBack)>;
bool ProgramFlashBlocks(SharedState& state, int start, int end, FlashPage& block,
                        const FlashBlockFill& fill, const FlashBlockDone& done);
