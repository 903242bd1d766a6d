/*
 * Lets code that works on named files take "-" as well: InputFile fills a temporary file from the
 * stream at once, while OutputFile makes an empty one to be written by name before Deliver copies
 * it out. The temporary file belongs to the object, so the path is good only while that lives.
 */
#include "cli/StandardStreamFile.h"

#include <QDir>

#include "common/AppError.h"
#include "common/EscapedText.h"
#include "common/FileText.h"

namespace {

constexpr const char* StandardStreamName = "-";

// Made and kept open; removed when `file` goes.
std::string MadeTemporary(QTemporaryFile& file) {
    file.setFileTemplate(QDir::tempPath() + "/kelvane-cli-XXXXXX.hex");
    if (!file.open())
        throw AppError("Cannot make a temporary file: " + file.errorString().toStdString());
    return QFile::encodeName(file.fileName()).toStdString();
}

}  // namespace

InputFile::InputFile(const std::string& name, std::istream& in)
    : path_(name), shownName_(EscapedText(name)) {
    if (name != StandardStreamName) return;
    shownName_ = "standard input";
    path_ = MadeTemporary(copy_);
    // In pieces: whatever comes, only the disk holds all of it.
    char piece[1 << 16];
    bool written = true;
    // The count decides, not the stream's state: a short last piece sets the fail bit but still
    // has bytes to write.
    while (written && in.read(piece, sizeof piece).gcount() > 0)
        written = copy_.write(piece, in.gcount()) == in.gcount();
    if (!written || !copy_.flush())
        throw AppError("Cannot write \"" + path_ + "\": " + copy_.errorString().toStdString());
    copy_.close();
}

OutputFile::OutputFile(const std::string& name)
    : path_(name), toStandardOutput_(name == StandardStreamName) {
    if (!toStandardOutput_) return;
    path_ = MadeTemporary(copy_);
    copy_.close();
}

void OutputFile::Deliver(std::ostream& out) const {
    if (toStandardOutput_) out << ReadFileText(path_);
}
