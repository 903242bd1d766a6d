/*
 * Passes each write straight on to the target's buffer and keeps the reason for the first failure
 * until Finish() hands it over.
 */
#include "cli/CheckedOutput.h"

#include <cerrno>
#include <cstring>

std::optional<std::string> CheckedOutput::Finish() {
    stream_.flush();
    // Catches a stream that went bad without a failure being noted here; 0 stands for no known
    // reason.
    if (!stream_ && !failure_) NoteFailure(0);
    return failure_;
}

// The target's errno is read right after its failure, before anything else
// can change it.
CheckedOutput::int_type CheckedOutput::overflow(int_type c) {
    // An eof argument carries no character to write, so it only flushes.
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return sync() == 0 ? traits_type::not_eof(c) : traits_type::eof();
    // Cleared first, or a value left by some earlier call could be reported as the reason.
    errno = 0;
    if (traits_type::eq_int_type(target_.sputc(traits_type::to_char_type(c)), traits_type::eof())) {
        NoteFailure(errno);
        return traits_type::eof();
    }
    return c;
}

std::streamsize CheckedOutput::xsputn(const char* text, std::streamsize count) {
    errno = 0;
    const std::streamsize written = target_.sputn(text, count);
    if (written < count) NoteFailure(errno);
    return written;
}

int CheckedOutput::sync() {
    errno = 0;
    if (target_.pubsync() == 0) return 0;
    NoteFailure(errno);
    return -1;
}

void CheckedOutput::NoteFailure(int error) {
    if (!failure_) failure_ = error != 0 ? std::strerror(error) : "write error";
}
