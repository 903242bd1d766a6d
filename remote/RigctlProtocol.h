#pragma once
// The text protocol of a rig-control network daemon, as its network rig
// backend and the programs built on it speak it: one command per line,
// short or long form, answers in lines, errors as "RPRT n". A command that
// starts with "+", ";", "|" or "," asks for the extended answer: its name,
// each value under its own, and the report, every item ended by a line end
// ("+") or by that character, the last by a line end.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "remote/Rig.h"

// No command is longer; a longer line is answered with an error, and the
// server reads no further into it than this.
constexpr std::size_t RigctlMaxLineLength = 256;

// A command's name and form, and its outcome, as the protocol's source
// knows them.
struct RigctlCommand;
struct RigctlAnswer;

class RigctlSession {
public:
    explicit RigctlSession(Rig& rig);

    // The answer to one command line (without its line end), ready to send;
    // empty when the command sends nothing back.
    std::string HandleLine(std::string_view line);
    // The client asked to end the connection.
    bool Closing() const { return closing_; }
    // This client's last switch of the line that took was to transmit.
    bool Keyed() const { return keyed_; }

private:
    // Carries out one command on its arguments (the VFO, if named, first).
    RigctlAnswer Run(const RigctlCommand& command, std::span<const std::string_view> arguments);

    Rig& rig_;
    bool closing_ = false;
    bool keyed_ = false;
    bool modeLocked_ = false;  // as the client last set it
};

// Cuts a client's input into command lines however it arrives in pieces.
class RigctlLineSplitter {
public:
    void Append(std::string_view data) { input_.append(data); }

    // Takes the next whole line, without its LF or the CR before it. A line
    // longer than RigctlMaxLineLength comes out as its first
    // RigctlMaxLineLength + 1 characters, to be answered as too long, and
    // the rest of it is dropped, so that no client makes the server hold
    // more than a line of its input.
    bool NextLine(std::string& line);

private:
    std::string input_;      // from `start_` on not yet taken
    std::size_t start_ = 0;
    bool skipping_ = false;  // inside a line that was too long
};
