#pragma once
// Moravel's one window: the bus report, hand-made control requests, the
// SI570 register tools and the key and line monitor.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <usb.h>

#include "ui/Controls.h"

// A device handle that closes itself.
struct CloseUsbHandle {
    void operator()(usb_dev_handle* handle) const { usb_close(handle); }
};
using TestDevice = std::unique_ptr<usb_dev_handle, CloseUsbHandle>;

enum class TransferDirection { FromDevice, ToDevice };

class TestConsole {
public:
    explicit TestConsole(ui::Dispatcher& dispatcher);

    // Handlers.
    void OnCreate();
    void OnClose();
    void OnBusReportClicked();
    void OnClearReportClicked();
    void OnTransferToDeviceClicked();
    void OnReadRegistersClicked();
    void OnTransferToHostClicked();
    void OnSetByRegistersClicked();
    void OnSetByValueClicked();
    void OnReadCalcRegistersClicked();
    void OnCalibrateClicked();
    void OnKeyPollClicked();
    void OnStartupModeClicked();
    void OnRxTxClicked();
    void OnDeviceNameChanged();
    void OnSerialNumberChanged();
    void OnKeyPollTimer();
    void OnExitClicked();
    void OnManualClicked();

    // Operations.
    TestDevice OpenTestDevice();
    void SetDeviceName();
    void SetSerialNumber();
    // Appends the bus report and offers the synthesizers it found, by serial
    // number, in the serial-number box.
    void RunBusReport();
    // Appends what a transfer moved, as bytes in hex with their count, and
    // what the call returned.
    void ListTransfer(TransferDirection direction, const std::uint8_t* bytes, int length,
                      int returned);
    void TransferToHost();
    void TransferToDevice();
    void ReadRegisters(int request);
    void SetFreqByRegisters();
    // Sends nothing for a frequency not above 0 or beyond the frequency word.
    void SetFreqByValue();
    // Sends no crystal frequency that no SI570 has (outside 110 to 120 MHz).
    void CalibrateCrystal();
    void ToggleStartupMode();
    void StartKeyPoll();
    void QueryKeyInputs();
    void StopKeyPoll();
    void SetRxTxLevel();

    ui::Window window;
    ui::ListBox report;
    ui::Button transferToHostButton;
    ui::Label i2cAddressLabel;
    ui::Edit i2cAddressField;
    ui::Label i2cAddressHexLabel;
    ui::Button busReportButton;
    ui::Button clearReportButton;
    ui::Button readRegistersButton;
    ui::Button readCalcRegistersButton;
    ui::Edit requestField;
    ui::Edit valueField;
    ui::Edit indexField;
    ui::Label deviceNameLabel;
    ui::Edit deviceNameField;
    ui::Label serialNumberLabel;
    // The synthesizers the bus report found; another may be typed.
    ui::ComboBox serialNumberBox;
    ui::Label requestHexLabel;
    ui::Button calibrateButton;
    ui::Edit frequencyField;
    ui::Label frequencyUnitLabel;
    ui::Label requestHeadingLabel;
    ui::Button transferToDeviceButton;
    ui::Button setByRegistersButton;
    ui::Button setByValueButton;
    ui::SpeedButton keyPollButton;
    ui::CheckBox rxTxCheckBox;
    // The bytes a transfer to the device sends, in order.
    std::array<ui::Edit, 8> dataFields;
    ui::Shape keyBit1Indicator;
    ui::Shape keyBit5Indicator;
    // The indicators' captions: the key bit each shows.
    ui::Label keyBit1Label;
    ui::Label keyBit5Label;
    ui::SpeedButton startupModeButton;
    ui::Label dataHexLabel;
    ui::Label keyStatusLabel;
    ui::Edit lengthField;
    ui::Label dataLabel;
    ui::Label lengthLabel;
    ui::Label resultLabel;
    ui::StatusBar statusBar;
    ui::Timer keyPollTimer;
    ui::MenuItem fileMenu;
    ui::MenuItem exitItem;
    ui::MenuItem helpMenu;
    ui::MenuItem manualItem;

    std::string productName;
    // Which synthesizer the console drives, as the device link takes a
    // choice: empty, the first found.
    std::string serialNumber;
    TestDevice keyPollHandle;

private:
    void BindEvents();
    void ShowKeyBits(std::uint8_t keyByte);
    void ListRegisters(const std::uint8_t* image);
    void OfferSynthesizersFound();
    std::string DeviceMissingMessage() const;

    ui::Dispatcher& dispatcher_;
};
