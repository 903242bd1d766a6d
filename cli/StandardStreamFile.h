#pragma once
// An Intel hex file named "-": standard input or standard output. The windows
// read and write files by name, so standard input is first copied to a
// temporary file, and a file written for standard output is copied there
// afterwards.
#include <QTemporaryFile>
#include <istream>
#include <ostream>
#include <string>

// The file a command reads.
class InputFile {
public:
    // Copies all of `in` when `name` is "-". Throws AppError when that fails.
    InputFile(const std::string& name, std::istream& in);

    // For the windows.
    const std::string& path() const { return path_; }
    // For people: the name given, escaped (EscapedText), or "standard input".
    const std::string& shownName() const { return shownName_; }

private:
    QTemporaryFile copy_;
    std::string path_;
    std::string shownName_;
};

// The file a command writes.
class OutputFile {
public:
    // Throws AppError when the temporary file for "-" cannot be made.
    explicit OutputFile(const std::string& name);

    const std::string& path() const { return path_; }
    bool toStandardOutput() const { return toStandardOutput_; }
    // Copies the file written to `out` when it stands for standard output.
    void Deliver(std::ostream& out) const;

private:
    QTemporaryFile copy_;
    std::string path_;
    bool toStandardOutput_;
};
