#pragma once
// Moravel's one window: the bus report, hand-made control requests, the
// SI570 register tools and the key and line monitor.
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

class TestConsole {
public:
    explicit TestConsole(ui::Dispatcher& dispatcher);

    // Handlers.
    void FormCreate();
    void FormClose();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button7Click();
    void Button8Click();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void CheckBox1Click();
    void Edit5Change();
    void Edit7Change();
    void Timer1Timer();

    // Operations.
    TestDevice OpenTestDevice();
    void SetDeviceName();
    void SetSerialNumber();
    void RunBusReport();
    void ShowTransferResult(const std::uint8_t* buffer, int count);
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

    ui::Window Form1;
    ui::ListBox ListBox1;
    ui::Button Button4;
    ui::Label Label6;
    ui::Edit Edit4;
    ui::Label Label7;
    ui::Button Button1;
    ui::Button Button3;
    ui::Button Button7;
    ui::Edit Edit1;
    ui::Edit Edit2;
    ui::Edit Edit3;
    ui::Label Label10;
    ui::Edit Edit5;
    ui::Label Label11;
    ui::Edit Edit7;
    ui::Label Label2;
    ui::Button Button8;
    ui::Edit Edit6;
    ui::Label Label8;
    ui::Label Label1;
    ui::Button Button2;
    ui::Button Button5;
    ui::Button Button6;
    ui::SpeedButton SpeedButton1;
    ui::CheckBox CheckBox1;
    ui::Edit E0;
    ui::Edit E1;
    ui::Edit E2;
    ui::Edit E3;
    ui::Edit E4;
    ui::Edit E5;
    ui::Edit E6;
    ui::Edit E7;
    ui::Shape Shape1;
    ui::Shape Shape2;
    // The indicators' captions: the key bit each shows.
    ui::Label LabelShape1;
    ui::Label LabelShape2;
    ui::SpeedButton SpeedButton2;
    ui::Label Label5;
    ui::Label Label9;
    ui::Edit ELen;
    ui::Label Label4;
    ui::Label Label3;
    ui::StatusBar StatusBar1;
    ui::Timer Timer1;

    std::string ProductName;
    // Which synthesizer the console drives, as the device link takes a
    // choice: empty, the first found.
    std::string SerialNumber;
    TestDevice KeyPollHandle;

private:
    void BindEvents();
    void ShowKeyBits(std::uint8_t keyByte);
    void ListRegisters(const std::uint8_t* image);
    std::string DeviceMissingMessage() const;

    ui::Dispatcher& dispatcher_;
};
