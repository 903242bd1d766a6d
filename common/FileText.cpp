#include "common/FileText.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string_view>
#include <utility>

#include "common/AppError.h"
#include "common/EscapedText.h"
#include "common/NumberText.h"

namespace {

// As the kernel's limit on links in one path.
constexpr int MaxLinks = 40;

// The path as a person reads it: no byte of a file name moves a cursor.
[[noreturn]] void Failed(const char* what, const std::string& path, const std::string& reason) {
    throw AppError(std::string("Cannot ") + what + " \"" + EscapedText(path) + "\": " + reason);
}

[[noreturn]] void Failed(const char* what, const std::string& path, int error) {
    Failed(what, path, std::strerror(error));
}

// Closes the descriptor on every path; Close() reports what close() found,
// since a failed close can be the first sign of a lost write.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    bool Close() { return ::close(std::exchange(fd_, -1)) == 0; }

private:
    int fd_;
};

// As the kernel's fs.protected_symlinks: in a sticky folder anyone may write
// to, only the writer's own links and the folder owner's are followed, so no
// other user can aim a name there at the writer's files. Judged here, where
// the link is followed, whatever the kernel is set to.
void RefuseAnotherUsersLink(const std::filesystem::path& link, ::uid_t owner,
                            const std::string& path) {
    const std::filesystem::path folder = link.has_parent_path() ? link.parent_path() : ".";
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) Failed("write", path, errno);
    const bool openSticky = (status.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
    if (openSticky && owner != ::geteuid() && owner != status.st_uid)
        Failed("write", path,
               "the symbolic link \"" + link.string() +
                   "\" is another user's, in a folder anyone may write to"
                   " (the kernel refuses such links)");
}

// The file a write to `path` really changes: the end of its chain of
// symbolic links, which need not exist yet.
std::filesystem::path FinalTarget(const std::string& path) {
    std::filesystem::path target = path;
    for (int links = 0; links <= MaxLinks; ++links) {
        struct stat link {};
        if (::lstat(target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return target;
        RefuseAnotherUsersLink(target, link.st_uid, path);
        std::error_code error;
        const std::filesystem::path next = std::filesystem::read_symlink(target, error);
        if (error) Failed("write", path, error.value());
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    Failed("write", path, ELOOP);
}

[[noreturn]] void Discard(const std::string& temporary, const std::string& path, int error) {
    ::unlink(temporary.c_str());
    Failed("write", path, error);
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0 && errno != EINTR) return false;
        if (written > 0) data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool ReadAll(int fd, std::string& text) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0) return true;
        if (got > 0) text.append(buffer, static_cast<std::size_t>(got));
        else if (errno != EINTR) return false;
    }
}

// While it lives, a reader that goes away makes write() fail with EPIPE
// instead of ending the program with SIGPIPE; a SIGPIPE raised meanwhile is
// taken back unless one was already pending.
class PipeSignalHeld {
public:
    PipeSignalHeld() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
        wasPending_ = Pending();
    }
    ~PipeSignalHeld() {
        if (!wasPending_ && Pending()) {
            const timespec now{};
            while (::sigtimedwait(&pipe_, nullptr, &now) < 0 && errno == EINTR) {}
        }
        ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    PipeSignalHeld(const PipeSignalHeld&) = delete;
    PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

private:
    bool Pending() const {
        sigset_t pending;
        ::sigpending(&pending);
        return sigismember(&pending, SIGPIPE) == 1;
    }

    sigset_t pipe_{};
    sigset_t old_{};
    bool wasPending_ = false;
};

void WriteToStream(int fd, const std::string& path, const std::string& contents) {
    const PipeSignalHeld pipeSignal;
    if (!WriteAll(fd, contents)) Failed("write", path, errno);
}

