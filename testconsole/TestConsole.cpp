#include "testconsole/TestConsole.h"

#include <array>

#include "common/AppError.h"
#include "common/NumberText.h"
#include "devicelink/Requests.h"
#include "devicelink/DeviceDiscovery.h"
#include "si570/RegisterEngine.h"
#include "testconsole/BusReport.h"

namespace {

constexpr int DataBytes = 8;  // the E0 to E7 edits
constexpr int PauseAfterValueMs = 50;
constexpr std::uint8_t KeyBit1 = 0x02;  // Shape1
constexpr std::uint8_t KeyBit5 = 0x20;  // Shape2, the CW key
// An indicator before the first answer: neither high nor low is known.
constexpr ui::Color NotReadYet{192, 192, 192};
constexpr const char* ResultPrefix = "USB transfer return value = ";
constexpr const char* PollCaption = "continuously query cw key";

// An edit's text as a hexadecimal number of up to 32 bits, or the error
// that stops the operation.
std::uint32_t ReadHexEdit(const ui::Edit& edit) {
    std::uint64_t value = 0;
    if (!TryReadHex(edit.text(), value) || value > 0xFFFFFFFF)
        throw AppError("'$" + edit.text() + "' is not a valid integer value");
    return static_cast<std::uint32_t>(value);
}

int Transfer(const TestDevice& device, int requestType, int request, int value, int index,
             std::uint8_t* bytes, int length) {
    return usb_control_msg(device.get(), requestType, request & 0xFF, value & 0xFFFF, index & 0xFFFF,
                           reinterpret_cast<char*>(bytes), length, VendorTimeoutMs);
}

int I2CWire(std::uint32_t i2cAddress) { return 0x0700 + static_cast<int>(i2cAddress); }

}  // namespace

TestConsole::TestConsole(ui::Dispatcher& d)
    : Form1(d, "Form1", "Moravel", 734, 519),
      ListBox1(d, "ListBox1"),
      Button4(d, "Button4", "USB_control_msg      data to host"),
      Label6(d, "Label6", "SI570 i2c adr ="),
      Edit4(d, "Edit4", "55"),
      Label7(d, "Label7", "Hex"),
      Button1(d, "Button1", "TestUSB"),
      Button3(d, "Button3", "read SI570 registers"),
      Button7(d, "Button7", "read calc registers"),
      Edit1(d, "Edit1", "3"),
      Edit2(d, "Edit2", "0"),
      Edit3(d, "Edit3", "0"),
      Label10(d, "Label10", "Device Name ="),
      Edit5(d, "Edit5", DefaultProductName),
      Label11(d, "Label11", "Serial number ="),
      Edit7(d, "Edit7"),
      Label2(d, "Label2", "HEX"),
      Button8(d, "Button8", "cal on startup freq"),
      Edit6(d, "Edit6", "56.320000"),
      Label8(d, "Label8", "MHz"),
      Label1(d, "Label1", "request         value           index"),
      Button2(d, "Button2", "USB_control_msg      data to USB device"),
      Button5(d, "Button5", "set freq by registers"),
      Button6(d, "Button6", "set freq by value"),
      SpeedButton1(d, "SpeedButton1", PollCaption),
      CheckBox1(d, "CheckBox1", "RXTX level"),
      E0(d, "E0", "E0"),
      E1(d, "E1", "E1"),
      E2(d, "E2", "E2"),
      E3(d, "E3", "E3"),
      E4(d, "E4", "E4"),
      E5(d, "E5", "E5"),
      E6(d, "E6", "E6"),
      E7(d, "E7", "E7"),
      Shape1(d, "Shape1", NotReadYet),
      Shape2(d, "Shape2", NotReadYet),
      LabelShape1(d, "LabelShape1", "0x02"),
      LabelShape2(d, "LabelShape2", "CW key"),
      SpeedButton2(d, "SpeedButton2", "startup f=factory f"),
      Label5(d, "Label5", "HEX"),
      Label9(d, "Label9", "key status"),
      ELen(d, "ELen", "Len"),
      Label4(d, "Label4", "Data to be sent                                  Length = "),
      Label3(d, "Label3", "Label3"),
      StatusBar1(d, "StatusBar1"),
      Timer1(d, "Timer1", 10, false),
      dispatcher_(d) {
    Shape1.setCaption("Key input 0x02: not read yet");
    Shape2.setCaption("Key input 0x20 (CW key): not read yet");
    Edit7.setHint("The synthesizer's serial number, or its bus/device as TestUSB shows it; "
                  "empty: the first synthesizer found");
    BindEvents();
}

