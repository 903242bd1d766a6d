#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "synthesizer/WriteJournal.h"
#include "support/DataHome.h"
#include "support/TempDir.h"

namespace {

const WriteTarget A1B2{"A1B2", "A1B2"};
const WriteTarget PortUnit{"VELKOR-I2C@2-1.3", "2-1.3"};

class WriteJournalTest : public ::testing::Test {
protected:
    // What the next program finds.
    std::optional<JournalRecord> Left(const WriteTarget& target, WriteJob job = WriteJob::Eeprom) {
        return WriteJournal(folder).Record(target.identity, job);
    }

    TempDir dir;
    std::string folder = dir.file("journal");
    WriteJournal journal{folder};
};

TEST_F(WriteJournalTest, AJobIsRecordedAsBegunUntilItSucceeds) {
    EXPECT_TRUE(journal.Interrupted().empty());
    const JournalRecord begun = journal.Begin(A1B2, WriteJob::Eeprom, "/b/eeprom-A1B2.hex");
    EXPECT_TRUE(journal.WriteUnderWay());

    // What a program that died here leaves, as the next one reads it.
    const auto left = Left(A1B2);
    ASSERT_TRUE(left);
    EXPECT_TRUE(left->interrupted);
    EXPECT_EQ(left->target.identity, "A1B2");
    EXPECT_EQ(left->target.choice, "A1B2");
    EXPECT_EQ(left->job, WriteJob::Eeprom);
    EXPECT_EQ(left->backupPath, "/b/eeprom-A1B2.hex");
    EXPECT_EQ(left->startedAt, begun.startedAt);
    EXPECT_EQ(left->startedAt.size(), std::string("2026-12-18 16:05").size());
    EXPECT_EQ(WriteJournal(folder).Interrupted("A1B2").size(), 1u);
    EXPECT_EQ(WriteJournal(folder).Interrupted().size(), 1u);
    EXPECT_TRUE(journal.Interrupted().empty()) << "its own job under way is none";
    EXPECT_FALSE(Left(A1B2, WriteJob::Firmware)) << "one record per job";
    EXPECT_FALSE(Left(PortUnit)) << "one record per synthesizer";

    journal.Succeeded();
    EXPECT_FALSE(journal.WriteUnderWay());
    EXPECT_FALSE(Left(A1B2));
    EXPECT_EQ(journal.LastEndText(), "The EEPROM write to A1B2 went through.");
}

TEST_F(WriteJournalTest, AFailureKeepsItsBackupUntilASuccess) {
    journal.Begin(A1B2, WriteJob::Eeprom, "/b/good.hex");
    journal.Failed();
    EXPECT_EQ(journal.LastEndText(),
              "The EEPROM write to A1B2 did not go through. The backup /b/good.hex holds what the "
              "EEPROM held before.");
    ASSERT_TRUE(Left(A1B2));
    EXPECT_FALSE(Left(A1B2)->interrupted) << "its program said how it ended";
    EXPECT_TRUE(WriteJournal(folder).Interrupted().empty());

    // The next attempts back up what the failure left; the first backup stays the one named.
    for (const char* damage : {"/b/damaged-1.hex", "/b/damaged-2.hex"}) {
        EXPECT_EQ(journal.Begin(A1B2, WriteJob::Eeprom, damage).backupPath, "/b/good.hex");
        journal.Failed();
    }
    EXPECT_EQ(Left(A1B2)->backupPath, "/b/good.hex");

    journal.Begin(A1B2, WriteJob::Eeprom, "/b/damaged-3.hex");
    journal.Succeeded();
    EXPECT_FALSE(Left(A1B2));
    EXPECT_EQ(journal.Begin(A1B2, WriteJob::Eeprom, "/b/after.hex").backupPath, "/b/after.hex");
}

TEST_F(WriteJournalTest, AWriteAProgramLeftKeepsItsBackupForTheNext) {
    WriteJournal(folder).Begin(A1B2, WriteJob::Firmware, "/b/before-all.hex");
    // The program died; the next one writes again.
    EXPECT_EQ(journal.Begin(A1B2, WriteJob::Firmware, "/b/of-the-damage.hex").backupPath,
              "/b/before-all.hex");
    EXPECT_EQ(Left(A1B2, WriteJob::Firmware)->backupPath, "/b/before-all.hex");
    journal.Succeeded();
    EXPECT_FALSE(Left(A1B2, WriteJob::Firmware));
}

TEST_F(WriteJournalTest, AWriteWhoseProgramStillRunsIsNotInterrupted) {
    int begun[2];
    int die[2];
    ASSERT_EQ(::pipe(begun), 0);
    ASSERT_EQ(::pipe(die), 0);
    const pid_t writer = ::fork();
    ASSERT_NE(writer, -1);
    if (writer == 0) {
        ::close(die[1]);
        WriteJournal(folder).Begin(A1B2, WriteJob::Eeprom, "/b/1.hex");
        char byte = 0;
        [[maybe_unused]] const ssize_t told = ::write(begun[1], &byte, 1);
        [[maybe_unused]] const ssize_t got = ::read(die[0], &byte, 1);  // until told to die
        ::_exit(0);
    }
    ::close(die[0]);
    char byte = 0;
    ASSERT_EQ(::read(begun[0], &byte, 1), 1);
    ASSERT_TRUE(Left(A1B2));
    EXPECT_TRUE(journal.Interrupted().empty()) << "its writer is alive";
    EXPECT_TRUE(journal.Interrupted("A1B2").empty());
    ::close(die[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    EXPECT_EQ(journal.Interrupted().size(), 1u) << "its writer died without ending it";
    ::close(begun[0]);
    ::close(begun[1]);
}

TEST_F(WriteJournalTest, TheTextsSayTheJobTheBackupAndHowToWriteItBack) {
    const JournalRecord eeprom{A1B2, WriteJob::Eeprom, "/b/e.hex", "2026-12-18 16:05", true};
    EXPECT_EQ(eeprom.InterruptedText(),
              "An EEPROM write to A1B2 was interrupted on 2026-12-18 16:05; the backup /b/e.hex "
              "holds its earlier contents.");
    EXPECT_EQ(eeprom.WriteBackCommand(), "kelvane-cli --device A1B2 eeprom write /b/e.hex");
    EXPECT_EQ(eeprom.ForcedEndText(),
              "Stopped in the middle of an EEPROM write to A1B2: the EEPROM may hold part of the "
              "new bytes. The backup /b/e.hex holds its earlier contents; to write it back: "
              "kelvane-cli --device A1B2 eeprom write /b/e.hex");
    EXPECT_EQ(eeprom.BackupText(), "The backup /b/e.hex holds what the EEPROM held before.");

    const JournalRecord firmware{PortUnit, WriteJob::Firmware, "/b/f.hex", "2026-12-18 16:05", true};
    EXPECT_EQ(firmware.WriteBackCommand(), "kelvane-cli --device 2-1.3 flash write /b/f.hex");
    EXPECT_NE(firmware.ForcedEndText().find("the flash may hold part of the new firmware"),
              std::string::npos);

    const JournalRecord first{{"0001", ""}, WriteJob::Eeprom, "", "2026-12-18 16:05", true};
    EXPECT_EQ(first.InterruptedText(),
              "An EEPROM write to 0001 was interrupted on 2026-12-18 16:05; no backup was made "
              "before it.");
    EXPECT_EQ(first.WriteBackCommand(), "") << "nothing to write back";
    EXPECT_EQ(first.BackupText(), "");

    const JournalRecord odd{{"A\x1B[2J", "A\x1B[2J"}, WriteJob::Eeprom, "/b/x\ty.hex",
                            "2026-12-18 16:05", true};
    EXPECT_EQ(odd.InterruptedText(), "An EEPROM write to A\\x1B[2J was interrupted on 2026-12-18 "
                                     "16:05; the backup /b/x\\ty.hex holds its earlier contents.");
    EXPECT_EQ(odd.WriteBackCommand(), "kelvane-cli --device A\\x1B[2J eeprom write /b/x\\ty.hex");
}

TEST_F(WriteJournalTest, IdentitiesThatLookAlikeKeepRecordsApart) {
    const std::vector<std::string> names = {"A/B", "A_B", "A B", "A%2FB", "../x", "", "A.eeprom"};
    for (const std::string& name : names) {
        journal.Begin({name, name}, WriteJob::Eeprom, "/b/" + name + ".hex");
        journal.Failed();
        journal.Begin({name, name}, WriteJob::Eeprom, "/b/later.hex");  // left begun
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const auto left = journal.Record(name, WriteJob::Eeprom);
        ASSERT_TRUE(left);
        EXPECT_EQ(left->backupPath, "/b/" + name + ".hex");
    }
    EXPECT_EQ(WriteJournal(folder).Interrupted().size(), names.size());
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename(), "journal") << "nothing outside the folder";
}

TEST_F(WriteJournalTest, TheListenersHearOfTheJobFirstAndMayStopIt) {
    std::vector<std::string> heard;
    const int id = journal.writing.add([&](const JournalRecord& record) {
        heard.push_back(record.backupPath);
        throw std::runtime_error("stop");
    });
    EXPECT_THROW(journal.Begin(A1B2, WriteJob::Eeprom, "/b/1.hex"), std::runtime_error);
    EXPECT_EQ(heard, std::vector<std::string>{"/b/1.hex"});
    EXPECT_FALSE(Left(A1B2)) << "stopped before anything was written";
    EXPECT_FALSE(journal.WriteUnderWay());
    journal.writing.remove(id);
}

TEST_F(WriteJournalTest, WithoutAFolderJobsRunUnrecorded) {
    WriteJournal none{""};
    int heard = 0;
    none.writing.add([&](const JournalRecord&) { ++heard; });
    none.Begin(A1B2, WriteJob::Eeprom, "/b/1.hex");
    EXPECT_EQ(heard, 1);
    EXPECT_FALSE(none.Record("A1B2", WriteJob::Eeprom));
    EXPECT_TRUE(none.Interrupted().empty());
    none.Failed();
}

TEST_F(WriteJournalTest, AFolderThatCannotBeMadeDoesNotStopTheJob) {
    WriteWholeFile(folder, "a file where the folder would be");
    journal.Begin(A1B2, WriteJob::Eeprom, "/b/1.hex");
    EXPECT_FALSE(Left(A1B2));
    journal.Succeeded();
    EXPECT_EQ(ReadWholeFile(folder), "a file where the folder would be");
}

TEST_F(WriteJournalTest, AGuardedWriteThatDoesNotSucceedStaysAsFailed) {
    {
        GuardedWrite guarded(journal, A1B2, WriteJob::Eeprom, "/b/1.hex");
        EXPECT_EQ(guarded.KeptBackup(), "/b/1.hex");
        EXPECT_TRUE(Left(A1B2)->interrupted);
    }
    ASSERT_TRUE(Left(A1B2));
    EXPECT_FALSE(Left(A1B2)->interrupted);
    {
        GuardedWrite guarded(journal, A1B2, WriteJob::Eeprom, "/b/2.hex");
        EXPECT_EQ(guarded.KeptBackup(), "/b/1.hex") << "the one from before the failure";
        guarded.Succeeded();
    }
    EXPECT_FALSE(Left(A1B2));
}

TEST_F(WriteJournalTest, TheBackupAFailureKeepsIsNeverPruned) {
    const ScopedDataHome data(dir.file("data"));
    const std::vector<std::uint8_t> bytes(512, 0x5A);
    const std::string good = journal.Backup(A1B2, WriteJob::Eeprom, bytes).path;
    journal.Begin(A1B2, WriteJob::Eeprom, good);
    journal.Failed();
    for (int i = 0; i < BackupsKept + 5; ++i)
        ASSERT_TRUE(journal.Backup(A1B2, WriteJob::Eeprom, bytes).ok());
    EXPECT_TRUE(std::filesystem::exists(good));
    EXPECT_EQ(KeptBackups("eeprom").size(), static_cast<std::size_t>(BackupsKept + 1));
}

}  // namespace
