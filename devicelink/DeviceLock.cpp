#include "devicelink/DeviceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "devicelink/DeviceDiscovery.h"

namespace {

// The identity as a file name: letters, digits, '.', '-' and '_' stay.
std::string FileNamePart(const std::string& identity) {
    std::string part;
    for (const char c : identity) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        part += plain ? c : '_';
    }
    return part.empty() ? "device" : part;
}

std::string Why(const std::string& path) { return path + ": " + std::strerror(errno); }

// "1234 Kelvane\n": the holder's process id and program name.
LockHolder ReadHolder(int fd) {
    char text[256];
    const ssize_t size = ::pread(fd, text, sizeof text, 0);
    if (size <= 0) return {};
    const char* end = text + size;
    LockHolder holder;
    const auto [stop, error] = std::from_chars(text, end, holder.pid);
    if (error != std::errc() || holder.pid <= 0 || stop == end || *stop != ' ') return {};
    const char* name = stop + 1;
    const char* line = std::find(name, end, '\n');
    if (line == end) return {};
    holder.program.assign(name, line);
    return holder;
}

// Takes the lock on `fd` if nobody has it; otherwise says who has.
LockState TryLock(int fd, const std::string& path) {
    LockState state;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        state.outcome = LockOutcome::Free;
    } else if (errno == EWOULDBLOCK) {
        state.outcome = LockOutcome::InUse;
        state.holder = ReadHolder(fd);
    } else {
        state.error = Why(path);
    }
    return state;
}

constexpr int OpenFlags = O_CLOEXEC | O_NOFOLLOW;

}  // namespace

std::string DeviceLockIdentity(const SharedState& state) {
    // The attached synthesizer that the choice names goes by its identity,
    // however a program named it: a program that chose none and one that
    // chose it by serial number, port or position take the same lock.
    if (const auto found = FindSynthesizerOnBus(state.productName, state.device))
        return SynthesizerIdentity(*found);
    return state.device.empty() ? state.productName : state.device;
}

std::string DeviceLockPath(const std::string& identity) {
    std::filesystem::path folder;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        folder = runtime;
    } else {
        std::error_code error;
        folder = std::filesystem::temp_directory_path(error);
        if (error) folder = "/tmp";
    }
    return (folder / ("kelvane-" + FileNamePart(identity) + ".lock")).string();
}

LockState LookAtDeviceLock(const std::string& identity) {
    const std::string path = DeviceLockPath(identity);
    // Looking creates nothing: no file, no holder.
    const int fd = ::open(path.c_str(), O_RDONLY | OpenFlags);
    LockState state;
    if (fd < 0) {
        if (errno == ENOENT)
            state.outcome = LockOutcome::Free;
        else
            state.error = Why(path);
        return state;
    }
    state = TryLock(fd, path);
    ::close(fd);  // frees the lock if it was taken just to look
    return state;
}

std::string DeviceLockMessage(const std::string& identity, const LockState& state) {
    const std::string device = "The synthesizer \"" + identity + "\"";
    switch (state.outcome) {
    case LockOutcome::Free: return {};
    case LockOutcome::InUse:
        if (state.holder.program.empty()) return device + " is in use by another program.";
        return device + " is in use by " + state.holder.program + " (process " +
               std::to_string(state.holder.pid) + ").";
    case LockOutcome::Unavailable:
        return "Cannot lock the synthesizer \"" + identity + "\": " + state.error;
    }
    return {};
}

DeviceLock::DeviceLock(const std::string& identity, const std::string& program) {
    const std::string path = DeviceLockPath(identity);
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | OpenFlags, 0644);
    // Another user's lock file can still be locked, and read, but not written.
    if (fd_ < 0 && errno == EACCES) fd_ = ::open(path.c_str(), O_RDONLY | OpenFlags);
    if (fd_ < 0) {
        state_.error = Why(path);
        return;
    }
    state_ = TryLock(fd_, path);
    if (!Held()) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    const std::string holder = std::to_string(::getpid()) + " " + program + "\n";
    // Who holds it is a courtesy to the next one: the lock holds without it.
    if (::ftruncate(fd_, 0) != 0) return;
    [[maybe_unused]] const ssize_t written = ::pwrite(fd_, holder.data(), holder.size(), 0);
}

DeviceLock::~DeviceLock() {
    if (fd_ < 0) return;
    // Still locked while it is emptied, so no new holder's name is lost.
    [[maybe_unused]] const int emptied = ::ftruncate(fd_, 0);
    ::close(fd_);
}
