#pragma once
#include <functional>
#include <optional>
#include <string>

// Writes `contents` to `path`. A regular file, or none yet, is written as a
// new file beside it, under a name of its own, that takes its place only
// when complete, so a failure part-way loses nothing. A symbolic
// link stays a link: the file it leads to is replaced. Another user's link in
// a sticky folder anyone may write to is refused, as the kernel refuses it.
// The new file keeps the
// old one's permission bits, and a file the user may not write is refused and
// left as it is. Anything else that exists there (a pipe, a device, a socket)
// is written in place and never replaced; a FIFO that nothing reads from is
// refused at once, not waited on. /dev/stdout, /dev/stderr,
// /dev/fd/N and /proc/self/fd/N are written through the descriptor already
// open, as a shell's redirect left it: a log opened with >> is appended to.
// A pipe whose reader goes away is an error, not the end of the program.
// Throws AppError "Cannot write \"<path>\": <system reason>".
void ReplaceFile(const std::string& path, const std::string& contents);

// As ReplaceFile, once the folders the path names are there: those missing
// are made first (a first start, before the settings' folder exists).
void ReplaceFileMakingFolders(const std::string& path, const std::string& contents);

// Writes `contents` as a new file in `folder`, under the first of
// nameFor(1), nameFor(2), ... that no file has: written whole under a name
// of its own first, then given that name by a link, which never replaces
// anything, so no reader sees it half written and two writers never share
// a file. Returns its path. Throws AppError "Cannot write ..." with the
// system's reason.
std::string CreateNewFile(const std::string& folder, const std::function<std::string(int)>& nameFor,
                          const std::string& contents);

// A file that goes with the one at `path`, beside it and named after it:
// ("/home/op/Kelvane.ini", "memories") gives "/home/op/Kelvane-memories.txt".
// An empty path gives an empty one.
std::string CompanionFilePath(const std::string& path, const std::string& kind);

// `text` as part of a file name: letters, digits, '.', '_', '@' and '-'
// stay, any other byte becomes %XX, so that no two texts give the same part
// and none leads out of its folder.
std::string FileNamePart(const std::string& text);

// The whole contents of a file. Throws AppError "Cannot open \"<path>\": ..."
// or "Cannot read \"<path>\": ..." with the system's reason.
std::string ReadFileText(const std::string& path);

// A file read line by line as it is needed, never more than a buffer ahead,
// so a huge file or line costs no memory. LF, CR LF and CR alone each end a
// line. Closed when it goes.
class FileLines {
public:
    // Throws AppError "Cannot open \"<path>\": ..." with the system's reason.
    explicit FileLines(const std::string& path);
    ~FileLines();
    FileLines(const FileLines&) = delete;
    FileLines& operator=(const FileLines&) = delete;

    // The next line without its end; false at the end of the file. A line
    // longer than `longest` comes as its first longest + 1 characters, and
    // the next call goes on within it. Throws AppError "Cannot read ...".
    bool Next(std::string& line, std::size_t longest);

private:
    int Get();  // the next byte, or -1 at the end
    int Peek();

    std::string path_;
    int fd_;
    char buffer_[65536];
    std::size_t at_ = 0;
    std::size_t held_ = 0;
};

// The whole contents of the regular file at `path`; nothing when it cannot
// be opened (none there, or not the user's to read). What is no regular
// file is refused at once, without waiting for a FIFO's writer: throws
// AppError "Cannot read \"<path>\": it is a FIFO, not a regular file" (a
// character device, a block device, a socket), "...: Is a directory", or
// "Cannot read ..." with the system's reason.
std::optional<std::string> ReadRegularFileText(const std::string& path);
