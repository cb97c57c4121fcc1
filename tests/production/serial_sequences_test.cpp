#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "records_backends.h"

namespace quorvel::production {
namespace {

SerialSequence Sequence(const std::string& name, std::int64_t start, std::int64_t step,
                        std::optional<std::int64_t> last = std::nullopt) {
  SerialSequence sequence;
  sequence.name = name;
  sequence.start = start;
  sequence.step = step;
  sequence.last = last;
  return sequence;
}

// Each sequence counts on its own, start + k * step, and stops after its last number: the
// numbers each take hands out, then the number it is used up at (0: none).
TEST_P(RecordsStoreTest, EachSequenceHandsOutStartPlusStepsUpToItsLast) {
  constexpr std::int64_t kBiggest = std::numeric_limits<std::int64_t>::max();
  const struct {
    SerialSequence sequence;
    std::vector<std::int64_t> numbers;
    std::int64_t usedUpAt;
  } cases[] = {
      {Sequence("fan", 100, 1), {100, 101, 102}, 0},
      {Sequence("blink", 100, 10, 130), {100, 110, 120, 130}, 130},
      {Sequence("uneven", 1, 5, 12), {1, 6, 11}, 12},
      {Sequence("single", 7, 1, 7), {7}, 7},
      {Sequence("none", 8, 1, 7), {}, 7},
      // The largest number there is, and no further: never a wrapped or a rounded number.
      {Sequence("top", kBiggest - 2, 2), {kBiggest - 2, kBiggest}, kBiggest},
  };
  auto store = Open();
  const auto run = store->BeginRun(SomeRun());
  for (const auto& c : cases) {
    for (const std::int64_t expected : c.numbers)
      EXPECT_EQ(store->TakeSerial(run, "COM1", c.sequence), expected) << c.sequence.name;
    if (c.usedUpAt == 0) continue;
    for (int again = 0; again < 2; ++again) {
      try {
        store->TakeSerial(run, "COM1", c.sequence);
        ADD_FAILURE() << c.sequence.name << " went past its last number";
      } catch (const SerialsUsedUp& e) {
        EXPECT_EQ(e.sequence, c.sequence.name);
        EXPECT_EQ(e.last, c.usedUpAt);
        EXPECT_EQ(std::string(e.what()),
                  "serial numbers of sequence " + c.sequence.name + " used up at " + std::to_string(c.usedUpAt));
      }
    }
  }
  // Every number taken is recorded once, in its own sequence; the same number in two
  // sequences is two chips of two products.
  const auto records = Open()->ChipRecords({});
  EXPECT_EQ(records.size(), 3u + 4 + 3 + 1 + 0 + 2);
  int hundreds = 0;
  for (const ChipRecord& record : records) hundreds += record.result.serial == 100;
  EXPECT_EQ(hundreds, 2);

  // A later opening goes on from where each sequence stands, whatever start it asks for.
  auto later = Open();
  const auto next = later->BeginRun(SomeRun());
  EXPECT_EQ(later->TakeSerial(next, "COM2", Sequence("fan", 5000, 1)), 103);
  EXPECT_THROW(later->TakeSerial(next, "COM2", Sequence("top", 1, 1)), SerialsUsedUp);
}

// A counter set back behind the numbers recorded (its row edited by hand) hands out none of
// them again, whether it stands at a number a chip has or in a gap below one: the take is
// refused as the records' own fault, changes nothing, and goes on once the counter is put right.
TEST_P(RecordsStoreTest, ACounterSetBackBehindTheRecordedNumbersHandsOutNoneOfThemAgain) {
  auto store = Open();
  const auto run = store->BeginRun(SomeRun());
  for (const std::int64_t expected : {1, 2, 3, 4}) EXPECT_EQ(store->TakeSerial(run, "COM1", Starting(1)), expected);
  RawSql(target_, "DELETE FROM chips WHERE serial = 2");  // a gap: the number is still spent
  for (const int next : {4, 3, 2, 1}) {
    SCOPED_TRACE(next);
    RawSql(target_, "UPDATE serial_sequences SET next = " + std::to_string(next) + " WHERE name = 'default'");
    try {
      store->TakeSerial(run, "COM1", Starting(1));
      ADD_FAILURE() << "a number was handed out again";
    } catch (const SerialsUsedUp&) {
      ADD_FAILURE() << "refused as used up";
    } catch (const SerialCounterBehind& e) {
      EXPECT_EQ(std::string(e.what()),
                "serial numbers of sequence default: the records' counter stands at " + std::to_string(next) +
                    ", behind the numbers already recorded for chips (up to 4); it was set back, and no "
                    "number is handed out until it stands past 4");
    }
    EXPECT_EQ(RawSql(target_, "SELECT next FROM serial_sequences WHERE name = 'default'"),
              (std::vector<std::vector<std::string>>{{std::to_string(next)}}));
    EXPECT_EQ(store->ChipRecords({}).size(), 3u);
  }
  RawSql(target_, "UPDATE serial_sequences SET next = 5 WHERE name = 'default'");
  EXPECT_EQ(store->TakeSerial(run, "COM1", Starting(1)), 5);
  // Another sequence's numbers are not this one's.
  EXPECT_EQ(store->TakeSerial(run, "COM1", Starting(1, "pump")), 1);
}

TEST_P(RecordsStoreTest, ASequenceMustCountUpwards) {
  auto store = Open();
  const auto run = store->BeginRun(SomeRun());
  EXPECT_THROW(store->TakeSerial(run, "COM1", Sequence("zero", 1, 0)), RecordsError);
  EXPECT_THROW(store->TakeSerial(run, "COM1", Sequence("down", 1, -1)), RecordsError);
  EXPECT_THROW(store->TakeSerial(run, "COM1", Sequence("negative", -5, 1)), RecordsError);
  EXPECT_TRUE(store->ChipRecords({}).empty());
}

// A result written again, as after an outage where it was not known whether it went in, is
// still one chip.
TEST_P(RecordsStoreTest, AResultWrittenTwiceIsOneChip) {
  auto store = Open();
  const auto run = store->BeginRun(SomeRun());
  const auto serial = store->TakeSerial(run, "COM1", Starting(1));
  const ChipResult numbered = Result("2026-12-22T06:00:05Z", ChipResultState::Passed, serial);
  ChipResult plain = Result("2026-12-22T06:00:05Z", ChipResultState::Failed, std::nullopt);
  plain.seconds = 0.123456789;
  for (int times = 0; times < 2; ++times) {
    store->RecordResult(run, numbered);
    store->RecordResult(run, plain);
  }
  // Another chip on the same port that ended in the same second is another chip.
  ChipResult another = plain;
  another.seconds = 0.5;
  store->RecordResult(run, another);
  const auto records = Open()->ChipRecords({});
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].result.state, ChipResultState::Passed);
  EXPECT_EQ(records[1].result.state, ChipResultState::Failed);
  EXPECT_EQ(records[2].result.seconds, 0.5);
}

