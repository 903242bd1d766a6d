/*
 * Each test runs once per FileWriter that the instantiating program supplies, and knows nothing of
 * the formats written. A test sets up a target in its own temporary folder, has the writer replace
 * it, then compares the result with what the same writer puts into a fresh file. Hence a writer
 * must give the same bytes each time for one version, and different bytes for versions 1 and 2, or
 * a replacement could not be told from a file left as it was. Failures are compared by their exact
 * message, and leftovers are looked for by name beside the target.
 */
#pragma once
// Checks shared by every writer that replaces a whole file: a file the user
// may not write is refused and kept, a symbolic link stays a link and its
// target gets the new contents (unless the kernel would refuse to follow it),
// the file keeps its permission bits, a pipe or a device is written into, not
// replaced, and the temporary file is the writer's own and never left behind.
// A test program instantiates the suite with its writers:
//   INSTANTIATE_TEST_SUITE_P(Hex, ReplacedFile, ::testing::Values(FileWriter{...}));
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FileSizeLimit.h"
#include "TempDir.h"
#include "Unprivileged.h"

// One writer under test. It reports failure by throwing AppError, whose text the tests compare
// word for word.
struct FileWriter {
    const char* name;
    // Writes the version-th of several different contents to the path.
    std::function<void(const std::string& path, int version)> write;
};

// GoogleTest finds this by argument lookup and shows the name in its messages; otherwise it would
// print the struct's raw bytes.
inline void PrintTo(const FileWriter& writer, std::ostream* out) { *out << writer.name; }

// Passed as the last argument of INSTANTIATE_TEST_SUITE_P, it ends each test's name with the
// writer's. GoogleTest then needs names that are unique and made of letters and digits.
inline std::string WriterName(const ::testing::TestParamInfo<FileWriter>& info) {
    return info.param.name;
}

class ReplacedFile : public ::testing::TestWithParam<FileWriter> {
protected:
    void Write(const std::filesystem::path& path, int version) const {
        GetParam().write(path.string(), version);
    }

    // What the writer puts into a fresh file.
    std::string Contents(int version) const {
        const std::filesystem::path reference = temp.path() / "reference";
        Write(reference, version);
        const std::string text = ReadWholeFile(reference);
        // Removed so that the next call again writes a new file instead of replacing one.
        std::filesystem::remove(reference);
        return text;
    }

    // The permission bits in octal, as chmod takes them: "0640".
    static std::string Mode(const std::filesystem::path& path) {
        // Room for more than four digits: a status without known permissions (0xFFFF) prints as
        // 177777, which still fits with its terminator.
        char text[8];
        std::snprintf(text, sizeof text, "%04o",
                      static_cast<unsigned>(std::filesystem::status(path).permissions()));
        return text;
    }

    using Names = std::vector<std::string>;

    // The names beside `path` that begin with its own and a dot, as its
    // temporary files' do.
    static Names NamesBeside(const std::filesystem::path& path) {
        Names names;
        // With the dot, "target" gives "target.", so "target.new" is found while the target itself
        // and "reference" are not.
        const std::string prefix = path.filename().string() + ".";
        for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
            std::string name = entry.path().filename().string();
            if (name.starts_with(prefix)) names.push_back(std::move(name));
        }
        // A directory is listed in no fixed order, and the callers compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Must stay declared before `path`, whose initializer uses it.
    TempDir temp;
    std::filesystem::path path = temp.path() / "target";
};

TEST_P(ReplacedFile, AFileTheUserMayNotWriteIsRefusedAndKept) {
    namespace fs = std::filesystem;
    Write(path, 1);
    fs::permissions(path, fs::perms(0444));
    // Only the file's own mode protects it: the directory is open to all.
    fs::permissions(temp.path(), fs::perms::all);

    // Root may write despite mode 0444, so the write runs as another user. Since the open folder
    // would let that user rename a new file over this one, the refusal has to come from the file's
    // own mode.
    const auto error = ErrorAsUnprivilegedUser([&] { Write(path, 2); });
    if (!error) GTEST_SKIP() << "no unprivileged user to run as here";

    EXPECT_EQ(*error, "Cannot write \"" + path.string() + "\": Permission denied");
    EXPECT_EQ(ReadWholeFile(path), Contents(1));
    EXPECT_EQ(Mode(path), "0444");
    EXPECT_EQ(NamesBeside(path), Names{});
}

