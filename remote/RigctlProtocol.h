#pragma once
// The text protocol of a rig-control network daemon, as its network rig
// backend and the programs built on it speak it: a stream of commands, short
// or long form, several to a line if a client likes, answers in lines,
// errors as "RPRT n". A command that starts with a punctuation character
// (but a backslash, "_", "#", "(" and ")") asks for the extended answer: its name,
// each value under its own, and the report, every item ended by that
// character ("+": a line end), the last by a line end. "#" starts a comment
// that runs to the line end.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "remote/Rig.h"

// No word (a command, a number, a name) is longer; a longer one is answered
// with an error and the rest of its line dropped, so that no client makes the
// server hold more than this of its input. Lines have no limit of their own.
constexpr std::size_t RigctlMaxWordLength = 4096;

// The mode and passband the clients set. Nothing on the synthesizer follows
// them, but every client of one server reads back what the last one set,
// as a program that sets its mode and then polls expects.
struct RigctlMode {
    std::string name = "USB";
    long passband = 2400;  // Hz
    bool locked = false;   // a mode set changes nothing
};

// A command's name and form, and its outcome, as the protocol's source
// knows them.
struct RigctlCommand;
struct RigctlAnswer;

class RigctlSession {
public:
    // With a mode of its own, or the one its server shares among its clients.
    explicit RigctlSession(Rig& rig);
    RigctlSession(Rig& rig, RigctlMode& mode);
    RigctlSession(const RigctlSession&) = delete;
    RigctlSession& operator=(const RigctlSession&) = delete;

    // Takes what the client sent next, however it arrives in pieces.
    void Receive(std::string_view data);
    // Runs the next command whose words have all come, as rigctld does: a
    // command that needs nothing more runs at once, without waiting for
    // its line end. `sent` gets the command as the client wrote it, `answer`
    // what goes back (empty when nothing does). False when no command is
    // whole yet, and once the client has asked to close.
    bool RunNext(std::string& sent, std::string& answer);
    // Every command of one line (without its line end), answered in turn.
    std::string HandleLine(std::string_view line);

    // The client asked to end the connection.
    bool Closing() const { return closing_; }
    // This client's last switch of the line that took was to transmit.
    bool Keyed() const { return keyed_; }

private:
    struct Parsed;
    Parsed ParseNext() const;
    std::string Answer(const Parsed& parsed);
    // Carries out one command on its own arguments, the VFO word taken off.
    RigctlAnswer Run(const RigctlCommand& command, std::span<const std::string_view> arguments);

    Rig& rig_;
    RigctlMode ownMode_;
    RigctlMode& mode_;
    std::string pending_;          // received; from `at_` on not yet run
    std::size_t at_ = 0;
    bool skippingLine_ = false;    // inside a comment or a line with a word too long
    bool closing_ = false;
    bool keyed_ = false;
};
