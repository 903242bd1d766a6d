#pragma once
// Standard output, watched: the first write that fails is noted with its
// reason, so that the tool says so and fails instead of ending as if all
// was printed (a full disk, a reader that went away).
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>

class CheckedOutput : private std::streambuf {
public:
    explicit CheckedOutput(std::ostream& target) : target_(*target.rdbuf()), stream_(this) {}
    CheckedOutput(const CheckedOutput&) = delete;
    CheckedOutput& operator=(const CheckedOutput&) = delete;

    // Writes to the target unbuffered.
    std::ostream& stream() { return stream_; }
    // Flushes; why the first write that failed failed, if one did.
    std::optional<std::string> Finish();

private:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;
    void NoteFailure(int error);

    std::streambuf& target_;
    std::ostream stream_;
    std::optional<std::string> failure_;
};
