#include "testconsole/TestConsole.h"

#include <array>

#include "common/AppError.h"
#include "common/NumberText.h"
#include "devicelink/Requests.h"
#include "devicelink/DeviceDiscovery.h"
#include "si570/RegisterEngine.h"
#include "testconsole/BusReport.h"

namespace {

constexpr int DataBytes = 8;  // the data fields
constexpr int PauseAfterValueMs = 50;
constexpr std::uint8_t KeyBit1 = 0x02;  // keyBit1Indicator
constexpr std::uint8_t KeyBit5 = 0x20;  // keyBit5Indicator, the CW key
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
    return usb_control_msg(device.get(), requestType, request & 0xFF, value & 0xFFFF,
                           index & 0xFFFF, reinterpret_cast<char*>(bytes), length, VendorTimeoutMs);
}

int I2CWire(std::uint32_t i2cAddress) { return 0x0700 + static_cast<int>(i2cAddress); }

}  // namespace

TestConsole::TestConsole(ui::Dispatcher& d)
    : window(d, "window", "Moravel", 734, 519),
      report(d, "report"),
      transferToHostButton(d, "transferToHostButton", "USB_control_msg      data to host"),
      i2cAddressLabel(d, "i2cAddressLabel", "SI570 i2c adr ="),
      i2cAddressField(d, "i2cAddressField", "55"),
      i2cAddressHexLabel(d, "i2cAddressHexLabel", "Hex"),
      busReportButton(d, "busReportButton", "TestUSB"),
      readRegistersButton(d, "readRegistersButton", "read SI570 registers"),
      readCalcRegistersButton(d, "readCalcRegistersButton", "read calc registers"),
      requestField(d, "requestField", "3"),
      valueField(d, "valueField", "0"),
      indexField(d, "indexField", "0"),
      deviceNameLabel(d, "deviceNameLabel", "Device Name ="),
      deviceNameField(d, "deviceNameField", DefaultProductName),
      serialNumberLabel(d, "serialNumberLabel", "Serial number ="),
      serialNumberField(d, "serialNumberField"),
      requestHexLabel(d, "requestHexLabel", "HEX"),
      calibrateButton(d, "calibrateButton", "cal on startup freq"),
      frequencyField(d, "frequencyField", "56.320000"),
      frequencyUnitLabel(d, "frequencyUnitLabel", "MHz"),
      requestHeadingLabel(d, "requestHeadingLabel", "request         value           index"),
      transferToDeviceButton(d, "transferToDeviceButton",
                             "USB_control_msg      data to USB device"),
      setByRegistersButton(d, "setByRegistersButton", "set freq by registers"),
      setByValueButton(d, "setByValueButton", "set freq by value"),
      keyPollButton(d, "keyPollButton", PollCaption),
      rxTxCheckBox(d, "rxTxCheckBox", "RXTX level"),
      dataFields{{{d, "dataField0", "E0"}, {d, "dataField1", "E1"}, {d, "dataField2", "E2"},
                  {d, "dataField3", "E3"}, {d, "dataField4", "E4"}, {d, "dataField5", "E5"},
                  {d, "dataField6", "E6"}, {d, "dataField7", "E7"}}},
      keyBit1Indicator(d, "keyBit1Indicator", NotReadYet),
      keyBit5Indicator(d, "keyBit5Indicator", NotReadYet),
      keyBit1Label(d, "keyBit1Label", "0x02"),
      keyBit5Label(d, "keyBit5Label", "CW key"),
      startupModeButton(d, "startupModeButton", "startup f=factory f"),
      dataHexLabel(d, "dataHexLabel", "HEX"),
      keyStatusLabel(d, "keyStatusLabel", "key status"),
      lengthField(d, "lengthField", "Len"),
      dataLabel(d, "dataLabel", "Data to be sent                                  Length = "),
      resultLabel(d, "resultLabel", "Label3"),
      statusBar(d, "statusBar"),
      keyPollTimer(d, "keyPollTimer", 10, false),
      fileMenu(d, "fileMenu", "&File"),
      exitItem(d, "exitItem", "&Quit"),
      helpMenu(d, "helpMenu", "&Help"),
      manualItem(d, "manualItem", "&Manual"),
      dispatcher_(d) {
    keyBit1Indicator.setCaption("Key input 0x02: not read yet");
    keyBit5Indicator.setCaption("Key input 0x20 (CW key): not read yet");
    serialNumberField.setHint(
        "The synthesizer's serial number, or its bus/device as TestUSB shows it; "
        "empty: the first synthesizer found");
    BindEvents();
}

