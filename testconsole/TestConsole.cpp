/*
 * Drives a synthesizer by hand: raw control transfers, SI570 register and frequency tools, crystal
 * calibration, the start-up mode and the key inputs. Events go through thin handlers to an
 * operation, which reads its edits, writes a header line to the report, opens the device, does its
 * transfer and lists the outcome through ListTransfer. Apart from key polling, which keeps
 * keyPollHandle open between timer ticks, an operation opens the device for itself and lets it go
 * when done. The device is chosen by productName and serialNumber, copies of two edits that
 * OnCreate must fill before the first search.
 */
#include "testconsole/TestConsole.h"

#include <algorithm>
#include <array>
#include <optional>

#include "common/AppError.h"
#include "common/EscapedText.h"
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
constexpr const char* NoTransferYet = "No transfer yet";
constexpr const char* PollCaption = "Poll the key inputs";
constexpr const char* FactoryStartupCaption = "Power-up: factory";
constexpr const char* LastStartupCaption = "Power-up: last used";

// An edit's text as a hexadecimal number of up to 32 bits, or the error
// that stops the operation.
std::uint32_t ReadHexEdit(const ui::Edit& edit) {
    // Read into 64 bits so that a number too large for 32 is seen and refused instead of wrapped:
    // FFFFFFFF is the largest accepted, 100000000 throws.
    std::uint64_t value = 0;
    if (!TryReadHex(edit.text(), value) || value > 0xFFFFFFFF)
        throw AppError("'$" + edit.text() + "' is not a valid integer value");
    return static_cast<std::uint32_t>(value);
}

// Returns libusb's result, the number of bytes moved or a negative error, which the callers hand
// to ListTransfer. The masks cut the numbers to the width of their fields in a USB setup packet, 8
// bits for the request and 16 for value and index, so a request of 103 hex goes out as 03.
int Transfer(const TestDevice& device, int requestType, int request, int value, int index,
             std::uint8_t* bytes, int length) {
    return usb_control_msg(device.get(), requestType, request & 0xFF, value & 0xFFFF,
                           index & 0xFFFF, reinterpret_cast<char*>(bytes), length, VendorTimeoutMs);
}

// The value used by the tools that write a frequency: address 55 hex becomes 0755. The tools that
// read registers pass the bare address instead.
int I2CWire(std::uint32_t i2cAddress) { return 0x0700 + static_cast<int>(i2cAddress); }

// "E1 C2 B5": the bytes as the report lists them.
std::string BytesText(const std::uint8_t* bytes, int count) {
    std::string text;
    // The blank goes before every byte but the first, and a count of zero gives an empty text.
    for (int i = 0; i < count; ++i) text += (i ? " " : "") + HexText(bytes[i], 2);
    return text;
}

// What starts each tool's lines in the report, so that runs stay apart.
std::string HeaderLine(const std::string& tool) { return "--- " + tool; }

std::string RequestText(std::uint32_t request, std::uint32_t value, std::uint32_t index) {
    return "request " + HexText(request, 2) + ", value " + HexText(value, 2) + ", index " +
           HexText(index, 2);
}

// The serial number the bus shows for a synthesizer, else where it sits;
// also for a serial number with a control character, which the list would
// show raw and no key can type.
std::string ChoiceOf(const SynthesizerOnBus& found) {
    const std::optional<std::string>& serial = found.serial.text;
    return serial && !serial->empty() && EscapedText(*serial) == *serial ? *serial
                                                                         : found.Position();
}

}  // namespace

