#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "synthesizer/WriteJournal.h"
#include "support/TempDir.h"

namespace {

class WriteJournalTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string folder = dir.file("unfinished");
    WriteJournal journal{folder};
};

TEST_F(WriteJournalTest, AJobIsRecordedUntilItEnds) {
    EXPECT_FALSE(journal.Unfinished("A1B2"));
    journal.Begin("A1B2", WriteJob::Eeprom, "/b/eeprom-A1B2.hex");

    // What a program that died here leaves, as the next one reads it.
    const auto left = WriteJournal(folder).Unfinished("A1B2");
    ASSERT_TRUE(left);
    EXPECT_EQ(left->synthesizer, "A1B2");
    EXPECT_EQ(left->job, WriteJob::Eeprom);
    EXPECT_EQ(left->backupPath, "/b/eeprom-A1B2.hex");
    EXPECT_EQ(left->startedAt.size(), std::string("2026-12-18 16:05").size());
    EXPECT_EQ(left->Text(), "An EEPROM write to A1B2 was interrupted on " + left->startedAt +
                                "; the backup /b/eeprom-A1B2.hex holds its earlier contents.");
    EXPECT_FALSE(journal.Unfinished("C3D4")) << "one record each";

    journal.End();
    EXPECT_FALSE(WriteJournal(folder).Unfinished("A1B2"));
}

TEST_F(WriteJournalTest, AnEarlierUnfinishedWriteKeepsItsBackup) {
    WriteJournal(folder).Begin("A1B2", WriteJob::Eeprom, "/b/before-all.hex");
    // The program died; the next one writes again and dies too.
    journal.Begin("A1B2", WriteJob::Firmware, "/b/of-the-damage.hex");
    EXPECT_EQ(WriteJournal(folder).Unfinished("A1B2")->backupPath, "/b/before-all.hex");
    journal.End();
    EXPECT_FALSE(journal.Unfinished("A1B2")) << "a job seen to end clears it";
}

TEST_F(WriteJournalTest, TheTextSaysTheJobAndShowsNamesEscaped) {
    const UnfinishedWrite firmware{"VELKOR-I2C 2-1.3", WriteJob::Firmware, "", "2026-12-18 16:05"};
    EXPECT_EQ(firmware.Text(),
              "A firmware write to VELKOR-I2C 2-1.3 was interrupted on 2026-12-18 16:05; no backup "
              "was made before it.");
    const UnfinishedWrite odd{"A\x1B[2J", WriteJob::Eeprom, "/b/x\ty.hex", "2026-12-18 16:05"};
    EXPECT_EQ(odd.Text(), "An EEPROM write to A\\x1B[2J was interrupted on 2026-12-18 16:05; the "
                          "backup /b/x\\ty.hex holds its earlier contents.");
}

TEST_F(WriteJournalTest, IdentitiesThatLookAlikeKeepRecordsApart) {
    const std::vector<std::string> names = {"A/B", "A_B", "A B", "A%2FB", "../x", ""};
    for (const std::string& name : names)
        journal.Begin(name, WriteJob::Eeprom, "/b/" + name + ".hex");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const auto left = journal.Unfinished(name);
        ASSERT_TRUE(left);
        EXPECT_EQ(left->backupPath, "/b/" + name + ".hex");
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename(), "unfinished") << "nothing outside the folder";
}

TEST_F(WriteJournalTest, TheListenersHearOfTheJobFirstAndMayStopIt) {
    std::vector<std::string> heard;
    const int id = journal.writing.add([&](const UnfinishedWrite& write) {
        heard.push_back(write.backupPath);
        throw std::runtime_error("stop");
    });
    EXPECT_THROW(journal.Begin("A1B2", WriteJob::Eeprom, "/b/1.hex"), std::runtime_error);
    EXPECT_EQ(heard, std::vector<std::string>{"/b/1.hex"});
    EXPECT_FALSE(journal.Unfinished("A1B2")) << "stopped before anything was written";
    journal.writing.remove(id);
}

TEST_F(WriteJournalTest, WithoutAFolderJobsRunUnrecorded) {
    WriteJournal none{""};
    int heard = 0;
    none.writing.add([&](const UnfinishedWrite&) { ++heard; });
    none.Begin("A1B2", WriteJob::Eeprom, "/b/1.hex");
    EXPECT_EQ(heard, 1);
    EXPECT_FALSE(none.Unfinished("A1B2"));
    none.End();
}

TEST_F(WriteJournalTest, AFolderThatCannotBeMadeDoesNotStopTheJob) {
    WriteWholeFile(folder, "a file where the folder would be");
    journal.Begin("A1B2", WriteJob::Eeprom, "/b/1.hex");
    EXPECT_FALSE(journal.Unfinished("A1B2"));
    journal.End();
    EXPECT_EQ(ReadWholeFile(folder), "a file where the folder would be");
}

}  // namespace
