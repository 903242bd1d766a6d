#pragma once
// The tuner: the operator's frequency, the output it makes through the
// multiplier and the offset, and the online poll that finds the
// synthesizer and sends what waited for it. Whoever tunes (the main window,
// rig control, the command line), the others follow by its events.
#include <optional>
#include <string>

#include "common/Event.h"
#include "devicelink/SharedState.h"

// How often the synthesizer is looked for while online detection is on.
constexpr int OnlinePollMs = 1000;

// What the status line says of a frequency no divider setting reaches.
constexpr const char* NotSupportedText = "frequency not supported";

// What became of a frequency given to the tuner.
enum class TuneResult {
    Sent,          // the synthesizer was told
    NotSupported,  // no divider setting reaches it; nothing was sent
    Offline,       // kept, and sent when the synthesizer is next found
    Busy,          // keying or a maintenance job holds the frequency; nothing changed
};

// One tuning, as the tuner's listeners see it.
struct Tuning {
    double frequency;  // Hz, the operator's frequency now
    double output;     // Hz, what the synthesizer is asked to make
    TuneResult result;
};

// One look for the synthesizer.
struct OnlinePoll {
    bool online = false;
    // Online now, and not at this tuner's poll before: found after it was
    // missing, or at the first poll.
    bool appeared = false;
    // What became of the frequency that waited for the synthesizer, if one did.
    std::optional<TuneResult> sent;
};

// The SI570's registers as read back, and what they make.
struct FrequencyReading {
    bool deviceFound = false;
    int received = 0;  // of the six register bytes
    RegisterImage registers{};
    DecodedRegisters decoded{};  // once all six came
    double crystalMHz = 0;       // what the synthesizer is tuned with
    bool complete() const { return deviceFound && received == static_cast<int>(registers.size()); }
    // They hold a divider setting.
    bool HasDividers() const { return complete() && decoded.hsDiv >= 0; }
    // MHz, the SI570's output on that crystal.
    double OutputMHz() const { return crystalMHz * decoded.rfreq / (decoded.hsDiv * decoded.n1); }
};

// What a tuning says on the status line: "f(SI570) = 7100000 Hz" when sent,
// NotSupportedText when no setting reaches it, nothing otherwise.
std::string TuningText(const Tuning& tuning);

class Tuner {
public:
    explicit Tuner(SharedState& state);
    Tuner(const Tuner&) = delete;
    Tuner& operator=(const Tuner&) = delete;

    // Hz, the operator's frequency, before multiplier and offset.
    double Frequency() const { return state_.frequency; }
    // Hz, what the synthesizer is asked to make.
    double OutputFrequency() const { return state_.outputFrequency; }
    bool Online() const { return state_.online; }

    // The operator's frequency as entered: kept even when no divider setting
    // reaches it, and sent when the synthesizer is online. The search's
    // errors pass as AppError.
    TuneResult Set(double hz);
    // A frequency asked from outside (rig control, the command line): refused
    // while busy, and when no divider setting reaches it, which leaves the
    // frequency and the device as they were; kept while offline.
    TuneResult TuneTo(double hz);
    // Sends the frequency again, after a setting that shapes it changed.
    TuneResult Resend();

    // Reads the SI570's registers back, with the crystal the synthesizer is
    // tuned with: its own calibration, else the settings' crystal.
    FrequencyReading ReadBack();

    // Looks for the synthesizer; the first look that finds it sends the
    // frequency that waited. A search error passes as AppError before the
    // online state changes. A synthesizer whose EEPROM holds a calibration
    // is tuned with that crystal, any other with the settings' one.
    OnlinePoll Poll();
    // Online detection off: the synthesizer is taken to be there.
    void AssumeOnline();
    // For a first start, with no frequency of the operator's yet: the next
    // poll that finds the synthesizer sends nothing and takes the frequency
    // it is on as the operator's (to the hertz), told as a tuning.
    void AdoptAtFirstFind();

    // Keying, or a maintenance job, holds the frequency while a hold lives.
    bool Busy() const { return holds_ > 0; }
    class Hold {
    public:
        explicit Hold(Tuner& tuner) : tuner_(tuner) { ++tuner_.holds_; }
        ~Hold() { --tuner_.holds_; }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        Tuner& tuner_;
    };

    // After every change of the frequency and every send, and after every
    // refusal of one that no setting reaches.
    Event<const Tuning&> tuned;
    // After every poll.
    Event<const OnlinePoll&> polled;

    // The synthesizer's EEPROM now holds this calibration (none: none).
    void TakeCrystal(std::optional<double> crystalMHz);
    // What the synthesizer's EEPROM holds is not known: read before the next send.
    void ForgetCrystal();
    // Reads the synthesizer's own calibration once it is found, so that each
    // synthesizer is tuned with its own crystal; forgotten when it is missed.
    void KnowCrystal();

private:
    TuneResult Send();
    TuneResult SendAndTell();
    void Adopt();

    SharedState& state_;
    int holds_ = 0;
    bool foundAtLastPoll_ = false;
    bool adoptAtFind_ = false;
    // The choice of synthesizer whose calibration is known; none: not known.
    std::optional<std::string> crystalKnownFor_;
};