TestConsole::TestConsole(ui::Dispatcher& d)
    : window(d, "window", "Moravel", 734, 519),
      report(d, "report"),
      transferToHostButton(d, "transferToHostButton", "Data from the device"),
      i2cAddressLabel(d, "i2cAddressLabel", "SI570 I²C address"),
      i2cAddressField(d, "i2cAddressField", "55"),
      i2cAddressHexLabel(d, "i2cAddressHexLabel", "hex"),
      busReportButton(d, "busReportButton", "List USB devices"),
      clearReportButton(d, "clearReportButton", "Clear list"),
      readRegistersButton(d, "readRegistersButton", "Read registers"),
      readCalcRegistersButton(d, "readCalcRegistersButton", "Read computed image"),
      requestField(d, "requestField", "3"),
      valueField(d, "valueField", "0"),
      indexField(d, "indexField", "0"),
      deviceNameLabel(d, "deviceNameLabel", "Device name"),
      deviceNameField(d, "deviceNameField", DefaultProductName),
      serialNumberLabel(d, "serialNumberLabel", "Serial number"),
      serialNumberBox(d, "serialNumberBox", {}, -1),
      requestHexLabel(d, "requestHexLabel", "hex"),
      calibrateButton(d, "calibrateButton", "Calibrate crystal"),
      frequencyField(d, "frequencyField", "56.320000"),
      frequencyUnitLabel(d, "frequencyUnitLabel", "MHz"),
      requestHeadingLabel(d, "requestHeadingLabel", "Request         Value           Index"),
      transferToDeviceButton(d, "transferToDeviceButton", "Data to the device"),
      setByRegistersButton(d, "setByRegistersButton", "Set by registers"),
      setByValueButton(d, "setByValueButton", "Set by value"),
      keyPollButton(d, "keyPollButton", PollCaption),
      rxTxCheckBox(d, "rxTxCheckBox", "RX/TX line"),
      dataFields{{{d, "dataField0", "E0"}, {d, "dataField1", "E1"}, {d, "dataField2", "E2"},
                  {d, "dataField3", "E3"}, {d, "dataField4", "E4"}, {d, "dataField5", "E5"},
                  {d, "dataField6", "E6"}, {d, "dataField7", "E7"}}},
      keyBit1Indicator(d, "keyBit1Indicator", NotReadYet),
      keyBit5Indicator(d, "keyBit5Indicator", NotReadYet),
      keyBit1Label(d, "keyBit1Label", "0x02"),
      keyBit5Label(d, "keyBit5Label", "CW key"),
      startupModeButton(d, "startupModeButton", FactoryStartupCaption),
      dataHexLabel(d, "dataHexLabel", "hex"),
      keyStatusLabel(d, "keyStatusLabel", "Key inputs"),
      lengthField(d, "lengthField", "Len"),
      dataLabel(d, "dataLabel", "Data bytes to send"),
      lengthLabel(d, "lengthLabel", "Length"),
      resultLabel(d, "resultLabel", "Label3"),
      statusBar(d, "statusBar"),
      keyPollTimer(d, "keyPollTimer", 10, false),
      fileMenu(d, "fileMenu", "&File"),
      exitItem(d, "exitItem", "&Quit"),
      helpMenu(d, "helpMenu", "&Help"),
      manualItem(d, "manualItem", "&Manual"),
      dispatcher_(d) {
    // These captions go with the grey brush until ShowKeyBits replaces both with the first answer.
    keyBit1Indicator.setCaption("Key input 0x02: not read yet");
    keyBit5Indicator.setCaption("Key input 0x20 (CW key): not read yet");
    // Editable, so a synthesizer can be typed in before the device list has been run or when it is
    // not attached.
    serialNumberBox.setEditable(true);
    serialNumberBox.setHint(
        "The synthesizer's serial number, or its bus/device as the USB device list shows it; "
        "empty: the first synthesizer found");
    // Comes last, so no handler is attached while the controls are still being set up.
    BindEvents();
}

// The lambdas hold this object's address, so the console must not be copied or moved once they are
// added.
void TestConsole::BindEvents() {
    window.onClose.add([this] { OnClose(); });
    exitItem.onClick.add([this] { OnExitClicked(); });
    manualItem.onClick.add([this] { OnManualClicked(); });
    busReportButton.onClick.add([this] { OnBusReportClicked(); });
    clearReportButton.onClick.add([this] { OnClearReportClicked(); });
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
    serialNumberBox.onChange.add([this] { OnSerialNumberChanged(); });
    keyPollTimer.onTimer.add([this] { OnKeyPollTimer(); });
}

// --- handlers ----------------------------------------------------------------

