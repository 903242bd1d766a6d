// Any six bytes READ_REGISTERS may answer decode to what their bits say, and
// a calibration on them takes the crystal it estimates exactly when that lies
// strictly between 110 and 120 MHz, sends no divider setting the search would
// refuse, and sends the operator's frequency last. It would catch a decoder
// that misplaces a bit, a crystal range whose bounds are let in, an estimate
// in range that is thrown away, and a calibration that keeps an estimate it
// refused.
//
// Input: six register bytes; then, when present, the factory startup
// frequency in 10 kHz (two bytes, high first), the operator's frequency in
// 25 kHz (two bytes), how many of the six bytes the device answers (one
// byte, modulo 7), and an aim (one byte): unless a multiple of 4, the
// dividers and the startup frequency are replaced by a pair whose estimate
// is one of the range's bounds, keeping the registers' RFREQ. A
// calibration moves some 1500 EEPROM bytes through the emulator, so only
// one input in CalibrationShare runs it (one in AimedShare of the aimed
// ones), picked by a hash of all its bytes (any later bytes only steer
// that pick).
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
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
constexpr std::uint32_t CalibrationShare = 512;
constexpr std::uint32_t AimedShare = 128;  // where a bound of the range is tried

// HS_DIV by its code; -1 where the code has none.
constexpr int HsDivs[] = {4, 5, 6, 7, -1, 9, -1, 11};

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

double ReferenceRfreq(const ReferenceFields& fields) {
    return std::ldexp(static_cast<double>(fields.rfreqBits), -28);  // exact
}

void CheckDecoding(const RegisterImage& image) {
    const ReferenceFields want = ReferenceDecode(image);
    const DecodedRegisters got = UnpackRegisters(image);
    const double rfreq = ReferenceRfreq(want);
    if (got.hsDivCode != want.hsDivCode || got.hsDiv != HsDivs[want.hsDivCode] ||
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

// The crystals an SI570 is built with: both bounds are excluded.
bool InCrystalRange(double mhz) { return mhz > 110 && mhz < 120; }

// Dividers whose product is a bound of the crystal range times a power of
// two: registers holding them estimate that bound (to the rounding of the
// decode) from a startup frequency of RFREQ times that power.
struct BoundAim {
    int hsDivCode;
    int n1;
    int exponent;
};
constexpr BoundAim BoundAims[] = {
    {7, 10, 0}, {7, 20, -1}, {7, 5, 1}, {7, 40, -2},  // HS_DIV 11: 110 MHz
    {2, 20, 0}, {1, 24, 0},  {0, 30, 0}, {2, 10, 1},  // HS_DIV 6, 5, 4: 120 MHz
};

RegisterImage ImageOfFields(int hsDivCode, int n1Code, std::uint64_t rfreqBits) {
    const std::uint64_t word = static_cast<std::uint64_t>(hsDivCode) << 45 |
                               static_cast<std::uint64_t>(n1Code) << 38 | rfreqBits;
    RegisterImage image{};
    for (int k = 0; k < static_cast<int>(image.size()); ++k)
        image[k] = static_cast<std::uint8_t>(word >> (8 * (5 - k)));
    return image;
}

// The registers' RFREQ with the aim's dividers, and the startup frequency
// that makes their estimate the bound.
void AimAtBound(const BoundAim& aim, RegisterImage& image, double& startupMHz) {
    const ReferenceFields fields = ReferenceDecode(image);
    image = ImageOfFields(aim.hsDivCode, aim.n1 - 1, fields.rfreqBits);
    startupMHz = std::ldexp(ReferenceRfreq(fields), aim.exponent);
}

// What the calibration made of the registers: the crystal it estimates is
// the startup frequency times the nominal crystal over the decoded output;
// it is taken exactly when in range, and a refused one leaves the crystal
// as it was.
void CheckEstimateTaken(const CalibrationResult& result, const RegisterImage& image,
                        double startupMHz, double crystalBefore, double crystalNow) {
    const bool calibrated = result.outcome == CalibrationOutcome::Calibrated;
    if (!result.estimate) {
        if (calibrated || crystalNow != crystalBefore) __builtin_trap();
        return;
    }
    const double estimate = result.estimate->crystalMHz;
    const ReferenceFields fields = ReferenceDecode(image);
    const double output = NominalCrystal * ReferenceRfreq(fields) /
                          (HsDivs[fields.hsDivCode] * (fields.n1Code + 1));
    const double reference = NominalCrystal * startupMHz / output;
    const bool near = std::abs(estimate - reference) <= 1e-12 * std::abs(reference);
    if (std::isfinite(reference) && !near) __builtin_trap();
    if (calibrated != InCrystalRange(estimate)) __builtin_trap();
    if (crystalNow != (calibrated ? estimate : crystalBefore)) __builtin_trap();
}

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
    const std::optional<double> storedBefore = StoredCrystal(synth->eeprom());
    synth->answerWith({.request = Request::READ_REGISTERS},
                      std::vector<std::uint8_t>(image.begin(), image.begin() + answered));

    FakePlatform platform;
    ui::Dispatcher dispatcher{platform, "Kelvane"};
    SharedState state;
    CalibrationResult result{CalibrationOutcome::Error};
    {
        Session session(state, {SettingsPath()});
        KelvaneWindows windows(dispatcher, session);
        MainWindow& main = windows.Main();
        main.onlinePollTimer.fire();
        main.frequencyField.edited(FormatNumber(operatorMHz));
        const double crystalBefore = state.crystalMHz;
        usbsim::clearTransfers();
        try {
            result = windows.Synth().calibration.Calibrate(startupMHz, {.backup = false});
        } catch (const AppError&) {
            __builtin_trap();  // the device stays present: nothing may throw
        }
        CheckEstimateTaken(result, image, startupMHz, crystalBefore, state.crystalMHz);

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
    // The EEPROM holds the crystal taken, to its 24 fraction bits, or what it held.
    const std::optional<double> crystalAfter = StoredCrystal(synth->eeprom());
    if (result.outcome == CalibrationOutcome::Calibrated) {
        if (!crystalAfter || !(std::abs(*crystalAfter - result.estimate->crystalMHz) <= 0x1p-25))
            __builtin_trap();
    } else if (crystalAfter != storedBefore) {
        __builtin_trap();
    }
    if (!std::isfinite(synth->outputFrequencyMHz())) __builtin_trap();
    if (usbsim::openHandleCount() != 0 || !usbsim::violations().empty()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < RegisterBytes) return 0;
    RegisterImage image{};
    std::copy(data, data + RegisterBytes, image.begin());
    CheckDecoding(image);
    const bool aimed = size >= 12 && data[11] % 4 != 0;
    if (!Picked(data, size, aimed ? AimedShare : CalibrationShare)) return 0;

    double startupMHz = size >= 8 ? BigEndian16(data + 6) / 100.0 : 56.32;
    const double operatorMHz = size >= 10 ? BigEndian16(data + 8) / 40.0 : 7.1;
    const int answered = size >= 11 ? data[10] % 7 : static_cast<int>(RegisterBytes);
    if (aimed) AimAtBound(BoundAims[data[11] / 4 % std::size(BoundAims)], image, startupMHz);
    CheckCalibration(image, startupMHz, operatorMHz, answered);
    return 0;
}