TEST_P(RecordsStoreTest, RunsKeepTheirJobLotAndOperatorAndTheFilterSelectsByThem) {
  auto store = Open();
  const struct {
    const char* job;
    const char* lot;
    const char* operatorName;
  } runs[] = {{"1a2b3c4d", "LOT-7", "ada"}, {"1a2b3c4d", "LOT-8", "bob"}, {"99887766", "LOT-7", "ada"}};
  for (const auto& r : runs) {
    RunInfo info = SomeRun();
    info.jobName = "fan-control";
    info.jobChecksum = r.job;
    info.lot = r.lot;
    info.operatorName = r.operatorName;
    store->RecordResult(store->BeginRun(info), Result("2026-12-22T07:00:00Z", ChipResultState::Passed, std::nullopt));
  }
  const auto count = [&](const char* job, const char* lot, const char* operatorName) {
    RecordsFilter filter;
    filter.jobChecksum = job;
    filter.lot = lot;
    filter.operatorName = operatorName;
    return store->ChipRecords(filter).size();
  };
  EXPECT_EQ(count("", "", ""), 3u);
  EXPECT_EQ(count("1a2b3c4d", "", ""), 2u);
  EXPECT_EQ(count("", "LOT-7", ""), 2u);
  EXPECT_EQ(count("", "", "bob"), 1u);
  EXPECT_EQ(count("1a2b3c4d", "LOT-7", "ada"), 1u);
  EXPECT_EQ(count("", "' OR '1'='1", ""), 0u);
  const auto records = store->ChipRecords({});
  EXPECT_EQ(records[1].jobName, "fan-control");
  EXPECT_EQ(records[1].jobChecksum, "1a2b3c4d");
  EXPECT_EQ(records[1].lot, "LOT-8");
  EXPECT_EQ(records[1].operatorName, "bob");
}

}  // namespace
}  // namespace quorvel::production