void TestConsole::BindEvents() {
    Form1.onClose.add([this] { FormClose(); });
    Button1.onClick.add([this] { Button1Click(); });
    Button2.onClick.add([this] { Button2Click(); });
    Button3.onClick.add([this] { Button3Click(); });
    Button4.onClick.add([this] { Button4Click(); });
    Button5.onClick.add([this] { Button5Click(); });
    Button6.onClick.add([this] { Button6Click(); });
    Button7.onClick.add([this] { Button7Click(); });
    Button8.onClick.add([this] { Button8Click(); });
    SpeedButton1.onClick.add([this] { SpeedButton1Click(); });
    SpeedButton2.onClick.add([this] { SpeedButton2Click(); });
    CheckBox1.onClick.add([this] { CheckBox1Click(); });
    Edit5.onChange.add([this] { Edit5Change(); });
    Edit7.onChange.add([this] { Edit7Change(); });
    Timer1.onTimer.add([this] { Timer1Timer(); });
}

// --- handlers ----------------------------------------------------------------

// The window's client size (734 × 519) is the model's own; the view places
// the controls at their design positions.
void TestConsole::FormCreate() {
    Label3.setCaption(ResultPrefix);
    E0.setText("02");
    for (ui::Edit* data : {&E1, &E2, &E3, &E4, &E5, &E6, &E7}) data->setText("00");
    ELen.setText("01");
    ProductName = Edit5.text();
    SerialNumber = Edit7.text();
}

// A poll still running when the window goes leaves no handle open.
void TestConsole::FormClose() {
    if (SpeedButton1.down()) SpeedButton1.click();
}

void TestConsole::Button1Click() {
    ListBox1.clear();
    RunBusReport();
}

void TestConsole::Button2Click() { TransferToDevice(); }
void TestConsole::Button3Click() { ReadRegisters(Request::READ_REGISTERS); }
void TestConsole::Button4Click() { TransferToHost(); }
void TestConsole::Button5Click() { SetFreqByRegisters(); }
void TestConsole::Button6Click() { SetFreqByValue(); }
void TestConsole::Button7Click() { ReadRegisters(Request::READ_CALC_REGISTERS); }
void TestConsole::Button8Click() { CalibrateCrystal(); }

void TestConsole::SpeedButton1Click() {
    if (SpeedButton1.down())
        StartKeyPoll();
    else
        StopKeyPoll();
}

void TestConsole::SpeedButton2Click() { ToggleStartupMode(); }
void TestConsole::CheckBox1Click() { SetRxTxLevel(); }
void TestConsole::Edit5Change() { SetDeviceName(); }
void TestConsole::Edit7Change() { SetSerialNumber(); }
void TestConsole::Timer1Timer() { QueryKeyInputs(); }

// --- device access and the shared rules -----------------------------------------

TestDevice TestConsole::OpenTestDevice() {
    usb_init();
    usb_dev_handle* handle = nullptr;
    if (FindAndOpenDevice(handle, DeviceVendorId, ManufacturerName, DeviceProductId,
                          ProductName.c_str(), SerialNumber) != 0)
        throw AppError(DeviceMissingMessage());
    return TestDevice(handle);
}

// A chosen synthesizer that is missing is named with what is attached, so
// that the operator can pick another.
std::string TestConsole::DeviceMissingMessage() const {
    return ::DeviceMissingMessage(ProductName, SerialNumber);
}

void TestConsole::SetDeviceName() { ProductName = Edit5.text(); }
void TestConsole::SetSerialNumber() { SerialNumber = Edit7.text(); }

void TestConsole::RunBusReport() {
    ReportBuses([this](const std::string& line) { ListBox1.add(line); });
}

void TestConsole::ShowTransferResult(const std::uint8_t* buffer, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | buffer[i];
    Label3.setCaption(ResultPrefix + HexText(value, 2) + " Hex");
}

// --- raw transfers ---------------------------------------------------------------