// A pipe, a device or a socket cannot be replaced without destroying it, and
// is written as it stands: no new file, no truncation. The open does not
// wait: a FIFO that nothing reads from would hold a window until it is
// killed, so it is refused at once. The writes then wait for the reader as
// any program's do.
void WriteInPlace(const std::string& path, ::mode_t mode, const std::string& contents) {
    Descriptor file(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0 && errno == ENXIO && S_ISFIFO(mode))
        Failed("write", path, "nothing reads from this FIFO");
    if (file.get() < 0) Failed("write", path, errno);
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        Failed("write", path, errno);
    WriteToStream(file.get(), path, contents);
    if (!file.Close()) Failed("write", path, errno);
}

// The descriptor of this process that `path` names in one of the usual
// forms: /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N.
std::optional<int> DescriptorNamed(const std::string& path) {
    if (path == "/dev/stdout") return STDOUT_FILENO;
    if (path == "/dev/stderr") return STDERR_FILENO;
    for (const std::string_view folder : {"/dev/fd/", "/proc/self/fd/"}) {
        if (!path.starts_with(folder)) continue;
        const char* const end = path.data() + path.size();
        unsigned fd = 0;  // unsigned: no sign is taken
        const auto [last, error] = std::from_chars(path.data() + folder.size(), end, fd);
        if (error == std::errc() && last == end && fd <= INT_MAX) return static_cast<int>(fd);
    }
    return std::nullopt;
}

std::string TemporaryName(const std::string& target) {
    static constexpr std::string_view Letters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::uniform_int_distribution<std::size_t> letter(0, Letters.size() - 1);
    std::string name = target + '.';
    for (int n = 0; n < 6; ++n) name += Letters[letter(random)];
    return name;
}

// A file of its own beside `target`, which this open alone makes: nothing
// already there, file or link, is ever opened. Not mkostemp: its 0600
// would leave a new file without the mode the umask gives it.
int CreateTemporary(const std::string& target, ::mode_t mode, std::string& temporary) {
    for (int tries = 0; tries < 100; ++tries) {
        temporary = TemporaryName(target);
        const int fd = ::open(temporary.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// `contents` written whole and synced into a new temporary file beside
// `target`, with `mode` (set as it is, past the umask, when `exactMode`);
// returns its name. A failure removes it and says `path`.
std::string WrittenTemporary(const std::string& target, ::mode_t mode, bool exactMode,
                             const std::string& contents, const std::string& path) {
    std::string temporary;
    Descriptor file(CreateTemporary(target, mode, temporary));
    if (file.get() < 0) Failed("write", path, errno);
    const bool written = (!exactMode || ::fchmod(file.get(), mode) == 0) &&
                         WriteAll(file.get(), contents) && ::fsync(file.get()) == 0;
    const int writeError = errno;
    const bool closed = file.Close();
    if (!written || !closed) Discard(temporary, path, written ? errno : writeError);
    return temporary;
}

}  // namespace

void ReplaceFile(const std::string& path, const std::string& contents) {
    // Reopened, a log redirected with >> would be replaced, not appended to.
    if (const std::optional<int> fd = DescriptorNamed(path))
        return WriteToStream(*fd, path, contents);

    // The links are judged before anything follows them, so that a pipe or a
    // device at the end is no way past the rule either.
    const std::string target = FinalTarget(path).string();
    // The kernel follows the links itself here, /proc's too.
    struct stat given {};
    if (::stat(path.c_str(), &given) == 0 && !S_ISREG(given.st_mode))
        return WriteInPlace(path, given.st_mode, contents);

    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    // The rename needs only the directory's permission, so ask about the file
    // itself as opening it for writing would: with the effective ids.
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        Failed("write", path, errno);
    const ::mode_t mode = exists ? old.st_mode & 0777 : 0666;

    // The umask is for new files, not for one that takes an old one's place.
    const std::string temporary = WrittenTemporary(target, mode, exists, contents, path);
    if (::rename(temporary.c_str(), target.c_str()) != 0) Discard(temporary, path, errno);
}

std::string CreateNewFile(const std::string& folder, const std::function<std::string(int)>& nameFor,
                          const std::string& contents) {
    const std::string first = (std::filesystem::path(folder) / nameFor(1)).string();
    // Only its owner reads it, as one that mkstemp would make.
    const std::string temporary = WrittenTemporary(
        (std::filesystem::path(folder) / ".new").string(), 0600, true, contents, first);
    for (int n = 1;; ++n) {
        const std::string path = (std::filesystem::path(folder) / nameFor(n)).string();
        if (::link(temporary.c_str(), path.c_str()) == 0) {
            ::unlink(temporary.c_str());
            return path;
        }
        if (errno != EEXIST) Discard(temporary, path, errno);
    }
}

void ReplaceFileMakingFolders(const std::string& path, const std::string& contents) {
    const std::filesystem::path target(path);
    // A folder that cannot be made is said by the write that follows.
    std::error_code ignored;
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ignored);
    ReplaceFile(path, contents);
}

std::string CompanionFilePath(const std::string& path, const std::string& kind) {
    if (path.empty()) return "";
    const std::filesystem::path file(path);
    return (file.parent_path() / (file.stem().string() + "-" + kind + ".txt")).string();
}

std::string FileNamePart(const std::string& text) {
    std::string part;
    for (const char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '@' || c == '-';
        part += plain ? std::string(1, c) : "%" + HexText(static_cast<unsigned char>(c), 2);
    }
    return part;
}

std::string ReadFileText(const std::string& path) {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) Failed("open", path, errno);
    std::string text;
    if (!ReadAll(file.get(), text)) Failed("read", path, errno);
    return text;
}

