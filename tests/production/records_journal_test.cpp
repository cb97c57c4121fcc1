#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "records_backends.h"
#include "records_journal.h"
#include "recorder.h"
#include "temp_dir.h"
#include "text_files.h"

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
  EXPECT_TRUE(journal.Waiting().entries.empty()) << "no journal is no results";
  journal.Append(Entry(1, 100, "Program succesfull"));
  journal.Append(Entry(2, std::nullopt, "a\tmessage\nover \\ two lines\r"));
  const auto waiting = journal.Waiting().entries;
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

// A crash while a line is written leaves it cut short; its result was never shown as kept.
// The next result starts a line of its own, and the line cut short is kept and named like any
// other line that cannot be read, never dropped.
TEST(RecordsJournal, ALineCutShortByACrashIsNotTakenForAResultNorSpoilsTheNext) {
  testing::TempDir dir;
  RecordsJournal journal(dir.File("journal"));
  journal.Append(Entry(1, 100, "Program succesfull"));
  std::ofstream(journal.Path(), std::ios::app) << "quorvel-journal-2\t2\t2026-12-22T06";
  journal.Append(Entry(3, 103, "Program succesfull"));
  const auto waiting = journal.Waiting();
  ASSERT_EQ(waiting.entries.size(), 2u);
  EXPECT_EQ(waiting.entries[0].result.serial, 100);
  EXPECT_EQ(waiting.entries[1].result.serial, 103) << "the next result starts a line of its own";
  ASSERT_EQ(waiting.unreadable.size(), 1u);
  EXPECT_EQ(waiting.unreadable[0].number, 2u);
  EXPECT_EQ(waiting.unreadable[0].why,
            "it is cut short (a crash while a result is written leaves such a line; that result was never shown as "
            "kept)");
}

