#include "devicelink/DeviceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>

#include "common/EscapedText.h"
#include "devicelink/DeviceDiscovery.h"

// The emulator's folder for its synthesizers' locks, where it takes
// libusb's place (usbsim/UsbSim.h); null with the real libusb.
extern "C" const char* kelvane_emulated_lock_folder() __attribute__((weak));

namespace {

// Nothing at the lock's place is followed, waited on (a FIFO) or taken as
// the program's terminal.
constexpr int OpenFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
// Readable by every user: another user's program locks it read-only.
constexpr mode_t LockFileMode = 0644;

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

LockState Failure(std::string error, bool untrusted) {
    LockState state;
    state.error = std::move(error);
    state.untrusted = untrusted;
    return state;
}

const char* KindOf(mode_t mode) {
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "no regular file";
}

// Why the file at `path` is no lock file to trust; none when it is one. A
// file that another user owns and others may write could hold any holder.
std::optional<LockState> Distrusted(const struct stat& status, const std::string& path) {
    if (!S_ISREG(status.st_mode))
        return Failure(path + " is " + KindOf(status.st_mode) + ", not a lock file", true);
    const bool foreign = status.st_uid != ::geteuid() && status.st_uid != 0;
    if (foreign && (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return Failure(path + " is another user's file that others may write to, not a lock file",
                       true);
    return std::nullopt;
}

// A lock file opened, or why none was.
struct OpenedLockFile {
    int fd = -1;
    LockState failure;    // fd < 0: why
    bool absent = false;  // fd < 0 as nothing stands at the lock's place
};

OpenedLockFile Checked(int fd, const std::string& path) {
    struct stat status;
    std::optional<LockState> distrusted =
        ::fstat(fd, &status) == 0 ? Distrusted(status, path) : Failure(Why(path), true);
    if (!distrusted) return {.fd = fd, .failure = {}};
    ::close(fd);
    return {.failure = *distrusted};
}

// Why what stands at `path` could not be opened: what it is when it is no
// lock file; a file this user cannot open is no lock file to trust either.
OpenedLockFile Unopened(const std::string& path) {
    const int error = errno;
    if (error == ENOENT) return {.failure = Failure(Why(path), false), .absent = true};
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) return {.failure = Failure(Why(path), false)};
    if (auto distrusted = Distrusted(status, path)) return {.failure = *distrusted};
    errno = error;
    return {.failure = Failure(Why(path), true)};
}

// The file at `path` as it stands, read-write where this user may write it.
OpenedLockFile OpenAsItIs(const std::string& path, int access) {
    int fd = ::open(path.c_str(), access | OpenFlags);
    // Another user's lock file can still be locked, and read, but not written.
    if (fd < 0 && errno == EACCES && access != O_RDONLY)
        fd = ::open(path.c_str(), O_RDONLY | OpenFlags);
    return fd < 0 ? Unopened(path) : Checked(fd, path);
}

// Made only where nothing stands, so that no file put there is taken over;
// where another program made it meanwhile, its file as it stands.
OpenedLockFile OpenOrCreate(const std::string& path) {
    if (OpenedLockFile opened = OpenAsItIs(path, O_RDWR); !opened.absent) return opened;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | OpenFlags, LockFileMode);
    if (fd < 0 && errno == EEXIST) return OpenAsItIs(path, O_RDWR);
    if (fd < 0) return {.failure = Failure(Why(path), false)};
    // The umask would keep other users' programs from opening it.
    [[maybe_unused]] const int readable = ::fchmod(fd, LockFileMode);
    return {.fd = fd, .failure = {}};
}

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

std::filesystem::path LockFolder() {
    if (kelvane_emulated_lock_folder != nullptr) return kelvane_emulated_lock_folder();
    std::error_code error;
    return std::filesystem::is_directory("/run/lock", error) ? "/run/lock" : "/var/lock";
}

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
    return (LockFolder() / ("kelvane-" + FileNamePart(identity) + ".lock")).string();
}

LockState LookAtDeviceLock(const std::string& identity) {
    const std::string path = DeviceLockPath(identity);
    // Looking creates nothing: no file, no holder.
    const OpenedLockFile opened = OpenAsItIs(path, O_RDONLY);
    if (opened.absent) return {.outcome = LockOutcome::Free, .holder = {}, .error = {}};
    if (opened.fd < 0) return opened.failure;
    const LockState state = TryLock(opened.fd, path);
    ::close(opened.fd);  // frees the lock if it was taken just to look
    return state;
}

bool DeviceLockRefuses(const LockState& state) {
    return state.outcome == LockOutcome::InUse || state.untrusted;
}

std::string DeviceLockMessage(const std::string& identity, const LockState& state) {
    // The identity and the holder's name may hold any bytes of a device or a file.
    const std::string shown = "\"" + EscapedText(identity) + "\"";
    switch (state.outcome) {
    case LockOutcome::Free: return {};
    case LockOutcome::InUse:
        if (state.holder.program.empty())
            return "The synthesizer " + shown + " is in use by another program.";
        return "The synthesizer " + shown + " is in use by " + EscapedText(state.holder.program) +
               " (process " + std::to_string(state.holder.pid) + ").";
    case LockOutcome::Unavailable:
        return "Cannot lock the synthesizer " + shown + ": " + state.error;
    }
    return {};
}

DeviceLock::DeviceLock(const std::string& identity, const std::string& program) {
    const std::string path = DeviceLockPath(identity);
    const OpenedLockFile opened = OpenOrCreate(path);
    if (opened.fd < 0) {
        state_ = opened.failure;
        return;
    }
    state_ = TryLock(opened.fd, path);
    if (!Held()) {
        ::close(opened.fd);
        return;
    }
    fd_ = opened.fd;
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
