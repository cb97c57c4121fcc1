#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "records_backends.h"
#include "records_journal.h"
#include "recorder.h"
#include "temp_dir.h"

namespace quorvel::production {
namespace {

JournalEntry Entry(std::int64_t runId, std::optional<std::int64_t> serial, const std::string& message) {
  JournalEntry entry{runId, Result("2026-12-22T06:00:0" + std::to_string(runId) + "Z", ChipResultState::Passed, serial)};
  entry.result.message = message;
  entry.result.seconds = 0.1 + 0.2;  // no short decimal: it must come back to the last bit
  return entry;
}

TEST(RecordsJournal, KeepsEveryFieldOfEachResultInOrderInAPrivateFile) {
  testing::TempDir dir;
  RecordsJournal journal(dir.File("journal"));
  EXPECT_TRUE(journal.Waiting().empty()) << "no journal is no results";
  journal.Append(Entry(1, 100, "Program succesfull"));
  journal.Append(Entry(2, std::nullopt, "a\tmessage\nover \\ two lines\r"));
  const auto waiting = journal.Waiting();
  ASSERT_EQ(waiting.size(), 2u);
  EXPECT_EQ(waiting[0].runId, 1);
  EXPECT_EQ(waiting[0].result.serial, 100);
  EXPECT_EQ(waiting[1].result.serial, std::nullopt);
  EXPECT_EQ(waiting[1].result.message, "a\tmessage\nover \\ two lines\r");
  EXPECT_EQ(waiting[1].result.seconds, 0.1 + 0.2);
  EXPECT_EQ(waiting[1].result.time, "2026-12-22T06:00:02Z");
  EXPECT_EQ(waiting[1].result.chipChecksum, 0x1a05);
  EXPECT_EQ(waiting[1].result.kind, OutcomeKind::Success);
  struct stat info{};
  ASSERT_EQ(::stat(journal.Path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(RecordsJournal, ALineCutShortByACrashIsNotTakenForAResultNorSpoilsTheNext) {
  testing::TempDir dir;
  RecordsJournal journal(dir.File("journal"));
  journal.Append(Entry(1, 100, "Program succesfull"));
  std::ofstream(journal.Path(), std::ios::app) << "quorvel-journal-1\t2\t2026-12-22T06";
  journal.Append(Entry(3, 103, "Program succesfull"));
  const auto waiting = journal.Waiting();
  ASSERT_EQ(waiting.size(), 2u);
  EXPECT_EQ(waiting[0].result.serial, 100);
  EXPECT_EQ(waiting[1].result.serial, 103) << "the next result starts a line of its own";
}

TEST(RecordsJournal, WritesOutInOrderAndIsGoneOnlyOnceEveryResultWentIn) {
  testing::TempDir dir;
  RecordsJournal journal(dir.File("journal"));
  for (int run = 1; run <= 3; ++run) journal.Append(Entry(run, 100 + run, "Program succesfull"));
  std::vector<std::int64_t> written;
  EXPECT_THROW(journal.WriteOut([&](const JournalEntry& entry) {
                 if (entry.runId == 2) throw RecordsError("the server is away");
                 written.push_back(entry.runId);
               }),
               RecordsError);
  EXPECT_EQ(journal.Waiting().size(), 3u) << "nothing is dropped while the store refuses";
  written.clear();
  EXPECT_EQ(journal.WriteOut([&](const JournalEntry& entry) { written.push_back(entry.runId); }), 3u);
  EXPECT_EQ(written, (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_FALSE(std::filesystem::exists(journal.Path()));
}

TEST(RecordsJournal, APlantedLinkOrASecondNameIsRefusedAndLeftAlone) {
  testing::TempDir dir;
  const std::string target = dir.File("elsewhere");
  std::ofstream(target) << "";
  std::filesystem::create_symlink(target, dir.File("linked"));
  std::filesystem::create_hard_link(target, dir.File("hard"));
  for (const char* name : {"linked", "hard"}) {
    RecordsJournal journal(dir.File(name));
    EXPECT_THROW(journal.Append(Entry(1, 100, "Program succesfull")), RecordsError) << name;
    EXPECT_THROW(journal.Waiting(), RecordsError) << name;
  }
  EXPECT_EQ(std::filesystem::file_size(target), 0u);
}

// A result an earlier run left in the journal goes into the records before the next run on
// them begins: its number, taken then, ends passed.
TEST(RecordsJournal, TheNextRunWritesWhatAnEarlierRunLeftFirst) {
  testing::TempDir dir;
  const std::string db = dir.File("records.db");
  auto store = OpenRecordsStore(db);
  const std::int64_t runId = store->BeginRun(SomeRun());
  const std::int64_t serial = store->TakeSerial(runId, "COM1", Starting(100));
  RecordsJournal(dir.File("journal")).Append({runId, Result("2026-12-22T06:00:05Z", ChipResultState::Passed, serial)});

  Recorder next(store.get(), dir.File("journal"));
  next.BeginRun(SomeRun());
  const auto records = store->ChipRecords({});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].result.serial, serial);
  EXPECT_EQ(records[0].result.state, ChipResultState::Passed);
  EXPECT_FALSE(std::filesystem::exists(dir.File("journal")));
}

}  // namespace
}  // namespace quorvel::production