FileLines::FileLines(const std::string& path)
    : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0) Failed("open", path, errno);
}

FileLines::~FileLines() { ::close(fd_); }

int FileLines::Peek() {
    if (at_ == held_) {
        ssize_t got;
        do {
            got = ::read(fd_, buffer_, sizeof buffer_);
        } while (got < 0 && errno == EINTR);
        if (got < 0) Failed("read", path_, errno);
        at_ = 0;
        held_ = static_cast<std::size_t>(got);
        if (got == 0) return -1;
    }
    return static_cast<unsigned char>(buffer_[at_]);
}

int FileLines::Get() {
    const int c = Peek();
    if (c >= 0) ++at_;
    return c;
}

bool FileLines::Next(std::string& line, std::size_t longest) {
    line.clear();
    int c = Get();
    if (c < 0) return false;
    for (; c >= 0; c = Get()) {
        if (c == '\n') break;
        if (c == '\r') {
            if (Peek() == '\n') Get();
            break;
        }
        line += static_cast<char>(c);
        if (line.size() > longest) break;
    }
    return true;
}

namespace {

// What stands at a path instead of a regular file, for a person.
std::string NotARegularFile(::mode_t mode) {
    if (S_ISDIR(mode)) return std::strerror(EISDIR);
    const char* kind = S_ISFIFO(mode)   ? "a FIFO"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                       : S_ISSOCK(mode) ? "a socket"
                                        : "something else";
    return std::string("it is ") + kind + ", not a regular file";
}

}  // namespace

std::optional<std::string> ReadRegularFileText(const std::string& path) {
    // Not waiting in the open, for a FIFO without a writer, nor taking a
    // terminal; judged on what was opened, which no rename can swap.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status {};
    if (file.get() < 0) {
        // A socket never opens, and is said all the same.
        if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
            Failed("read", path, NotARegularFile(status.st_mode));
        return std::nullopt;
    }
    if (::fstat(file.get(), &status) != 0) Failed("read", path, errno);
    if (!S_ISREG(status.st_mode)) Failed("read", path, NotARegularFile(status.st_mode));
    std::string text;
    if (!ReadAll(file.get(), text)) Failed("read", path, errno);
    return text;
}
