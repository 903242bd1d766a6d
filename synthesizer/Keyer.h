#pragma once
// The transmitter's keying: the synthesizer's RX/TX line, and frequency-shift
// keying from its CW key, which holds the tuner while it runs.
#include <optional>

#include "common/Event.h"
#include "devicelink/SharedState.h"
#include "synthesizer/Tuner.h"

// The CW key as keying last read it: down sends the shifted frequency
// (mark), up the output frequency (space).
enum class KeyPosition { NotRead, Up, Down };

// What became of a switch of the RX/TX line.
enum class RxTxResult {
    Done,     // the line is as asked
    Offline,  // the synthesizer is missing; the line is as it was
    Busy,     // transmit was asked while keying or a maintenance job holds the tuner
};

class Keyer {
public:
    Keyer(SharedState& state, Tuner& tuner);
    // Keying ends: the link it kept open closes.
    ~Keyer();
    Keyer(const Keyer&) = delete;
    Keyer& operator=(const Keyer&) = delete;

    // The RX/TX line (true: transmit). Receive is never refused: it is the
    // safe state. The search's errors pass as AppError.
    RxTxResult SwitchRxTx(bool transmit);
    // The line as last set.
    bool Transmitting() const { return state_.rxTxKeyed; }
    // The line to receive, for a job about to change what the synthesizer
    // stores or a program about to end. A missing synthesizer, or one the
    // search fails on, is left as it is; keying goes on.
    void Receive();
    // From now on, every poll that finds the synthesizer after it was
    // missing puts its line to receive, so that a line a program that
    // crashed left keyed is not inherited. The controllers take charge
    // (Kelvane, serve); a one-shot command does not.
    void TakeCharge();

    // Keeps a link to the synthesizer open and keys between the output
    // frequency (key up) and that plus the FSK shift (key down), each poll
    // of the key sending the one it calls for. False, and nothing kept, when
    // the synthesizer is missing; the search's errors pass as AppError.
    bool StartKeying();
    void StopKeying();
    bool Keying() const { return hold_.has_value(); }
    // One look at the key, on the kept link; a key that moved is told.
    void PollKey();
    KeyPosition Key() const;

    // After the line, the keying or the key changed.
    Event<> changed;

private:
    SharedState& state_;
    Tuner& tuner_;
    std::optional<Tuner::Hold> hold_;
    int polledListener_ = 0;
};