void TestConsole::TransferToHost() {
    const std::uint32_t request = ReadHexEdit(Edit1);
    const std::uint32_t value = ReadHexEdit(Edit2);
    const std::uint32_t index = ReadHexEdit(Edit3);
    std::array<std::uint8_t, 6> answer{};
    {
        const TestDevice device = OpenTestDevice();
        Transfer(device, VendorIn, request, value, index, answer.data(), answer.size());
    }
    ShowTransferResult(answer.data(), 3);
}

void TestConsole::TransferToDevice() {
    std::array<std::uint8_t, DataBytes> data{};
    const ui::Edit* const edits[DataBytes] = {&E0, &E1, &E2, &E3, &E4, &E5, &E6, &E7};
    for (int i = 0; i < DataBytes; ++i) data[i] = static_cast<std::uint8_t>(ReadHexEdit(*edits[i]));
    const std::uint32_t length = ReadHexEdit(ELen);
    const std::uint32_t request = ReadHexEdit(Edit1);
    const std::uint32_t value = ReadHexEdit(Edit2);
    const std::uint32_t index = ReadHexEdit(Edit3);
    // Only the eight data edits exist to send.
    if (length > DataBytes)
        throw AppError("Length " + ELen.text() + " is more than the 8 data bytes that can be sent");
    {
        const TestDevice device = OpenTestDevice();
        Transfer(device, VendorOut, request, value, index, data.data(), static_cast<int>(length));
    }
    ShowTransferResult(data.data(), 2);
}

// --- SI570 register tools ----------------------------------------------------------

void TestConsole::ListRegisters(const std::uint8_t* image) {
    for (int i = 0; i < 6; ++i)
        ListBox1.add("Register " + std::to_string(7 + i) + " = " + HexText(image[i], 2) + " Hex");
    ListBox1.add("----------------------------");
}

void TestConsole::ReadRegisters(int request) {
    const std::uint32_t address = ReadHexEdit(Edit4);
    RegisterImage answer{};
    {
        const TestDevice device = OpenTestDevice();
        Transfer(device, VendorIn, request, address, 0, answer.data(), answer.size());
    }
    ShowTransferResult(answer.data(), 3);
    ListBox1.clear();
    ListRegisters(answer.data());
    const DecodedRegisters d = UnpackRegisters(answer);
    ListBox1.add("RFREQ   = " + FormatNumber(d.rfreq));
    ListBox1.add("N1      = " + std::to_string(d.n1Code));
    ListBox1.add("nN1     = " + std::to_string(d.n1));
    ListBox1.add("HS_DIV  = " + std::to_string(d.hsDivCode));
    ListBox1.add("nHS_DIV = " + std::to_string(d.hsDiv));
    ListBox1.add("frequency = " + FormatNumber(d.frequencyMHz) + " MHz");
}

void TestConsole::SetFreqByRegisters() {
    const double mhz = ReadNumber(Edit6.text());
    const auto dividers = FindDividers(mhz, NominalCrystal, N1Estimate::ExactFrequency);
    ListBox1.clear();
    if (!dividers) {
        ListBox1.add("frequency not supported within spec");
        return;
    }
    RegisterImage image = PackRegisters(dividers->hsDivCode, dividers->n1Code, dividers->rfreq);
    ListRegisters(image.data());
    ListBox1.add("RFREQ   = " + FormatNumber(dividers->rfreq));
    ListBox1.add("N1      = " + std::to_string(dividers->n1Code));
    ListBox1.add("HS_DIV  = " + std::to_string(dividers->hsDivCode));
    const std::uint32_t address = ReadHexEdit(Edit4);
    {
        const TestDevice device = OpenTestDevice();
        Transfer(device, VendorOut, Request::SET_REGISTERS, I2CWire(address), 0, image.data(),
                 image.size());
    }
    ShowTransferResult(image.data(), 2);
}

void TestConsole::SetFreqByValue() {
    const double mhz = ReadNumber(Edit6.text());
    ListBox1.clear();
    // Beyond the word the device would take another frequency than the one typed.
    if (!(mhz > 0 && FrequencyWordHolds(mhz))) {
        ListBox1.add("frequency not sent: it must lie above 0 and below " +
                     FormatNumber(FrequencyWordLimitMHz) + " MHz");
        return;
    }
    std::array<std::uint8_t, 4> word = LittleEndian(FrequencyWord(mhz));
    const std::uint32_t address = ReadHexEdit(Edit4);
    {
        const TestDevice device = OpenTestDevice();
        Transfer(device, VendorOut, Request::SET_FREQUENCY_VALUE, I2CWire(address), 0, word.data(),
                 word.size());
    }
    ShowTransferResult(word.data(), 2);
    dispatcher_.platform().sleepMs(PauseAfterValueMs);
}

