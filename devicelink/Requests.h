#pragma once
#include <array>
#include <cstdint>
#include <usb.h>

#include "si570/RegisterEngine.h"

// The wire protocol with the synthesizer's firmware: one control transfer
// per request, every field as the firmware expects it.
namespace Request {
constexpr int GET_DESCRIPTOR = 0x06;
constexpr int RESET_DEVICE = 0x0F;
constexpr int EEPROM_WRITE = 0x10;
constexpr int EEPROM_READ = 0x11;
constexpr int SET_REGISTERS = 0x30;
constexpr int SET_FREQUENCY_VALUE = 0x32;
constexpr int SET_CRYSTAL = 0x33;
constexpr int READ_CALC_REGISTERS = 0x3E;
constexpr int READ_REGISTERS = 0x3F;
constexpr int SET_STARTUP_MODE = 0x41;
constexpr int SET_RXTX_LEVEL = 0x50;
constexpr int READ_KEY = 0x51;
constexpr int FLASH_INFO = 0xEF;
constexpr int FLASH_PAGE = 0xEE;
constexpr int FLASH_BEGIN = 0xFE;
constexpr int FLASH_END_1 = 0xEC;
constexpr int FLASH_END_2 = 0xED;
}  // namespace Request

constexpr int VendorIn = 0xC0;
constexpr int VendorOut = 0x40;
constexpr int StandardIn = 0x80;
constexpr int VendorTimeoutMs = 5000;
constexpr int DescriptorTimeoutMs = 1000;

constexpr int EepromSize = 512;
constexpr int FlashPageSize = 64;
constexpr std::uint16_t FactoryStartupMode = 0x00FF;  // wValue of SET_STARTUP_MODE
constexpr int KeyBit = 0x20;      // the CW key input
constexpr int SecondInputBit = 0x02;

using FlashPage = std::array<std::uint8_t, FlashPageSize>;
using SixBytes = std::array<std::uint8_t, 6>;

// Fixed-point words of the frequency and crystal requests: the value times
// 2^21 (frequency) or 2^24 (crystal), rounded half to even, low 32 bits.
std::uint32_t FrequencyWord(double mhz);
std::uint32_t CrystalWord(double mhz);
// The frequency word carries `mhz` whole, from 0 up to just below
// FrequencyWordLimitMHz; beyond, its low 32 bits are another frequency.
constexpr double FrequencyWordLimitMHz = 2048;
bool FrequencyWordHolds(double mhz);
// A word as the device takes it: least significant byte first.
std::array<std::uint8_t, 4> LittleEndian(std::uint32_t word);

// One function per request; each returns what usb_control_msg returned.
// Answer buffers are filled only as far as the device delivered them.
int SendResetDevice(usb_dev_handle* h);
int SendEepromWrite(usb_dev_handle* h, int address, std::uint8_t value);
int SendEepromRead(usb_dev_handle* h, int address, std::uint8_t& value);
int SendSetRegisters(usb_dev_handle* h, std::uint8_t i2cAddress, const RegisterImage& image);
int SendSetFrequencyValue(usb_dev_handle* h, std::uint8_t i2cAddress, std::uint32_t word);
int SendSetCrystal(usb_dev_handle* h, int value, std::uint32_t word);
int SendReadCalcRegisters(usb_dev_handle* h, std::uint8_t i2cAddress, RegisterImage& answer);
int SendReadRegisters(usb_dev_handle* h, std::uint8_t i2cAddress, RegisterImage& answer);
int SendSetStartupMode(usb_dev_handle* h, std::uint16_t value, SixBytes& answer);
int SendSetRxTxLevel(usb_dev_handle* h, int level, SixBytes& answer);
int SendReadKey(usb_dev_handle* h, std::uint8_t& keyByte);
int SendFlashInfo(usb_dev_handle* h, std::array<std::uint8_t, 2>& answer);
int SendFlashPageRead(usb_dev_handle* h, int address, FlashPage& page);
int SendFlashBegin(usb_dev_handle* h, FlashPage& answer);
int SendFlashPageWrite(usb_dev_handle* h, int address, const FlashPage& page);
int SendFlashPageReadBack(usb_dev_handle* h, int address, FlashPage& page);
int SendFlashEnd1(usb_dev_handle* h, int lastPageAddress, FlashPage& answer);
int SendFlashEnd2(usb_dev_handle* h, int lastPageAddress, FlashPage& answer);
