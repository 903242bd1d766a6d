/*
 * Turns typed calls into single libusb 0.1 control transfers and hands back what usb_control_msg
 * returned. Every Send function goes through In or Out, which fix the direction, the vendor
 * request type and the timeout, while the caller's arguments become wValue, wIndex or the data
 * stage. Frequency and crystal values travel as fixed-point words, scaled by FrequencyWord or
 * CrystalWord and put in byte order by LittleEndian. Nothing is kept between calls, and a failed
 * transfer shows only in the returned number.
 */
#include "devicelink/Requests.h"

#include <cmath>

namespace {

constexpr double WordRange = 4294967296.0;  // 2^32
constexpr double FrequencyScale = WordRange / FrequencyWordLimitMHz;  // 2^21

// Rounds half to even and keeps the low 32 bits, as the firmware reads it.
std::uint32_t LowWord32(double value) {
    const double rounded = std::nearbyint(value);
    // NaN and infinity give 0, since converting either to an integer is undefined.
    if (!std::isfinite(rounded)) return 0;
    double low = std::fmod(rounded, WordRange);
    // fmod keeps the sign of its input, and converting a negative double to unsigned is undefined.
    // So -1 becomes 4294967295 here, its two's complement word.
    if (low < 0) low += WordRange;
    return static_cast<std::uint32_t>(low);
}

int In(usb_dev_handle* h, int request, int value, int index, std::uint8_t* data, int length) {
    return usb_control_msg(h, VendorIn, request, value, index, reinterpret_cast<char*>(data),
                           length, VendorTimeoutMs);
}

int Out(usb_dev_handle* h, int request, int value, int index, const std::uint8_t* data,
        int length) {
    // libusb 0.1 takes a non-const buffer for both directions; OUT only reads it.
    return usb_control_msg(h, VendorOut, request, value, index,
                           reinterpret_cast<char*>(const_cast<std::uint8_t*>(data)), length,
                           VendorTimeoutMs);
}

// SET_REGISTERS and SET_FREQUENCY_VALUE carry 0x07 in the high byte of wValue: address 0x55 goes
// out as 0x0755. The two register reads pass the address bare.
int Wire(std::uint8_t i2cAddress) { return 0x0700 + i2cAddress; }

}  // namespace

std::array<std::uint8_t, 4> LittleEndian(std::uint32_t word) {
    return {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
            static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
}

// 7 MHz gives 7 * 2097152 = 14680064, or 0x00E00000, which LittleEndian sends as 00 00 E0 00.
std::uint32_t FrequencyWord(double mhz) { return LowWord32(mhz * FrequencyScale); }
// 24 fraction bits leave 8 for whole MHz, so 256 and above wrap around.
std::uint32_t CrystalWord(double mhz) { return LowWord32(mhz * 16777216.0); }

// Tests the rounded word rather than `mhz`: a value just below 2048 that rounds up to 2^32 is
// refused. NaN fails the comparisons and is refused too.
bool FrequencyWordHolds(double mhz) {
    const double word = std::nearbyint(mhz * FrequencyScale);
    return word >= 0 && word < WordRange;
}

int SendResetDevice(usb_dev_handle* h) {
    const std::uint8_t noMeaning = 0;
    return Out(h, Request::RESET_DEVICE, 0, 0x00FF, &noMeaning, 1);
}

int SendEepromWrite(usb_dev_handle* h, int address, std::uint8_t value) {
    const std::uint8_t noMeaning = 0;  // the value travels in wIndex
    return Out(h, Request::EEPROM_WRITE, address, value, &noMeaning, 1);
}

int SendEepromRead(usb_dev_handle* h, int address, std::uint8_t& value) {
    return In(h, Request::EEPROM_READ, address, 0x00FF, &value, 1);
}

int SendSetRegisters(usb_dev_handle* h, std::uint8_t i2cAddress, const RegisterImage& image) {
    return Out(h, Request::SET_REGISTERS, Wire(i2cAddress), 0, image.data(), image.size());
}

int SendSetFrequencyValue(usb_dev_handle* h, std::uint8_t i2cAddress, std::uint32_t word) {
    const auto bytes = LittleEndian(word);
    return Out(h, Request::SET_FREQUENCY_VALUE, Wire(i2cAddress), 0, bytes.data(), bytes.size());
}

int SendSetCrystal(usb_dev_handle* h, int value, std::uint32_t word) {
    const auto bytes = LittleEndian(word);
    return Out(h, Request::SET_CRYSTAL, value, 0, bytes.data(), bytes.size());
}

int SendReadCalcRegisters(usb_dev_handle* h, std::uint8_t i2cAddress, RegisterImage& answer) {
    return In(h, Request::READ_CALC_REGISTERS, i2cAddress, 0, answer.data(), answer.size());
}

int SendReadRegisters(usb_dev_handle* h, std::uint8_t i2cAddress, RegisterImage& answer) {
    return In(h, Request::READ_REGISTERS, i2cAddress, 0, answer.data(), answer.size());
}

int SendSetStartupMode(usb_dev_handle* h, std::uint16_t value, SixBytes& answer) {
    return In(h, Request::SET_STARTUP_MODE, value, 0, answer.data(), answer.size());
}

int SendSetRxTxLevel(usb_dev_handle* h, int level, SixBytes& answer) {
    return In(h, Request::SET_RXTX_LEVEL, level, 0, answer.data(), answer.size());
}

int SendReadKey(usb_dev_handle* h, std::uint8_t& keyByte) {
    return In(h, Request::READ_KEY, 0, 0, &keyByte, 1);
}

int SendFlashInfo(usb_dev_handle* h, std::array<std::uint8_t, 2>& answer) {
    return In(h, Request::FLASH_INFO, 0, 0, answer.data(), answer.size());
}

// FLASH_PAGE serves three calls, told apart by direction and wValue: IN with 0 here, OUT with
// 0x00FF to write, IN with 0x00EE to read back. The page address travels in wIndex.
int SendFlashPageRead(usb_dev_handle* h, int address, FlashPage& page) {
    return In(h, Request::FLASH_PAGE, 0, address, page.data(), page.size());
}

int SendFlashBegin(usb_dev_handle* h, FlashPage& answer) {
    return In(h, Request::FLASH_BEGIN, 0, 0, answer.data(), answer.size());
}

int SendFlashPageWrite(usb_dev_handle* h, int address, const FlashPage& page) {
    return Out(h, Request::FLASH_PAGE, 0x00FF, address, page.data(), page.size());
}

int SendFlashPageReadBack(usb_dev_handle* h, int address, FlashPage& page) {
    return In(h, Request::FLASH_PAGE, 0x00EE, address, page.data(), page.size());
}

int SendFlashEnd1(usb_dev_handle* h, int lastPageAddress, FlashPage& answer) {
    return In(h, Request::FLASH_END_1, 0xFFFF, lastPageAddress, answer.data(), answer.size());
}

int SendFlashEnd2(usb_dev_handle* h, int lastPageAddress, FlashPage& answer) {
    return In(h, Request::FLASH_END_2, 0xFFFF, lastPageAddress, answer.data(), answer.size());
}
