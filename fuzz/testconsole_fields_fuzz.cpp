// Moravel's hexadecimal fields, typed from the input, then its transfer
// buttons pressed: a transfer carries exactly the typed numbers in the
// request's fields, or a field that is not hexadecimal (or a length beyond
// the data edits) is said in the error box and nothing is sent. The report
// then adds the bytes sent or received with their count and the call's
// return, a register read the registers the device answered, and a refused
// press adds nothing. The device is left tidy after
// every press. It would catch a field read with the wrong base, width or
// mask, a number past 32 bits taken, a value or length sent other than
// typed, and a report listing other bytes, counts or returns than the
// call's.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devicelink/Requests.h"
#include "support/FakePlatform.h"
#include "testconsole/TestConsole.h"
#include "usbsim/UsbSim.h"
#include "fuzz/FuzzSupport.h"

namespace {


// The request the operator typed, or the first field that stops it.
struct Expected {
    int requestType = VendorIn;
    int request = 0;
    int value = 0;
    int index = 0;
    std::vector<std::uint8_t> data;  // OUT only
    int length = 0;
    bool listsRegisters = false;
    std::string error;  // non-empty: nothing is sent
};

std::optional<std::uint32_t> HexField(const std::string& text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return std::nullopt;
        value = value << 4 | static_cast<std::uint64_t>(digit);
        if (value > 0xFFFFFFFF) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Reads the edits in the order the console does; the first that is no
// 32-bit hexadecimal number names the error.
class FieldReader {
public:
    explicit FieldReader(Expected& expected) : expected_(expected) {}
    std::uint32_t Read(const ui::Edit& edit) {
        if (!expected_.error.empty()) return 0;
        const std::optional<std::uint32_t> value = HexField(edit.text());
        if (!value) expected_.error = "'$" + edit.text() + "' is not a valid integer value";
        return value.value_or(0);
    }

private:
    Expected& expected_;
};

void ReadRequestFields(TestConsole& console, FieldReader& fields, Expected& expected) {
    expected.request = static_cast<int>(fields.Read(console.requestField) & 0xFF);
    expected.value = static_cast<int>(fields.Read(console.valueField) & 0xFFFF);
    expected.index = static_cast<int>(fields.Read(console.indexField) & 0xFFFF);
}

Expected ToHost(TestConsole& console) {
    Expected expected;
    FieldReader fields(expected);
    ReadRequestFields(console, fields, expected);
    expected.length = 6;
    return expected;
}

Expected ToDevice(TestConsole& console) {
    Expected expected;
    expected.requestType = VendorOut;
    FieldReader fields(expected);
    std::array<std::uint8_t, 8> data{};
    const ui::Edit* const edits[] = {&console.dataFields[0], &console.dataFields[1],
                                     &console.dataFields[2], &console.dataFields[3],
                                     &console.dataFields[4], &console.dataFields[5],
                                     &console.dataFields[6], &console.dataFields[7]};
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(fields.Read(*edits[i]));
    const std::uint32_t length = fields.Read(console.lengthField);
    ReadRequestFields(console, fields, expected);
    if (expected.error.empty() && length > data.size())
        expected.error = "Length " + console.lengthField.text() +
                         " is more than the 8 data bytes that can be sent";
    if (expected.error.empty()) {
        expected.length = static_cast<int>(length);
        expected.data.assign(data.begin(), data.begin() + length);
    }
    return expected;
}

Expected Registers(TestConsole& console, int request) {
    Expected expected;
    FieldReader fields(expected);
    expected.request = request;
    expected.listsRegisters = true;
    expected.value = static_cast<int>(fields.Read(console.i2cAddressField) & 0xFFFF);
    expected.length = 6;
    return expected;
}

struct Fixture {
    Fixture() : synth(usbsim::plugSynthesizer()) { console.OnCreate(); }

    FakePlatform platform;
    ui::Dispatcher dispatcher{platform, "Moravel"};
    TestConsole console{dispatcher};
    std::shared_ptr<usbsim::Synthesizer> synth;
};

// "0A FF 01": bytes as the report lists them.
std::string Bytes(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    char digits[4];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
        text += (i ? " " : "") + std::string(digits);
    }
    return text;
}

std::string Counted(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// The lines the press added to the report: a header, what went each way
// with the call's return, and, for a register read, the registers.
void CheckShown(Fixture& f, const Expected& expected, const usbsim::ControlTransfer& t,
                std::size_t reportBefore) {
    const std::vector<std::string>& lines = f.console.report.lines();
    Check(lines.size() >= reportBefore + 3);
    const std::vector<std::string> added(lines.begin() + reportBefore, lines.end());
    Check(added[0].rfind("--- ", 0) == 0);
    std::array<std::uint8_t, 6> answer{};  // cleared before the transfer
    if (expected.requestType == VendorOut) {
        Check(added[1] == "Sent " + Counted(t.data.size()) + (t.data.empty() ? "" : ": ") +
                              Bytes(t.data.data(), t.data.size()));
    } else {
        Check(t.data.size() <= answer.size());
        std::copy(t.data.begin(), t.data.end(), answer.begin());
        const std::size_t received = t.result > 0 ? static_cast<std::size_t>(t.result) : 0;
        Check(received <= t.data.size());
        Check(added[1] == "Received " + std::to_string(received) + " of " + Counted(answer.size()) +
                              (received ? ": " : "") + Bytes(answer.data(), received));
    }
    Check(added[2].rfind("Return value: " + std::to_string(t.result), 0) == 0);
    Check(f.console.resultLabel.caption() == "Last transfer returned " + std::to_string(t.result));
    if (!expected.listsRegisters) return;
    Check(added.size() > 3 + answer.size());
    for (std::size_t i = 0; i < answer.size(); ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "Register %zu = %02X Hex", 7 + i, answer[i]);
        Check(added[3 + i] == line);
    }
}

// Presses one button and checks what reached the device against `expected`.
void Press(Fixture& f, ui::Button& button, const Expected& expected) {
    usbsim::clearTransfers();
    const std::size_t errorsBefore = f.platform.errors.size();
    const std::string resultBefore = f.console.resultLabel.caption();
    const std::vector<std::string> reportBefore = f.console.report.lines();
    button.click();
    const auto& sent = usbsim::transfers();
    const std::vector<std::string> newErrors(f.platform.errors.begin() + errorsBefore,
                                             f.platform.errors.end());
    if (!expected.error.empty()) {
        // An error's text ends at a NUL, as every C string does.
        Check(newErrors == std::vector<std::string>{expected.error.c_str()});
        Check(sent.empty());
        Check(f.console.resultLabel.caption() == resultBefore);
        Check(f.console.report.lines() == reportBefore);
    } else if (!newErrors.empty()) {
        // Only a device away since (restarted by a request typed earlier)
        // stops a transfer whose fields are all good.
        Check(f.synth->resetCount() > 0 && newErrors.size() == 1);
        for (const auto& t : sent) Check(t.requestType == StandardIn);
    } else {
        // The search reads the device's strings, then the typed request goes.
        Check(!sent.empty());
        for (std::size_t i = 0; i + 1 < sent.size(); ++i) Check(sent[i].requestType == StandardIn);
        const usbsim::ControlTransfer& t = sent.back();
        Check(t.requestType == expected.requestType && t.request == expected.request &&
              t.value == expected.value && t.index == expected.index &&
              t.length == expected.length && t.timeout == VendorTimeoutMs);
        if (expected.requestType == VendorOut) Check(t.data == expected.data);
        CheckShown(f, expected, t, reportBefore.size());
    }
    // A page write outside a flash session is the operator's own doing.
    if (expected.request != Request::FLASH_PAGE) Check(usbsim::violations().empty());
    usbsim::clearViolations();
    Check(usbsim::openHandleCount() == 0);
}

std::vector<std::string> Lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1)
        lines.emplace_back(text.substr(start, end - start));
    lines.emplace_back(text.substr(start));
    return lines;
}

