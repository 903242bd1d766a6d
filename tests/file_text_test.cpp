// Files written as the kernel and a shell would let any program write them:
// standard streams through the descriptor a redirect set up, links in
// folders anyone may write to as the kernel follows them. (Each writer's
// regular files: support/ReplacedFileTest.h.)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <utility>

#include "common/FileText.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

namespace {

// What ReplaceFile(path, contents) reports in a child that first arranges
// its descriptors with `setUp`: empty when it succeeded. The report comes
// back through a pipe of its own, whatever the child did to its streams.
std::string ErrorInChild(const std::function<void()>& setUp, const std::string& path,
                         const std::string& contents) {
    int report[2];
    if (::pipe(report) != 0) return "no pipe for the report";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        setUp();
        const std::string error = ErrorOf([&] { ReplaceFile(path, contents); });
        const bool sent = ::write(report[1], error.data(), error.size()) ==
                          static_cast<ssize_t>(error.size());
        ::_exit(sent ? 0 : 1);  // no atexit handlers or buffers of the parent's run
    }
    ::close(report[1]);
    std::string error;
    char buffer[256];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) error.append(buffer, n);
    ::close(report[0]);
    int status = -1;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return "no child";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child ended with status " + std::to_string(status);
    return error;
}

ino_t Inode(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_ino;
}

// A standard stream's name, or a descriptor's: "/dev/fd/" and the number.
struct StreamName {
    const char* name;
    int fd;  // -1: the descriptor the test opens, its number after the name
};

const StreamName StreamNames[] = {
    {"/dev/stdout", STDOUT_FILENO},
    {"/dev/stderr", STDERR_FILENO},
    {"/dev/fd/", -1},
    {"/proc/self/fd/", -1},
};

// The path that names `opened` as `stream` says, and the descriptor the
// child must have it on.
std::pair<std::string, int> Named(const StreamName& stream, int opened) {
    if (stream.fd >= 0) return {stream.name, stream.fd};
    return {stream.name + std::to_string(opened), opened};
}

TEST(ReplaceFile, AStreamRedirectedWithAppendIsAppendedTo) {
    TempDir dir;
    const std::string log = dir.file("log");
    for (const StreamName& stream : StreamNames) {
        SCOPED_TRACE(stream.name);
        WriteWholeFile(log, "log\n");
        const ino_t before = Inode(log);
        const int opened = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(opened, 0);
        const auto [path, fd] = Named(stream, opened);

        EXPECT_EQ(ErrorInChild([&, fd = fd] { ::dup2(opened, fd); }, path, "new\n"), "");

        ::close(opened);
        EXPECT_EQ(ReadWholeFile(log), "log\nnew\n");
        EXPECT_EQ(Inode(log), before);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                                std::filesystem::directory_iterator()), 1);
    }
}

TEST(ReplaceFile, AStreamRedirectedWithTruncateIsWrittenWhereTheShellLeftIt) {
    TempDir dir;
    const std::string out = dir.file("out");
    WriteWholeFile(out, "earlier run\n");
    const ino_t before = Inode(out);
    const int opened = ::open(out.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(opened, 0);
    // What the program wrote to its output before the file.
    const auto setUp = [opened] {
        ::dup2(opened, STDOUT_FILENO);
        if (::write(STDOUT_FILENO, "first\n", 6) != 6) ::_exit(2);
    };

    EXPECT_EQ(ErrorInChild(setUp, "/dev/stdout", "new\n"), "");

    ::close(opened);
    EXPECT_EQ(ReadWholeFile(out), "first\nnew\n");
    EXPECT_EQ(Inode(out), before);
}

TEST(ReplaceFile, APipeOnADescriptorGetsTheContents) {
    const std::string text = ":00000001FF\r\n";
    for (const StreamName& stream : StreamNames) {
        SCOPED_TRACE(stream.name);
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        const auto [path, fd] = Named(stream, ends[1]);
        const auto setUp = [&, fd = fd] {
            ::close(ends[0]);
            ::dup2(ends[1], fd);
        };

        // Less than the pipe holds: the child is done before it is read.
        EXPECT_EQ(ErrorInChild(setUp, path, text), "");

        ::close(ends[1]);
        std::string received;
        char buffer[256];
        for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) received.append(buffer, n);
        ::close(ends[0]);
        EXPECT_EQ(received, text);
    }
}

TEST(ReplaceFile, AStreamWhoseReaderLeftIsAnErrorNotTheEnd) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    const int writeEnd = ends[1];
    const std::string error =
        ErrorInChild([writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); }, "/dev/stdout", "text");
    ::close(writeEnd);
    EXPECT_EQ(error, "Cannot write \"/dev/stdout\": Broken pipe");
}

TEST(ReplaceFile, ADescriptorNotOpenIsAnError) {
    const int closed = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(closed, 0);
    ::close(closed);
    const std::string path = "/dev/fd/" + std::to_string(closed);
    EXPECT_EQ(ErrorOf([&] { ReplaceFile(path, "text"); }),
              "Cannot write \"" + path + "\": Bad file descriptor");
}

// Even where the kernel is set to follow every link, another user's link in
// a sticky folder leads nowhere, to a device or a pipe no more than to a file.
TEST(ReplaceFile, AnotherUsersLinkToADeviceInAStickyFolderIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link another owner";
    TempDir dir;
    const std::string folder = dir.file("shared");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
    const std::string link = folder + "/null";
    ASSERT_EQ(::symlink("/dev/null", link.c_str()), 0);
    if (::lchown(link.c_str(), UnprivilegedUser, UnprivilegedGroup) != 0)
        GTEST_SKIP() << "no other user to own a link here";

    EXPECT_EQ(ErrorOf([&] { ReplaceFile(link, "text"); }),
              "Cannot write \"" + link + "\": the symbolic link \"" + link +
                  "\" is another user's, in a folder anyone may write to"
                  " (the kernel refuses such links)");
    EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(link)));
}

}  // namespace
