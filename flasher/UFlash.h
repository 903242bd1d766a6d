#pragma once
// The self-flasher: identifies the device's firmware, compares its fixed
// part with a file, dumps and verifies the flash, and writes new firmware
// through the firmware's self-flashing requests.
#include <cstdint>
#include <string>
#include <vector>

#include "devicelink/Requests.h"
#include "devicelink/SharedState.h"
#include "ui/Controls.h"

class SelfFlasher {
public:
    SelfFlasher(ui::Dispatcher& dispatcher, SharedState& state);

    // Handlers.
    void Button10Click();
    void Button1Click();
    void Button9Click();
    void Button2Click();

    // Operations.
    bool IdentifyFirmware();
    bool LoadFlashImage();
    void ReadFlashBlocks(int blockCount);
    void CompareWithImage(int count);
    void CheckVersion();
    void DumpFlash();
    void VerifyFirmware();
    void FlashFirmware();
    void ProgramFlash(int start);

    ui::Window FormFlash;
    ui::ListBox ListBox1;
    ui::Button Button1;
    ui::Button Button10;
    ui::Button Button9;
    ui::Button Button2;
    ui::StatusBar StatusBar1;

    std::uint16_t FlashStart = 0;
    std::vector<std::uint8_t> FlashImage;
    std::vector<std::uint8_t> FlashReadBack;

private:
    void BindEvents();
    void ListImage();
    void ListBlock(int address);

    ui::Dispatcher& dispatcher_;
    SharedState& state_;
    std::string imageName_;  // the file of FlashImage, as the dialog gave it
    // One block on its way to or from the device; kept between blocks, so
    // a block the device does not deliver shows what the buffer held.
    FlashPage block_{};
};
