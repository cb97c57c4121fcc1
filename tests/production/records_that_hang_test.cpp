// Records that keep a call waiting (a PostgreSQL server that froze, an SQLite file another
// program keeps locked) hold a line up for a bounded time, and a stop for half a second at
// most: either way the call fails, and the line treats the records as away.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "freezable_postgres.h"
#include "records_backends.h"
#include "records_store.h"

namespace quorvel::production {
namespace {

using namespace std::chrono_literals;

// What a call that fails with RecordsError said; "" when it did not fail. A call that has not
// ended by `deadline` fails the test, and `release` then lets it go, so that a hang fails
// instead of stalling the suite.
template <typename Call>
std::string Failure(Call call, std::chrono::seconds deadline, const std::function<void()>& release) {
  auto done = std::async(std::launch::async, [&call]() -> std::string {
    try {
      call();
    } catch (const RecordsError& e) {
      return e.what();
    }
    return "";
  });
  if (done.wait_for(deadline) != std::future_status::ready) {
    ADD_FAILURE() << "the call was still waiting after " << deadline.count() << " s";
    release();
  }
  return done.get();
}

TEST(PostgresRecords, AServerThatFreezesIsAwayOnceItHasNotAnsweredFor15Seconds) {
  QUORVEL_REQUIRE_POSTGRES();
  testing::FreezablePostgres server(testing::CreatePostgresTestDatabase());
  auto store = OpenRecordsStore(server.Uri());
  const auto run = store->BeginRun(SomeRun());
  EXPECT_EQ(store->TakeSerial(run, "COM1", Starting(40)), 40);
  server.Freeze();
  const std::string why = Failure([&] { store->TakeSerial(run, "COM1", Starting(40)); }, 60s, [&] { server.Kill(); });
  EXPECT_NE(why.find(": the server did not answer within 15 s"), std::string::npos) << why;
}

// The records, held up: a frozen server in front of the PostgreSQL database, another
// connection holding the SQLite file's write lock.
class HeldUp {
 public:
  HeldUp(const std::string& target, bool postgres) {
    if (postgres) {
      server_ = std::make_unique<testing::FreezablePostgres>(target);
      target_ = server_->Uri();
      return;
    }
    target_ = target;
  }
  ~HeldUp() { Release(); }
  const std::string& Target() const { return target_; }
  void HoldUp() {
    if (server_) return server_->Freeze();
    ASSERT_EQ(sqlite3_open(target_.c_str(), &holder_), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  void Release() {
    if (server_) server_->Kill();
    sqlite3_close_v2(holder_);  // its transaction goes with it
    holder_ = nullptr;
  }

 private:
  std::unique_ptr<testing::FreezablePostgres> server_;
  sqlite3* holder_ = nullptr;
  std::string target_;
};

// Well below the 15 s a call may otherwise wait: a call still waiting then did not heed the stop.
constexpr std::chrono::seconds kObeyed{5};

TEST_P(RecordsStoreTest, AStopCutsAWaitForTheRecordsShortAndEveryLaterOne) {
  HeldUp records(target_, Postgres());
  auto store = OpenRecordsStore(records.Target());
  const auto run = store->BeginRun(SomeRun());
  EXPECT_EQ(store->TakeSerial(run, "COM1", Starting(40)), 40);
  records.HoldUp();
  std::thread stop([&] {
    std::this_thread::sleep_for(300ms);  // the take is waiting by then
    store->StopWaiting();
  });
  std::string why = Failure([&] { store->TakeSerial(run, "COM1", Starting(40)); }, kObeyed, [&] { records.Release(); });
  stop.join();
  EXPECT_FALSE(why.empty()) << "the take went in while the records were held up";
  if (Postgres()) {
    EXPECT_NE(why.find(": the server had not answered when the run was stopped"), std::string::npos) << why;
  }
  // The records kept the stopping run waiting once: they keep it waiting no more.
  why = Failure([&] { store->RecordResult(run, Result("2026-12-22T06:00:01Z", ChipResultState::Passed, 40)); },
                kObeyed, [&] { records.Release(); });
  EXPECT_FALSE(why.empty());
  records.Release();
  EXPECT_EQ(OpenRecordsStore(target_)->ChipRecords({}).at(0).result.state, ChipResultState::Taken);
}

}  // namespace
}  // namespace quorvel::production