// Whatever makes a line no result as this program wrote it, the journal is kept byte for byte,
// nothing of it goes to the records (not even the good lines, which would then go in ahead of
// the one held back), and the refusal names the line and why.
TEST(RecordsJournal, ALineNotAsItWasWrittenKeepsTheJournalWholeAndIsNamed) {
  struct Case {
    std::string name;
    std::function<std::string(std::string)> damage;  // the journal's text, damaged
    std::string refusal;                             // what the refusal says after the path
  };
  const auto replaced = [](std::string from, std::string to) {
    return [from, to](std::string text) {
      const std::size_t at = text.rfind(from);
      return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
  };
  const Case cases[] = {
      {"a passed result edited to failed", replaced("\tpassed\t", "\tfailed\t"),
       "line 2 cannot be read: its checksum does not match: it was changed after it was written"},
      {"the file cut short in its last line", [](std::string text) { return text.substr(0, text.size() - 30); },
       "line 2 cannot be read: it is cut short"},
      {"a line of another version", replaced("quorvel-journal-2\t2", "quorvel-journal-9\t2"),
       "line 2 cannot be read: it is of another format (quorvel-journal-9), written by another version of Quorvel"},
      {"a line of the first format with a state no version wrote",
       [](std::string text) {
         return text + "quorvel-journal-1\t3\t2026-12-22T06:00:03Z\tCOM1\tCY8C27243\t103\tdefault\texploded\t"
                       "success\tProgram succesfull\t6661\t0.5\n";
       },
       "line 3 cannot be read: its state field cannot be read"},
      {"a serial number with letters after it",
       [](std::string text) {
         return text + "quorvel-journal-1\t3\t2026-12-22T06:00:03Z\tCOM1\tCY8C27243\t103x\tdefault\tpassed\t"
                       "success\tProgram succesfull\t6661\t0.5\n";
       },
       "line 3 cannot be read: its serial field cannot be read"},
      {"a line that is none of a journal", [](std::string text) { return "passed 103\n" + text; },
       "line 1 cannot be read: it is not a line of a Quorvel journal"},
      {"two damaged lines", [](std::string text) { return "x\n" + text + "y\n"; },
       "2 lines cannot be read: line 1: it is not a line of a Quorvel journal; line 4: it is not a line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    RecordsJournal journal(dir.File("journal"));
    journal.Append(Entry(1, 101, "Program succesfull"));
    journal.Append(Entry(2, 102, "Program succesfull"));
    const std::string damaged = c.damage(testing::FileContents(journal.Path()));
    std::ofstream(journal.Path(), std::ios::trunc | std::ios::binary) << damaged;

    const auto waiting = journal.Waiting();
    EXPECT_FALSE(waiting.unreadable.empty());
    for (const JournalEntry& entry : waiting.entries) EXPECT_EQ(entry.result.state, ChipResultState::Passed);
    int written = 0;
    try {
      journal.WriteOut([&](const JournalEntry&) { ++written; });
      ADD_FAILURE() << "the journal was written out";
    } catch (const RecordsError& e) {
      EXPECT_TRUE(testing::Contains(e.what(), "the journal " + journal.Path().string() + ": " + c.refusal)) << e.what();
      EXPECT_TRUE(testing::Contains(e.what(), "the journal is kept as it is")) << e.what();
    }
    EXPECT_EQ(written, 0);
    EXPECT_EQ(testing::FileContents(journal.Path()), damaged);
  }
}

// The lines a journal of the first format holds (no checksum) are still results: a journal an
// earlier Quorvel left is written out, not refused.
TEST(RecordsJournal, ReadsTheLinesOfTheFirstFormat) {
  testing::TempDir dir;
  RecordsJournal journal(dir.File("journal"));
  std::ofstream(journal.Path()) << "quorvel-journal-1\t7\t2026-12-22T06:00:03Z\tCOM2\tCY8C27243\t103\tdefault\tpassed\t"
                                   "success\tProgram succesfull\t6661\t0.5\n";
  ::chmod(journal.Path().c_str(), 0600);
  std::vector<JournalEntry> written;
  EXPECT_EQ(journal.WriteOut([&](const JournalEntry& entry) { written.push_back(entry); }), 1u);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].runId, 7);
  EXPECT_EQ(written[0].result.port, "COM2");
  EXPECT_EQ(written[0].result.serial, 103);
  EXPECT_EQ(written[0].result.state, ChipResultState::Passed);
  EXPECT_EQ(written[0].result.chipChecksum, 6661);
  EXPECT_EQ(written[0].result.seconds, 0.5);
  EXPECT_FALSE(std::filesystem::exists(journal.Path()));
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
  EXPECT_EQ(journal.Waiting().entries.size(), 3u) << "nothing is dropped while the store refuses";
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

// A journal with a line that cannot be read holds the next run up before it has a row: no
// result of the journal goes in, and the journal is left as it was for someone to see to.
TEST(RecordsJournal, TheNextRunDoesNotBeginOnAJournalWithALineThatCannotBeRead) {
  testing::TempDir dir;
  const std::string db = dir.File("records.db");
  auto store = OpenRecordsStore(db);
  const std::int64_t runId = store->BeginRun(SomeRun());
  const std::int64_t serial = store->TakeSerial(runId, "COM1", Starting(100));
  RecordsJournal(dir.File("journal")).Append({runId, Result("2026-12-22T06:00:05Z", ChipResultState::Passed, serial)});
  std::ofstream(dir.File("journal"), std::ios::app) << "quorvel-journal-2\t" << runId << "\t2026-12-22T06:00:06Z";
  const std::string journal = testing::FileContents(dir.File("journal"));

  Recorder next(store.get(), dir.File("journal"));
  try {
    next.BeginRun(SomeRun());
    ADD_FAILURE() << "the run began";
  } catch (const RecordsError& e) {
    EXPECT_TRUE(testing::Contains(e.what(), "1 result of an earlier run waits in " + dir.File("journal"))) << e.what();
    EXPECT_TRUE(testing::Contains(e.what(), "line 2 cannot be read: it is cut short")) << e.what();
  }
  const auto records = store->ChipRecords({});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].result.state, ChipResultState::Taken) << "nothing of the journal went in";
  EXPECT_EQ(testing::FileContents(dir.File("journal")), journal);
}

}  // namespace
}  // namespace quorvel::production