// Text for a field: the line's rest as it is, or, for a pick byte from 0x80
// up, the rest's bytes in hexadecimal, so that numbers of every width come
// often enough for a short run.
std::string FieldText(unsigned char pick, std::string_view rest) {
    if (pick < 0x80) return std::string(rest);
    const char* digits = pick & 0x40 ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    for (const char c : rest) {
        const auto byte = static_cast<unsigned char>(c);
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

}  // namespace

// The first line picks up to four buttons, one character each; each next
// line types one field: its first byte picks request, value, index, length,
// the eight data bytes or the SI570 address ("A" to "M" in turn), the rest
// gives the text. A field no line names keeps its text from the window's
// start.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> lines =
        Lines(std::string_view(reinterpret_cast<const char*>(data), size));
    usbsim::reset();
    Fixture f;
    TestConsole& c = f.console;
    ui::Edit* const fields[] = {
        &c.requestField,  &c.valueField,    &c.indexField,     &c.lengthField,   &c.dataFields[0],
        &c.dataFields[1], &c.dataFields[2], &c.dataFields[3],  &c.dataFields[4], &c.dataFields[5],
        &c.dataFields[6], &c.dataFields[7], &c.i2cAddressField};
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        const auto pick = static_cast<unsigned char>(lines[i][0]);
        fields[pick % std::size(fields)]->setText(FieldText(pick, std::string_view(lines[i]).substr(1)));
    }

    const std::string& buttons = lines[0];
    for (std::size_t i = 0; i < buttons.size() && i < 4; ++i) {
        switch (static_cast<unsigned char>(buttons[i]) % 4) {
        case 0: Press(f, c.transferToHostButton, ToHost(c)); break;
        case 1: Press(f, c.transferToDeviceButton, ToDevice(c)); break;
        case 2: Press(f, c.readRegistersButton, Registers(c, Request::READ_REGISTERS)); break;
        case 3:
            Press(f, c.readCalcRegistersButton, Registers(c, Request::READ_CALC_REGISTERS));
            break;
        }
    }
    c.window.close();
    Check(usbsim::openHandleCount() == 0);
    return 0;
}