// The window's client size (734 × 519) is the model's own; the view places
// the controls at their design positions.
void TestConsole::OnCreate() {
    // Replaces the placeholders the constructor gave. The length edit matters most: its first text
    // "Len" is no hexadecimal number, and TransferToDevice would stop at it.
    resultLabel.setCaption(NoTransferYet);
    dataFields[0].setText("02");
    for (std::size_t i = 1; i < dataFields.size(); ++i) dataFields[i].setText("00");
    lengthField.setText("01");
    // OpenTestDevice searches by these copies, not by the edits. The change handlers keep them up
    // to date later, but the texts set in the constructor came before any handler was attached.
    productName = deviceNameField.text();
    serialNumber = serialNumberBox.text();
}

// A poll still running when the window goes leaves no handle open.
void TestConsole::OnClose() {
    // Releasing the button by a click takes the same way as the operator's own, through
    // OnKeyPollClicked to StopKeyPoll.
    if (keyPollButton.down()) keyPollButton.click();
}

void TestConsole::OnExitClicked() { window.close(); }

void TestConsole::OnManualClicked() {
    ui::ShowManual(dispatcher_.platform(), dispatcher_.programName());
}

void TestConsole::OnBusReportClicked() { RunBusReport(); }
void TestConsole::OnClearReportClicked() { report.clear(); }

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
    // The leading colons reach the free function; without them the name would find this member,
    // which takes no arguments.
    return ::DeviceMissingMessage(productName, serialNumber);
}

void TestConsole::SetDeviceName() { productName = deviceNameField.text(); }
void TestConsole::SetSerialNumber() { serialNumber = serialNumberBox.text(); }

void TestConsole::RunBusReport() {
    report.add(HeaderLine("USB devices"));
    ReportBuses([this](const std::string& line) { report.add(line); });
    // Listing the devices also refreshes the choices in the serial number box.
    OfferSynthesizersFound();
}

// The choice typed stays, whether or not the bus still shows it.
void TestConsole::OfferSynthesizersFound() {
    std::vector<std::string> choices;
    // Only synthesizers whose product string equals the current device name are offered, as a
    // search would not match the others either.
    for (const SynthesizerOnBus& found : ListSynthesizersOnBus())
        if (found.product.text == productName) choices.push_back(ChoiceOf(found));
    // With A1 and B2 on offer and B2 typed the selection is 1; a text that is not among the
    // choices gives -1, no entry.
    const auto typed = std::find(choices.begin(), choices.end(), serialNumberBox.text());
    serialNumberBox.setItems(choices, typed == choices.end()
                                          ? -1
                                          : static_cast<int>(typed - choices.begin()));
}

// Reports a finished transfer. A send lists the bytes handed over, whatever the result was, while
// a receive lists only those that arrived. The return value follows in both cases and also goes to
// the result label.
void TestConsole::ListTransfer(TransferDirection direction, const std::uint8_t* bytes,
                               int length, int returned) {
    if (direction == TransferDirection::ToDevice) {
        report.add("Sent " + ByteCountText(length) + (length > 0 ? ": " : "") +
                   BytesText(bytes, length));
    } else {
        // The result can be a negative error, so it is forced into the buffer's range: of 6 bytes
        // asked for, -5 lists none and 4 lists the first four.
        const int received = std::clamp(returned, 0, length);
        report.add("Received " + std::to_string(received) + " of " + ByteCountText(length) +
                   (received > 0 ? ": " : "") + BytesText(bytes, received));
    }
    // Only a negative result adds the USB error; a transfer that came up short shows in its count
    // alone.
    const std::string failure = returned < 0 ? " (" + LastUsbError() + ")" : "";
    report.add("Return value: " + std::to_string(returned) + failure);
    resultLabel.setCaption("Last transfer returned " + std::to_string(returned));
}

// --- raw transfers ---------------------------------------------------------------