void TestConsole::BindEvents() {
    window.onClose.add([this] { OnClose(); });
    exitItem.onClick.add([this] { OnExitClicked(); });
    manualItem.onClick.add([this] { OnManualClicked(); });
    busReportButton.onClick.add([this] { OnBusReportClicked(); });
    transferToDeviceButton.onClick.add([this] { OnTransferToDeviceClicked(); });
    readRegistersButton.onClick.add([this] { OnReadRegistersClicked(); });
    transferToHostButton.onClick.add([this] { OnTransferToHostClicked(); });
    setByRegistersButton.onClick.add([this] { OnSetByRegistersClicked(); });
    setByValueButton.onClick.add([this] { OnSetByValueClicked(); });
    readCalcRegistersButton.onClick.add([this] { OnReadCalcRegistersClicked(); });
    calibrateButton.onClick.add([this] { OnCalibrateClicked(); });
    keyPollButton.onClick.add([this] { OnKeyPollClicked(); });
    startupModeButton.onClick.add([this] { OnStartupModeClicked(); });
    rxTxCheckBox.onClick.add([this] { OnRxTxClicked(); });
    deviceNameField.onChange.add([this] { OnDeviceNameChanged(); });
    serialNumberField.onChange.add([this] { OnSerialNumberChanged(); });
    keyPollTimer.onTimer.add([this] { OnKeyPollTimer(); });
}

// --- handlers ----------------------------------------------------------------

// The window's client size (734 × 519) is the model's own; the view places
// the controls at their design positions.
void TestConsole::OnCreate() {
    resultLabel.setCaption(ResultPrefix);
    dataFields[0].setText("02");
    for (std::size_t i = 1; i < dataFields.size(); ++i) dataFields[i].setText("00");
    lengthField.setText("01");
    productName = deviceNameField.text();
    serialNumber = serialNumberField.text();
}

// A poll still running when the window goes leaves no handle open.
void TestConsole::OnClose() {
    if (keyPollButton.down()) keyPollButton.click();
}

void TestConsole::OnExitClicked() { window.close(); }

void TestConsole::OnManualClicked() {
    ui::ShowManual(dispatcher_.platform(), dispatcher_.programName());
}

void TestConsole::OnBusReportClicked() {
    report.clear();
    RunBusReport();
}

void TestConsole::OnTransferToDeviceClicked() { TransferToDevice(); }
void TestConsole::OnReadRegistersClicked() { ReadRegisters(Request::READ_REGISTERS); }
void TestConsole::OnTransferToHostClicked() { TransferToHost(); }
void TestConsole::OnSetByRegistersClicked() { SetFreqByRegisters(); }
void TestConsole::OnSetByValueClicked() { SetFreqByValue(); }
void TestConsole::OnReadCalcRegistersClicked() { ReadRegisters(Request::READ_CALC_REGISTERS); }
void TestConsole::OnCalibrateClicked() { CalibrateCrystal(); }

void TestConsole::OnKeyPollClicked() {
    if (keyPollButton.down())
        StartKeyPoll();
    else
        StopKeyPoll();
}

void TestConsole::OnStartupModeClicked() { ToggleStartupMode(); }
void TestConsole::OnRxTxClicked() { SetRxTxLevel(); }
void TestConsole::OnDeviceNameChanged() { SetDeviceName(); }
void TestConsole::OnSerialNumberChanged() { SetSerialNumber(); }
void TestConsole::OnKeyPollTimer() { QueryKeyInputs(); }

// --- device access and the shared rules -----------------------------------------

TestDevice TestConsole::OpenTestDevice() {
    usb_init();
    usb_dev_handle* handle = nullptr;
    if (FindAndOpenDevice(handle, DeviceVendorId, ManufacturerName, DeviceProductId,
                          productName.c_str(), serialNumber) != 0)
        throw AppError(DeviceMissingMessage());
    return TestDevice(handle);
}

// A chosen synthesizer that is missing is named with what is attached, so
// that the operator can pick another.
std::string TestConsole::DeviceMissingMessage() const {
    return ::DeviceMissingMessage(productName, serialNumber);
}