TEST_P(ReplacedFile, ASymbolicLinkIsFollowed) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        bool targetExists;
    };
    // In the second case the chain of links dangles, and the writer has to create the file at its
    // end.
    for (const Case& c : {Case{"to an existing file", true}, Case{"to a file not yet there", false}}) {
        SCOPED_TRACE(c.what);
        // target -> <absolute>/data/hop -> real: the second link is relative
        // to its own directory, not to the first link's.
        const fs::path data = temp.path() / "data";
        fs::create_directories(data);
        if (c.targetExists) Write(data / "real", 1);
        fs::create_symlink("real", data / "hop");
        fs::create_symlink(data / "hop", path);

        Write(path, 2);

        ASSERT_TRUE(fs::is_symlink(fs::symlink_status(path)));
        EXPECT_EQ(fs::read_symlink(path), data / "hop");
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(data / "hop")));
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(data / "real")));
        EXPECT_EQ(ReadWholeFile(data / "real"), Contents(2));
        // A temporary file could be left beside the link given or beside the file it leads to, so
        // both places are checked.
        EXPECT_EQ(NamesBeside(path), Names{});
        EXPECT_EQ(NamesBeside(data / "real"), Names{});
        fs::remove_all(data);
        fs::remove(path);
    }
}

TEST_P(ReplacedFile, ALoopOfLinksIsRefused) {
    namespace fs = std::filesystem;
    // target -> other -> target: following the links never reaches a file.
    fs::create_symlink("other", path);
    fs::create_symlink("target", temp.path() / "other");
    try {
        Write(path, 1);
        FAIL() << "no error";
    } catch (const AppError& error) {
        EXPECT_STREQ(error.what(),
                     ("Cannot write \"" + path.string() + "\": Too many levels of symbolic links")
                         .c_str());
    }
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path)));
    EXPECT_EQ(fs::read_symlink(path), "other");
    EXPECT_EQ(NamesBeside(path), Names{});
}

TEST_P(ReplacedFile, TheFileKeepsItsPermissionBits) {
    namespace fs = std::filesystem;
    // Under the common umask 022 a new file gets 0644, which is none of these, so a replacement
    // that did not take over the old mode would show.
    for (const unsigned mode : {0600u, 0640u, 0664u, 0604u}) {
        Write(path, 1);
        fs::permissions(path, fs::perms(mode));
        const std::string before = Mode(path);
        Write(path, 2);
        EXPECT_EQ(Mode(path), before);
        EXPECT_EQ(ReadWholeFile(path), Contents(2));
        fs::remove(path);
    }
}

TEST_P(ReplacedFile, ANewFileGetsTheUsualMode) {
    // The umask belongs to the whole process; the destructor puts it back even when an assertion
    // leaves the test early.
    struct RestoreMask {
        ::mode_t mask;
        ~RestoreMask() { ::umask(mask); }
    } restore{::umask(027)};
    Write(path, 1);
    // 0666 without the bits of 027 is 0640. A private temporary file's 0600 would not do here.
    EXPECT_EQ(Mode(path), "0640");
}

TEST_P(ReplacedFile, AFifoGetsTheContentsAndStaysAFifo) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // A reader opened first, without waiting for a writer: the writer finds it
    // there, and what it writes waits in the pipe until read here.
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const std::string expected = Contents(2);
    // The pipe is read only after the write returns, in this same thread, so contents larger than
    // the pipe would block the writer for good.
    ASSERT_LT(static_cast<long>(expected.size()), ::fcntl(reader, F_GETPIPE_SZ));

    Write(path, 2);

    std::string received;
    char buffer[4096];
    // Ends at 0 once the pipe is empty and the writer has closed it. Were it still open, the
    // non-blocking read would fail and end the loop too, not hang.
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) received.append(buffer, n);
    ::close(reader);
    EXPECT_EQ(received, expected);
    EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(path)));
    EXPECT_EQ(NamesBeside(path), Names{});
}

TEST_P(ReplacedFile, ADeviceStaysADevice) {
    namespace fs = std::filesystem;
    const fs::path device = "/dev/null";
    struct stat before {};
    ASSERT_EQ(::lstat(device.c_str(), &before), 0);
    ASSERT_TRUE(S_ISCHR(before.st_mode));
    const fs::path link = temp.path() / "null";
    fs::create_symlink(device, link);
    for (const fs::path& given : {device, link}) {
        SCOPED_TRACE(given);
        Write(given, 2);
        struct stat after {};
        ASSERT_EQ(::lstat(device.c_str(), &after), 0);
        EXPECT_TRUE(S_ISCHR(after.st_mode));
        EXPECT_EQ(after.st_rdev, before.st_rdev);
        // A node made anew could carry the same device number; the same inode shows that it was
        // not replaced.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(NamesBeside(device), Names{});
    }
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
}

