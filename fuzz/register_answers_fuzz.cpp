// Any six bytes READ_REGISTERS may answer decode to what their bits say, and
// a calibration on them stores no crystal outside 110 to 120 MHz and sends
// no divider setting the search would refuse.
//
// Input: six register bytes; then, when present, the factory startup
// frequency in 10 kHz (two bytes, high first), the operator's frequency in
// 25 kHz (two bytes), and how many of the six bytes the device answers (one
// byte, modulo 7). A calibration moves some 1500 EEPROM bytes through the
// emulator, so only one input in CalibrationShare runs it, picked by a hash
// of all its bytes (any later bytes only steer that pick).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/AppError.h"
#include "common/NumberText.h"
#include "controller/KelvaneWindows.h"
#include "devicelink/Requests.h"
#include "fuzz/InputPick.h"
#include "tests/support/FakePlatform.h"
#include "usbsim/UsbSim.h"

namespace {

constexpr std::size_t RegisterBytes = 6;
constexpr std::uint32_t CalibrationShare = 256;

// The image's bits as laid out in registers 7 to 12: HS_DIV code in 47..45,
// N1 code in 44..38, RFREQ with 28 fraction bits in 37..0.
struct ReferenceFields {
    int hsDivCode;
    int n1Code;
    std::uint64_t rfreqBits;
};

ReferenceFields ReferenceDecode(const RegisterImage& image) {
    std::uint64_t word = 0;
    for (std::uint8_t byte : image) word = word << 8 | byte;
    return {static_cast<int>(word >> 45), static_cast<int>(word >> 38 & 0x7F),
            word & ((std::uint64_t{1} << 38) - 1)};
}

void CheckDecoding(const RegisterImage& image) {
    const ReferenceFields want = ReferenceDecode(image);
    const DecodedRegisters got = UnpackRegisters(image);
    const int hsDivs[] = {4, 5, 6, 7, -1, 9, -1, 11};
    const double rfreq = std::ldexp(static_cast<double>(want.rfreqBits), -28);  // exact
    if (got.hsDivCode != want.hsDivCode || got.hsDiv != hsDivs[want.hsDivCode] ||
        got.n1Code != want.n1Code || got.n1 != want.n1Code + 1 || got.rfreq != rfreq)
        __builtin_trap();
    const double frequency = NominalCrystal * rfreq / (got.hsDiv * got.n1);
    if (!(std::abs(got.frequencyMHz - frequency) <= 1e-12 * std::abs(frequency))) __builtin_trap();
    // Every image is one the packing makes of its own fields.
    if (PackRegisters(got.hsDivCode, got.n1Code, got.rfreq) != image) __builtin_trap();
}

// A folder for the windows' settings, made once and removed when the run
// ends; each input starts without a settings file.
struct SettingsFolder {
    std::filesystem::path path;
    ~SettingsFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

std::string SettingsPath() {
    static const SettingsFolder folder = [] {
        char name[] = "/tmp/kelvane-register-fuzz-XXXXXX";
        if (!mkdtemp(name)) std::abort();
        return SettingsFolder{name};
    }();
    return (folder.path / "Kelvane.ini").string();
}

bool InCrystalRange(double mhz) { return mhz >= 110 && mhz <= 120; }

// The crystal the EEPROM holds for the firmware, if it is marked as calibrated.
std::optional<double> StoredCrystal(const std::array<std::uint8_t, 512>& eeprom) {
    if (eeprom[1] != 0x00) return std::nullopt;
    const std::uint32_t word = eeprom[2] | eeprom[3] << 8 | eeprom[4] << 16 |
                               static_cast<std::uint32_t>(eeprom[5]) << 24;
    return std::ldexp(word, -24);
}

// A divider setting the search could have chosen on some crystal in range
// (polls while the device comes back may send on the crystal of that
// moment), or the zeros sent for 0 Hz that recall the factory registers.
bool Approved(const RegisterImage& image) {
    if (image == RegisterImage{}) return true;
    const DecodedRegisters d = UnpackRegisters(image);
    const bool n1Allowed = d.n1 == 1 || d.n1 % 2 == 0;
    return d.hsDiv > 0 && n1Allowed && d.rfreq * 120 >= DcoMin && d.rfreq * 110 <= DcoMax;
}

RegisterImage ImageOf(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() != RegisterImage{}.size()) __builtin_trap();
    RegisterImage image{};
    std::copy(bytes.begin(), bytes.end(), image.begin());
    return image;
}

int BigEndian16(const std::uint8_t* bytes) { return bytes[0] << 8 | bytes[1]; }

void CheckCalibration(const RegisterImage& image, double startupMHz, double operatorMHz,
                      int answered) {
    usbsim::reset();
    std::remove(SettingsPath().c_str());
    const auto synth = usbsim::plugSynthesizer();
    const std::optional<double> crystalBefore = StoredCrystal(synth->eeprom());
    synth->answerWith({.request = Request::READ_REGISTERS},
                      std::vector<std::uint8_t>(image.begin(), image.begin() + answered));

    FakePlatform platform;
    ui::Dispatcher dispatcher{platform, "Kelvane"};
    SharedState state;
    {
        Session session(state, {SettingsPath()});
        KelvaneWindows windows(dispatcher, session);
        MainWindow& main = windows.Main();
        main.onlinePollTimer.fire();
        main.frequencyField.edited(FormatNumber(operatorMHz));
        const double crystalBefore = state.crystalMHz;
        usbsim::clearTransfers();
        try {
            windows.Synth().calibration.Calibrate(startupMHz, {.backup = false});
        } catch (const AppError&) {
            __builtin_trap();  // the device stays present: nothing may throw
        }
        if (state.crystalMHz != crystalBefore && !InCrystalRange(state.crystalMHz)) __builtin_trap();

        bool registersRead = false;
        std::optional<RegisterImage> lastSent;
        for (const usbsim::ControlTransfer& t : usbsim::transfers()) {
            if (t.request == Request::READ_REGISTERS) registersRead = true;
            if (t.request == Request::SET_CRYSTAL) {
                if (t.data.size() < 4) __builtin_trap();
                const std::uint32_t word = t.data[0] | t.data[1] << 8 | t.data[2] << 16 |
                                           static_cast<std::uint32_t>(t.data[3]) << 24;
                if (!InCrystalRange(std::ldexp(word, -24))) __builtin_trap();
            }
            if (t.request != Request::SET_REGISTERS) continue;
            lastSent = ImageOf(t.data);
            if (registersRead && !Approved(*lastSent)) __builtin_trap();
        }
        // The operator's frequency goes last, on the crystal kept.
        if (const auto d = FindDividers(state.outputFrequency / 1e6, state.crystalMHz);
            d && lastSent != PackRegisters(d->hsDivCode, d->n1Code, d->rfreq))
            __builtin_trap();
    }
    const std::optional<double> crystalAfter = StoredCrystal(synth->eeprom());
    if (crystalAfter && crystalAfter != crystalBefore && !InCrystalRange(*crystalAfter))
        __builtin_trap();
    if (!std::isfinite(synth->outputFrequencyMHz())) __builtin_trap();
    if (usbsim::openHandleCount() != 0 || !usbsim::violations().empty()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < RegisterBytes) return 0;
    RegisterImage image{};
    std::copy(data, data + RegisterBytes, image.begin());
    CheckDecoding(image);
    if (!Picked(data, size, CalibrationShare)) return 0;

    const double startupMHz = size >= 8 ? BigEndian16(data + 6) / 100.0 : 56.32;
    const double operatorMHz = size >= 10 ? BigEndian16(data + 8) / 40.0 : 7.1;
    const int answered = size >= 11 ? data[10] % 7 : static_cast<int>(RegisterBytes);
    CheckCalibration(image, startupMHz, operatorMHz, answered);
    return 0;
}