void TestConsole::TransferToHost() {
    // The edits are read before the header line is written and the device opened, so a mistyped
    // number stops the operation without leaving a header in the report.
    const std::uint32_t request = ReadHexEdit(requestField);
    const std::uint32_t value = ReadHexEdit(valueField);
    const std::uint32_t index = ReadHexEdit(indexField);
    std::array<std::uint8_t, 6> answer{};
    report.add(HeaderLine(transferToHostButton.caption() + ": " + RequestText(request, value, index)));
    int returned = 0;
    {
        // The block limits how long the device is open; the answer is in a local array by then.
        const TestDevice device = OpenTestDevice();
        returned = Transfer(device, VendorIn, request, value, index, answer.data(), answer.size());
    }
    ListTransfer(TransferDirection::FromDevice, answer.data(), answer.size(), returned);
}

void TestConsole::TransferToDevice() {
    std::array<std::uint8_t, DataBytes> data{};
    // Every data edit must hold a valid number, even those beyond the length to be sent. The cast
    // keeps the low byte, so 1FF is sent as FF.
    for (int i = 0; i < DataBytes; ++i)
        data[i] = static_cast<std::uint8_t>(ReadHexEdit(dataFields[i]));
    // The length is hexadecimal too: 8 is the most that passes, and 10 means sixteen and is
    // refused. Zero is allowed and sends the request without data. The limit is tested before the
    // number is cast to int.
    const std::uint32_t length = ReadHexEdit(lengthField);
    const std::uint32_t request = ReadHexEdit(requestField);
    const std::uint32_t value = ReadHexEdit(valueField);
    const std::uint32_t index = ReadHexEdit(indexField);
    // Only the eight data edits exist to send.
    if (length > DataBytes)
        throw AppError("Length " + lengthField.text() +
                       " is more than the 8 data bytes that can be sent");
    report.add(HeaderLine(transferToDeviceButton.caption() + ": " + RequestText(request, value, index)));
    int returned = 0;
    {
        const TestDevice device = OpenTestDevice();
        returned = Transfer(device, VendorOut, request, value, index, data.data(),
                            static_cast<int>(length));
    }
    ListTransfer(TransferDirection::ToDevice, data.data(), static_cast<int>(length), returned);
}

// --- SI570 register tools ----------------------------------------------------------

void TestConsole::ListRegisters(const std::uint8_t* image) {
    // The six bytes are the SI570's registers 7 to 12, so image[0] is listed as register 7 and
    // image[5] as register 12.
    for (int i = 0; i < 6; ++i)
        report.add("Register " + std::to_string(7 + i) + " = " + HexText(image[i], 2) + " Hex");
    report.add("----------------------------");
}

// Serves two buttons. The request number decides both what the device is asked for and whose
// caption heads the lines; fetching, listing and decoding are the same.
void TestConsole::ReadRegisters(int request) {
    const std::uint32_t address = ReadHexEdit(i2cAddressField);
    const ui::Button& tool =
        request == Request::READ_REGISTERS ? readRegistersButton : readCalcRegistersButton;
    report.add(HeaderLine(tool.caption() + " at I²C address " + HexText(address, 2)));
    RegisterImage answer{};
    int returned = 0;
    {
        const TestDevice device = OpenTestDevice();
        returned = Transfer(device, VendorIn, request, address, 0, answer.data(), answer.size());
    }
    ListTransfer(TransferDirection::FromDevice, answer.data(), answer.size(), returned);
    ListRegisters(answer.data());
    // For each divider the list gives both the code held in the registers and the divider it
    // stands for, so that an image can be checked by hand.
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
    // The dividers are worked out here for the nominal crystal. The output scales with the
    // crystal, so a synthesizer whose crystal is off by some fraction puts out a frequency off by
    // the same fraction.
    const auto dividers = FindDividers(mhz, NominalCrystal, N1Estimate::ExactFrequency);
    report.add(HeaderLine(setByRegistersButton.caption() + ": " + frequencyField.text() + " MHz"));
    if (!dividers) {
        report.add("frequency not supported within spec");
        return;
    }
    RegisterImage image = PackRegisters(dividers->hsDivCode, dividers->n1Code, dividers->rfreq);
    // The image is listed before the address is read and the device opened, so the calculation can
    // be seen with no synthesizer attached.
    ListRegisters(image.data());
    report.add("RFREQ   = " + FormatNumber(dividers->rfreq));
    report.add("N1      = " + std::to_string(dividers->n1Code));
    report.add("HS_DIV  = " + std::to_string(dividers->hsDivCode));
    const std::uint32_t address = ReadHexEdit(i2cAddressField);
    int returned = 0;
    {
        // The device is opened only now, after the frequency and the address have been accepted.
        const TestDevice device = OpenTestDevice();
        returned = Transfer(device, VendorOut, Request::SET_REGISTERS, I2CWire(address), 0,
                            image.data(), image.size());
    }
    ListTransfer(TransferDirection::ToDevice, image.data(), image.size(), returned);
}