// The rule traced by the table: in a folder both sticky and writable by all, a link is followed
// only if its owner is the writer or the folder's owner. Row one has neither and is refused; row
// four is followed because folder and link share an owner; 01770 is not open to all, so the last
// row is followed as well.
TEST_P(ReplacedFile, ALinkInAFolderAnyoneMayWriteToIsFollowedOnlyAsTheKernelWould) {
    namespace fs = std::filesystem;
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link another owner";
    enum Owner { Writer, Other };
    struct Case {
        const char* what;
        unsigned folderMode;
        Owner folderOwner;
        Owner linkOwner;
        bool reachedThroughOwnLink;  // the writer's own link elsewhere leads to it
        bool followed;
    };
    const Case cases[] = {
        {"another user's link in a sticky folder", 01777, Writer, Other, false, false},
        {"the same, second in a chain", 01777, Writer, Other, true, false},
        {"the writer's own link there", 01777, Other, Writer, false, true},
        {"the folder owner's link there", 01777, Other, Other, false, true},
        {"another user's link in a folder not sticky", 0777, Writer, Other, false, true},
        {"another user's link in a sticky folder of a group", 01770, Writer, Other, false, true},
    };
    // The writer is root here, as checked above, so Writer and Other are different users.
    const auto uid = [](Owner owner) { return owner == Writer ? ::geteuid() : UnprivilegedUser; };
    const fs::path real = temp.path() / "real";
    const fs::path folder = temp.path() / "shared";
    const fs::path link = folder / "link";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write(real, 1);
        fs::create_directory(folder);
        ASSERT_EQ(::chown(folder.c_str(), uid(c.folderOwner), -1), 0);
        // Creating the folder applied the umask and set no sticky bit; chmod sets the exact mode.
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        fs::create_symlink(real, link);
        // lchown changes the link itself, where chown would change the file it points to.
        if (::lchown(link.c_str(), uid(c.linkOwner), -1) != 0)
            GTEST_SKIP() << "no other user to own a link here";
        if (c.reachedThroughOwnLink) fs::create_symlink(link, path);
        const fs::path given = c.reachedThroughOwnLink ? path : link;

        const std::string error = ErrorOf([&] { Write(given, 2); });

        if (c.followed) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(ReadWholeFile(real), Contents(2));
        } else {
            // The message names the path as given and the link at fault, which differ when the
            // writer's own link leads there.
            EXPECT_EQ(error, "Cannot write \"" + given.string() + "\": the symbolic link \"" +
                                 link.string() +
                                 "\" is another user's, in a folder anyone may write to"
                                 " (the kernel refuses such links)");
            EXPECT_EQ(ReadWholeFile(real), Contents(1));
        }
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
        EXPECT_EQ(NamesBeside(real), Names{});
        EXPECT_EQ(NamesBeside(link), Names{});
        fs::remove_all(folder);
        fs::remove(path);
        fs::remove(real);
    }
}

TEST_P(ReplacedFile, WhatLiesAtTheOldTemporaryNameIsLeftAlone) {
    namespace fs = std::filesystem;
    // A writer using this fixed name for its temporary file would overwrite what is planted, or
    // the victim through the link.
    const fs::path planted = path.string() + ".new";
    const fs::path victim = temp.path() / "victim";
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link" : "a file");
        Write(path, 1);
        WriteWholeFile(victim, "victim\n");
        if (link) fs::create_symlink(victim, planted);
        else WriteWholeFile(planted, "planted\n");

        Write(path, 2);

        EXPECT_EQ(ReadWholeFile(path), Contents(2));
        EXPECT_EQ(ReadWholeFile(victim), "victim\n");
        EXPECT_EQ(fs::is_symlink(fs::symlink_status(planted)), link);
        EXPECT_EQ(ReadWholeFile(planted), link ? "victim\n" : "planted\n");
        // Exactly the planted name may remain; one more would be a temporary file left behind.
        EXPECT_EQ(NamesBeside(path), Names{planted.filename().string()});
        fs::remove(planted);
        fs::remove(path);
    }
}

TEST_P(ReplacedFile, AFailedWriteKeepsTheFileAndLeavesNoTemporary) {
    Write(path, 1);
    const std::string before = ReadWholeFile(path);
    std::string error;
    {
        // At a limit of 0 the first byte written to a regular file fails. The block ends before
        // the checks, because the limit holds for the whole process, including test output sent to
        // a file.
        const FileSizeLimit noRoom(0);
        error = ErrorOf([&] { Write(path, 2); });
    }
    EXPECT_EQ(error, "Cannot write \"" + path.string() + "\": File too large");
    EXPECT_EQ(ReadWholeFile(path), before);
    EXPECT_EQ(NamesBeside(path), Names{});
}
