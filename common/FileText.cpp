#include "common/FileText.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/AppError.h"

namespace {

[[noreturn]] void WriteFailed(const std::string& path, const std::string& temporary, int error) {
    std::remove(temporary.c_str());
    throw AppError("Cannot write \"" + path + "\": " + std::strerror(error));
}

}  // namespace

void ReplaceFile(const std::string& path, const std::string& contents) {
    const std::string temporary = path + ".new";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) WriteFailed(path, temporary, errno);
    const bool written = std::fwrite(contents.data(), 1, contents.size(), file) == contents.size() &&
                         std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
    const int writeError = errno;
    if (std::fclose(file) != 0 || !written) WriteFailed(path, temporary, written ? errno : writeError);
    if (std::rename(temporary.c_str(), path.c_str()) != 0) WriteFailed(path, temporary, errno);
}