// Sends the frequency itself as a word of four bytes, where SetFreqByRegisters works out the
// register image first. The range test is written as a negation so that it also refuses a number
// that is not a number, for which every comparison is false.
void TestConsole::SetFreqByValue() {
    const double mhz = ReadNumber(frequencyField.text());
    report.add(HeaderLine(setByValueButton.caption() + ": " + frequencyField.text() + " MHz"));
    // Beyond the word the device would take another frequency than the one typed.
    if (!(mhz > 0 && FrequencyWordHolds(mhz))) {
        report.add("frequency not sent: it must lie above 0 and below " +
                   FormatNumber(FrequencyWordLimitMHz) + " MHz");
        return;
    }
    // Lowest byte first: a word of 12345678 hex would travel as 78 56 34 12.
    std::array<std::uint8_t, 4> word = LittleEndian(FrequencyWord(mhz));
    const std::uint32_t address = ReadHexEdit(i2cAddressField);
    int returned = 0;
    {
        const TestDevice device = OpenTestDevice();
        returned = Transfer(device, VendorOut, Request::SET_FREQUENCY_VALUE, I2CWire(address), 0,
                            word.data(), word.size());
    }
    ListTransfer(TransferDirection::ToDevice, word.data(), word.size(), returned);
    // Runs after the device is closed and the result listed, and also when the transfer returned
    // an error. It holds up this handler, so the next operation cannot follow sooner.
    dispatcher_.platform().sleepMs(PauseAfterValueMs);
}

// Works out the real crystal frequency from a measured output and stores it in the device. The
// registers give the frequency the output would have with the nominal crystal, and output and
// crystal scale together, so the real crystal is nominal times actual over found. If the registers
// say 50 MHz and 50.005 MHz is measured, the crystal is 1.0001 times the nominal one.
void TestConsole::CalibrateCrystal() {
    const std::uint32_t address = ReadHexEdit(i2cAddressField);
    report.add(HeaderLine(calibrateButton.caption() + ": the output measures " + frequencyField.text() +
                          " MHz"));
    RegisterImage buffer{};
    // Declared at function level, unlike in the other tools, because the read and the later write
    // use the same open device.
    const TestDevice device = OpenTestDevice();
    const int read = Transfer(device, VendorIn, Request::READ_REGISTERS, address, 0, buffer.data(),
                              buffer.size());
    ListTransfer(TransferDirection::FromDevice, buffer.data(), buffer.size(), read);
    const double found = UnpackRegisters(buffer).frequencyMHz;
    report.add("frequency read = " + FormatNumber(found) + " MHz");
    report.add("actual frequency = " + frequencyField.text() + " MHz");
    const double actual = ReadNumber(frequencyField.text());
    // Both are divisors in the next line: actual directly, and found because the quotient is
    // inverted.
    if (found == 0 || actual == 0) throw AppError(DivisionByZeroMessage);
    const double crystal = (1 / (found / actual)) * NominalCrystal;
    // Listed before the range test, so the operator sees the value even when it is not sent.
    report.add("calculated crystal frequency = " + FormatNumber(crystal) + " MHz");
    // No SI570 has such a crystal: the typed or the read frequency is wrong.
    if (!InCrystalRange(crystal)) {
        report.add("crystal frequency not sent: it must lie between " +
                   FormatNumber(CrystalLowMHz) + " and " + FormatNumber(CrystalHighMHz) + " MHz");
        return;
    }
    std::array<std::uint8_t, 4> word = LittleEndian(CrystalWord(crystal));
    // wValue carries what the read returned.
    const int written =
        Transfer(device, VendorOut, Request::SET_CRYSTAL, read, 0, word.data(), word.size());
    ListTransfer(TransferDirection::ToDevice, word.data(), word.size(), written);
}

