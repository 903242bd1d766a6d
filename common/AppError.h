#pragma once
#include <stdexcept>
#include <string>

// An operation that cannot go on throws this; the event dispatch shows its
// text in the program's error box and the program goes on.
class AppError : public std::runtime_error {
public:
    explicit AppError(const std::string& message) : std::runtime_error(message) {}
};

// What a division by zero reports, in the words of the platform's own error.
constexpr const char* DivisionByZeroMessage = "Floating point division by zero";
