#pragma once
// The emulator's folder for the device locks (usbsim/UsbSim.h), and what a
// test puts at a lock's place as another user could.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "usbsim/UsbSim.h"

inline std::string EmulatedLockFolder() { return kelvane_emulated_lock_folder(); }

// The lock folder gone for as long as this lives, as on a system without one.
class LockFolderAway {
public:
    LockFolderAway() { std::filesystem::rename(EmulatedLockFolder(), away_); }
    ~LockFolderAway() { std::filesystem::rename(away_, EmulatedLockFolder()); }
    LockFolderAway(const LockFolderAway&) = delete;
    LockFolderAway& operator=(const LockFolderAway&) = delete;

private:
    std::string away_ = EmulatedLockFolder() + ".away";
};

enum class Planted { SymbolicLink, Fifo, Folder, Socket };

// How the lock tells it.
inline const char* KindText(Planted kind) {
    switch (kind) {
    case Planted::SymbolicLink: return "a symbolic link";
    case Planted::Fifo: return "a FIFO";
    case Planted::Folder: return "a folder";
    case Planted::Socket: return "a socket";
    }
    return "";
}

// A link points at `path` + ".target", whatever is there.
inline void Plant(Planted kind, const std::string& path) {
    switch (kind) {
    case Planted::SymbolicLink:
        ASSERT_EQ(::symlink((path + ".target").c_str(), path.c_str()), 0) << std::strerror(errno);
        return;
    case Planted::Fifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0) << std::strerror(errno);
        return;
    case Planted::Folder:
        ASSERT_EQ(::mkdir(path.c_str(), 0777), 0) << std::strerror(errno);
        return;
    case Planted::Socket: {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(path.size(), sizeof address.sun_path);
        std::strcpy(address.sun_path, path.c_str());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::close(fd);  // its file stays
        ASSERT_EQ(bound, 0) << std::strerror(errno);
        return;
    }
    }
}