void TestConsole::SetDeviceName() { productName = deviceNameField.text(); }
void TestConsole::SetSerialNumber() { serialNumber = serialNumberField.text(); }

void TestConsole::RunBusReport() {
    ReportBuses([this](const std::string& line) { report.add(line); });
}

void TestConsole::ShowTransferResult(const std::uint8_t* buffer, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | buffer[i];
    resultLabel.setCaption(ResultPrefix + HexText(value, 2) + " Hex");
}

// --- raw transfers ---------------------------------------------------------------

void TestConsole::TransferToHost() {
    const std::uint32_t request = ReadHexEdit(requestField);
    const std::uint32_t value = ReadHexEdit(valueField);
    const std::uint32_t index = ReadHexEdit(indexField);
    std::array<std::uint8_t, 6> answer{};
    {
        const TestDevice device = OpenTestDevice();
        Transfer(device, VendorIn, request, value, index, answer.data(), answer.size());
    }
    ShowTransferResult(answer.data(), 3);
}

void TestConsole::TransferToDevice() {
    std::array<std::uint8_t, DataBytes> data{};
    for (int i = 0; i < DataBytes; ++i)
        data[i] = static_cast<std::uint8_t>(ReadHexEdit(dataFields[i]));
    const std::uint32_t length = ReadHexEdit(lengthField);
    const std::uint32_t request = ReadHexEdit(requestField);
    const std::uint32_t value = ReadHexEdit(valueField);
    const std::uint32_t index = ReadHexEdit(indexField);
    // Only the eight data edits exist to send.
    if (length > DataBytes)
        throw AppError("Length " + lengthField.text() +
                       " is more than the 8 data bytes that can be sent");
    {
        const TestDevice device = OpenTestDevice();
        Transfer(device, VendorOut, request, value, index, data.data(), static_cast<int>(length));
    }
    ShowTransferResult(data.data(), 2);
}

// --- SI570 register tools ----------------------------------------------------------

void TestConsole::ListRegisters(const std::uint8_t* image) {
    for (int i = 0; i < 6; ++i)
        report.add("Register " + std::to_string(7 + i) + " = " + HexText(image[i], 2) + " Hex");
    report.add("----------------------------");
}

void TestConsole::ReadRegisters(int request) {
    const std::uint32_t address = ReadHexEdit(i2cAddressField);
    RegisterImage answer{};
    {
        const TestDevice device = OpenTestDevice();
        Transfer(device, VendorIn, request, address, 0, answer.data(), answer.size());
    }
    ShowTransferResult(answer.data(), 3);
    report.clear();
    ListRegisters(answer.data());
    const DecodedRegisters d = UnpackRegisters(answer);
    report.add("RFREQ   = " + FormatNumber(d.rfreq));
    report.add("N1      = " + std::to_string(d.n1Code));
    report.add("nN1     = " + std::to_string(d.n1));
    report.add("HS_DIV  = " + std::to_string(d.hsDivCode));
    report.add("nHS_DIV = " + std::to_string(d.hsDiv));
    report.add("frequency = " + FormatNumber(d.frequencyMHz) + " MHz");
}

void TestConsole::SetFreqByRegisters() {
    const double mhz = ReadNumber(frequencyField.text());
    const auto dividers = FindDividers(mhz, NominalCrystal, N1Estimate::ExactFrequency);
    report.clear();
    if (!dividers) {
        report.add("frequency not supported within spec");
        return;
    }
    RegisterImage image = PackRegisters(dividers->hsDivCode, dividers->n1Code, dividers->rfreq);
    ListRegisters(image.data());
    report.add("RFREQ   = " + FormatNumber(dividers->rfreq));
    report.add("N1      = " + std::to_string(dividers->n1Code));
    report.add("HS_DIV  = " + std::to_string(dividers->hsDivCode));
    const std::uint32_t address = ReadHexEdit(i2cAddressField);
    {
        const TestDevice device = OpenTestDevice();
        Transfer(device, VendorOut, Request::SET_REGISTERS, I2CWire(address), 0, image.data(),
                 image.size());
    }
    ShowTransferResult(image.data(), 2);
}

