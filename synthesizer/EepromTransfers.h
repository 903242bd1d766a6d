#pragma once
// The EEPROM's transfers: the device's 512 bytes read into the shared image
// and the image written back, with a backup of what the device held first,
// and the image saved to and loaded from Intel hex files. The EEPROM editor
// and kelvane-cli call it, and show its results and its progress.
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "common/Event.h"
#include "devicelink/DeviceCommands.h"
#include "devicelink/SharedState.h"
#include "eeprom/Backups.h"
#include "eeprom/EepromLayout.h"
#include "eeprom/IntelHex.h"
#include "synthesizer/Keyer.h"
#include "synthesizer/Progress.h"
#include "synthesizer/Tuner.h"
#include "synthesizer/WriteJournal.h"

// How a pass over the device's EEPROM went. It stops at the first byte that
// fails; a byte not read stays 0xFF in the image.
struct EepromTransfer {
    bool deviceFound = false;
    int transferred = 0;             // bytes that went through
    int total = EepromBytes;
    std::optional<int> firstFailed;  // the address of the first byte that did not
    bool complete() const { return deviceFound && !firstFailed; }
    // How it went, in words, for the synthesizer of that product name.
    std::string ReadText(const std::string& product) const;
    std::string WrittenText(const std::string& product) const;
    std::string ErasedText(const std::string& product) const;

private:
    std::string Text(const std::string& product, const char* done, const char* failed) const;
};

// Counts one pass over the EEPROM into `outcome` and tells its progress: as
// it starts and every 64 bytes, "<doing>: 64 of 512 bytes".
class TransferTally {
public:
    TransferTally(Event<const Progress&>& progressed, std::string doing, EepromTransfer& outcome);
    // What EepromProgress is told of each byte.
    void operator()(int address, bool transferred);

private:
    void Tell(int count);

    Event<const Progress&>& progressed_;
    std::string doing_;
    EepromTransfer& outcome_;
};

// How a write of the image went, with the backup of what the device held
// before. A backup that cannot be made stops the write before its first
// byte: then nothing was transferred and the first byte that failed is 0.
struct EepromWrite : EepromTransfer {
    bool backupWanted = true;  // false: skipped on purpose
    EepromTransfer backupRead;  // the device's bytes, read for the backup
    BackupResult backup;        // where they were saved, or why they were not
    // Once the write began: the backup of what the EEPROM held before this
    // write, or before the first of a run of failed ones.
    std::string keptBackup;
    // After a write that stopped partway: whether the bytes read for the
    // backup went back and the device holds them all again.
    std::optional<bool> writtenBack;
    bool backedUp() const { return !backupWanted || backup.ok(); }
    // The status line at its end: how the write went and where the backup
    // went, or why the backup stopped it.
    std::string StatusText(const std::string& product) const;
};

struct EepromWriteOptions {
    bool backup = true;  // save what the device holds first
};

// How loading an EEPROM image from a hex file went.
struct EepromImageLoad : HexFileResult {
    // The EEPROM bytes that the file's data records gave; the others took the
    // fill byte. None is set unless the load went well.
    std::bitset<EepromBytes> covered;
    // The first run of addresses the file leaves out: first and last address.
    std::optional<std::pair<int, int>> firstGap() const;
};

class EepromTransfers {
public:
    // What a write leaves in the EEPROM's calibration the tuner tunes with.
    // The keyer puts the line to receive before a write; the journal keeps
    // the backups and records each write from its first byte to its end.
    EepromTransfers(SharedState& state, Tuner& tuner, Keyer& keyer, WriteJournal& journal);
    EepromTransfers(const EepromTransfers&) = delete;
    EepromTransfers& operator=(const EepromTransfers&) = delete;

    // The device's absence, lost bytes and files that cannot be used come
    // back as results. The device search's own errors pass as AppError.

    // The image is filled with 0xFF first, so a byte not read shows 0xFF.
    EepromTransfer ReadFromDevice();
    // First reads what the device holds and saves it as a backup, unless
    // told not to; nothing is written when that fails. A write that stops
    // partway puts what the device held back.
    EepromWrite WriteToDevice(EepromWriteOptions options = {});
    // The image erased, as the EEPROM's own erased bytes are: all 0xFF.
    void ClearImage();
    // Writes the whole image as an Intel hex file.
    HexFileResult SaveImage(const std::string& path) const;
    // Takes addresses 0x000-0x1FF of the file into the image, `fill` where the
    // file has no data. A file with data beyond them (a firmware image, say)
    // is refused. On failure the image stays as it was.
    EepromImageLoad LoadImage(const std::string& path, std::uint8_t fill = 0x00);
    // What the chosen synthesizer's backups are named by (its serial number,
    // or product@port); empty while none is attached.
    std::string AttachedIdentity() const;

    // While a read or write runs: as it starts and every 64 bytes, "Reading
    // EEPROM: 64 of 512 bytes" (or "Writing EEPROM", "Reading EEPROM for the
    // backup"), and the bytes as done of total.
    Event<const Progress&> progressed;

private:
    // Reads the device's bytes into `held` and saves them; says in `write`
    // how it went.
    bool BackUp(EepromWrite& write, EepromCopy& held, const WriteTarget& target);

    SharedState& state_;
    Tuner& tuner_;
    Keyer& keyer_;
    WriteJournal& journal_;
};