void TestConsole::CalibrateCrystal() {
    const std::uint32_t address = ReadHexEdit(Edit4);
    RegisterImage buffer{};
    const TestDevice device = OpenTestDevice();
    const int read = Transfer(device, VendorIn, Request::READ_REGISTERS, address, 0, buffer.data(),
                              buffer.size());
    ShowTransferResult(buffer.data(), 3);
    ListBox1.clear();
    const double found = UnpackRegisters(buffer).frequencyMHz;
    ListBox1.add("frequency read = " + FormatNumber(found) + " MHz");
    ListBox1.add("actual frequency = " + Edit6.text() + " MHz");
    const double actual = ReadNumber(Edit6.text());
    if (found == 0 || actual == 0) throw AppError(DivisionByZeroMessage);
    const double crystal = (1 / (found / actual)) * NominalCrystal;
    ListBox1.add("calculated crystal frequency = " + FormatNumber(crystal) + " MHz");
    // No SI570 has such a crystal: the typed or the read frequency is wrong.
    if (!InCrystalRange(crystal)) {
        ListBox1.add("crystal frequency not sent: it must lie between " +
                     FormatNumber(CrystalLowMHz) + " and " + FormatNumber(CrystalHighMHz) +
                     " MHz");
        return;
    }
    const std::array<std::uint8_t, 4> word = LittleEndian(CrystalWord(crystal));
    std::copy(word.begin(), word.end(), buffer.begin());
    // wValue carries what the read returned.
    Transfer(device, VendorOut, Request::SET_CRYSTAL, read, 0, buffer.data(), word.size());
    ShowTransferResult(buffer.data(), 3);
}

void TestConsole::ToggleStartupMode() {
    std::uint32_t value = FactoryStartupMode;
    if (SpeedButton2.down()) {
        SpeedButton2.setCaption("startup f = last f");
        value = ReadHexEdit(Edit4);
    } else {
        SpeedButton2.setCaption("startup f=factory f");
    }
    std::array<std::uint8_t, 6> answer{};
    {
        const TestDevice device = OpenTestDevice();
        Transfer(device, VendorIn, Request::SET_STARTUP_MODE, value, 0, answer.data(), answer.size());
    }
    ShowTransferResult(answer.data(), 3);
}

// --- key and line monitor ------------------------------------------------------------

void TestConsole::ShowKeyBits(std::uint8_t keyByte) {
    const bool bit1 = keyByte & KeyBit1;
    const bool bit5 = keyByte & KeyBit5;
    Shape1.setBrush(bit1 ? ui::Lime : ui::Red);
    Shape1.setCaption(std::string("Key input 0x02: ") + (bit1 ? "high" : "low"));
    Shape2.setBrush(bit5 ? ui::Lime : ui::Red);
    Shape2.setCaption(std::string("Key input 0x20 (CW key): ") + (bit5 ? "high" : "low"));
}

void TestConsole::StartKeyPoll() {
    KeyPollHandle = OpenTestDevice();
    SpeedButton1.setCaption("stop querying");
    Timer1.setEnabled(true);
}

void TestConsole::QueryKeyInputs() {
    std::uint8_t key = 0;
    SendReadKey(KeyPollHandle.get(), key);
    ShowTransferResult(&key, 1);
    ShowKeyBits(key);
    StatusBar1.setText(std::to_string(key));
    Form1.repaint();
}

void TestConsole::StopKeyPoll() {
    SpeedButton1.setCaption(PollCaption);
    Timer1.setEnabled(false);
    KeyPollHandle.reset();
}

void TestConsole::SetRxTxLevel() {
    const int level = CheckBox1.checked() ? 1 : 0;
    std::array<std::uint8_t, 6> answer{};
    {
        const TestDevice device = OpenTestDevice();
        Transfer(device, VendorIn, Request::SET_RXTX_LEVEL, level, 0, answer.data(), answer.size());
    }
    ShowKeyBits(answer[0]);
    ShowTransferResult(answer.data(), 3);
}