// The button has already changed state when this runs. Down sends the I²C address from the edit as
// the value, up sends FactoryStartupMode, and the caption follows the same choice.
void TestConsole::ToggleStartupMode() {
    std::uint32_t value = FactoryStartupMode;
    if (startupModeButton.down()) {
        startupModeButton.setCaption(LastStartupCaption);
        value = ReadHexEdit(i2cAddressField);
    } else {
        startupModeButton.setCaption(FactoryStartupCaption);
    }
    report.add(HeaderLine(startupModeButton.caption()));
    std::array<std::uint8_t, 6> answer{};
    int returned = 0;
    {
        const TestDevice device = OpenTestDevice();
        // The setting travels in the request's value, and the data stage runs towards the host to
        // bring back the device's answer. SetRxTxLevel works the same way.
        returned = Transfer(device, VendorIn, Request::SET_STARTUP_MODE, value, 0, answer.data(),
                            answer.size());
    }
    ListTransfer(TransferDirection::FromDevice, answer.data(), answer.size(), returned);
}

// --- key and line monitor ------------------------------------------------------------

void TestConsole::ShowKeyBits(std::uint8_t keyByte) {
    // Each input is one bit of the key byte: 22 hex shows both as high, 20 hex only the CW key.
    const bool bit1 = keyByte & KeyBit1;
    const bool bit5 = keyByte & KeyBit5;
    keyBit1Indicator.setBrush(bit1 ? ui::Lime : ui::Red);
    keyBit1Indicator.setCaption(std::string("Key input 0x02: ") + (bit1 ? "high" : "low"));
    keyBit5Indicator.setBrush(bit5 ? ui::Lime : ui::Red);
    keyBit5Indicator.setCaption(std::string("Key input 0x20 (CW key): ") + (bit5 ? "high" : "low"));
}

// The device is opened first, so if none is found the exception leaves the timer off and the
// caption unchanged. The handle is then kept for the ticks, which saves a bus search every 10 ms.
void TestConsole::StartKeyPoll() {
    keyPollHandle = OpenTestDevice();
    keyPollButton.setCaption("Stop polling");
    keyPollTimer.setEnabled(true);
}

// Each tick only shows the key byte: a hundred lines a second would bury
// the report.
void TestConsole::QueryKeyInputs() {
    std::uint8_t key = 0;
    // The handle is open whenever a tick runs, because StartKeyPoll enables the timer after
    // opening it and StopKeyPoll disables the timer before closing it.
    SendReadKey(keyPollHandle.get(), key);
    ShowKeyBits(key);
    // The same byte in both bases, such as "0x22 (34)".
    statusBar.setText("CW key input: 0x" + HexText(key, 2) + " (" + std::to_string(key) + ")");
    window.repaint();
}

void TestConsole::StopKeyPoll() {
    keyPollButton.setCaption(PollCaption);
    // The timer must stop before the handle goes, or a later tick would use a closed device.
    keyPollTimer.setEnabled(false);
    keyPollHandle.reset();
}

void TestConsole::SetRxTxLevel() {
    const int level = rxTxCheckBox.checked() ? 1 : 0;
    report.add(HeaderLine(rxTxCheckBox.caption() + ": " + std::to_string(level)));
    std::array<std::uint8_t, 6> answer{};
    int returned = 0;
    {
        const TestDevice device = OpenTestDevice();
        returned = Transfer(device, VendorIn, Request::SET_RXTX_LEVEL, level, 0, answer.data(),
                            answer.size());
    }
    // The first byte of the answer is taken as a key byte, so switching the line also refreshes
    // the key indicators without polling.
    ShowKeyBits(answer[0]);
    ListTransfer(TransferDirection::FromDevice, answer.data(), answer.size(), returned);
}