void TestConsole::SetFreqByValue() {
    const double mhz = ReadNumber(frequencyField.text());
    report.clear();
    // Beyond the word the device would take another frequency than the one typed.
    if (!(mhz > 0 && FrequencyWordHolds(mhz))) {
        report.add("frequency not sent: it must lie above 0 and below " +
                   FormatNumber(FrequencyWordLimitMHz) + " MHz");
        return;
    }
    std::array<std::uint8_t, 4> word = LittleEndian(FrequencyWord(mhz));
    const std::uint32_t address = ReadHexEdit(i2cAddressField);
    {
        const TestDevice device = OpenTestDevice();
        Transfer(device, VendorOut, Request::SET_FREQUENCY_VALUE, I2CWire(address), 0, word.data(),
                 word.size());
    }
    ShowTransferResult(word.data(), 2);
    dispatcher_.platform().sleepMs(PauseAfterValueMs);
}

void TestConsole::CalibrateCrystal() {
    const std::uint32_t address = ReadHexEdit(i2cAddressField);
    RegisterImage buffer{};
    const TestDevice device = OpenTestDevice();
    const int read = Transfer(device, VendorIn, Request::READ_REGISTERS, address, 0, buffer.data(),
                              buffer.size());
    ShowTransferResult(buffer.data(), 3);
    report.clear();
    const double found = UnpackRegisters(buffer).frequencyMHz;
    report.add("frequency read = " + FormatNumber(found) + " MHz");
    report.add("actual frequency = " + frequencyField.text() + " MHz");
    const double actual = ReadNumber(frequencyField.text());
    if (found == 0 || actual == 0) throw AppError(DivisionByZeroMessage);
    const double crystal = (1 / (found / actual)) * NominalCrystal;
    report.add("calculated crystal frequency = " + FormatNumber(crystal) + " MHz");
    // No SI570 has such a crystal: the typed or the read frequency is wrong.
    if (!InCrystalRange(crystal)) {
        report.add("crystal frequency not sent: it must lie between " +
                   FormatNumber(CrystalLowMHz) + " and " + FormatNumber(CrystalHighMHz) + " MHz");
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
    if (startupModeButton.down()) {
        startupModeButton.setCaption("startup f = last f");
        value = ReadHexEdit(i2cAddressField);
    } else {
        startupModeButton.setCaption("startup f=factory f");
    }
    std::array<std::uint8_t, 6> answer{};
    {
        const TestDevice device = OpenTestDevice();
        Transfer(device, VendorIn, Request::SET_STARTUP_MODE, value, 0, answer.data(),
                 answer.size());
    }
    ShowTransferResult(answer.data(), 3);
}

// --- key and line monitor ------------------------------------------------------------

void TestConsole::ShowKeyBits(std::uint8_t keyByte) {
    const bool bit1 = keyByte & KeyBit1;
    const bool bit5 = keyByte & KeyBit5;
    keyBit1Indicator.setBrush(bit1 ? ui::Lime : ui::Red);
    keyBit1Indicator.setCaption(std::string("Key input 0x02: ") + (bit1 ? "high" : "low"));
    keyBit5Indicator.setBrush(bit5 ? ui::Lime : ui::Red);
    keyBit5Indicator.setCaption(std::string("Key input 0x20 (CW key): ") + (bit5 ? "high" : "low"));
}

void TestConsole::StartKeyPoll() {
    keyPollHandle = OpenTestDevice();
    keyPollButton.setCaption("stop querying");
    keyPollTimer.setEnabled(true);
}

void TestConsole::QueryKeyInputs() {
    std::uint8_t key = 0;
    SendReadKey(keyPollHandle.get(), key);
    ShowTransferResult(&key, 1);
    ShowKeyBits(key);
    statusBar.setText(std::to_string(key));
    window.repaint();
}

void TestConsole::StopKeyPoll() {
    keyPollButton.setCaption(PollCaption);
    keyPollTimer.setEnabled(false);
    keyPollHandle.reset();
}

void TestConsole::SetRxTxLevel() {
    const int level = rxTxCheckBox.checked() ? 1 : 0;
    std::array<std::uint8_t, 6> answer{};
    {
        const TestDevice device = OpenTestDevice();
        Transfer(device, VendorIn, Request::SET_RXTX_LEVEL, level, 0, answer.data(), answer.size());
    }
    ShowKeyBits(answer[0]);
    ShowTransferResult(answer.data(), 3);
}
