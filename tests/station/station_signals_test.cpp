#include <signal.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>

#include <QtTest>

#include "records_store.h"
#include "subprocess.h"
#include "temp_dir.h"

using namespace quorvel;
using namespace std::chrono_literals;
using production::ChipResultState;

namespace {

// The records of a running station as they are now; empty while there are none to read.
std::vector<production::ChipRecord> RecordsNow(const std::string& db) {
  try {
    return production::OpenRecordsStore(db, production::RecordsAccess::ReadOnly)->ChipRecords({});
  } catch (const production::RecordsError&) {
    return {};
  }
}

// The serial number of a chip that has just been taken, so that its programming has barely
// begun; waits for one generously.
std::optional<std::int64_t> ChipJustBegun(const std::string& db) {
  std::set<std::int64_t> seen;
  bool first = true;
  for (const auto deadline = std::chrono::steady_clock::now() + 120s;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(20ms)) {
    for (const auto& record : RecordsNow(db)) {
      if (!record.result.serial || !seen.insert(*record.result.serial).second) continue;
      if (!first && record.result.state == ChipResultState::Taken) return record.result.serial;
    }
    first = false;  // a chip already there when we first looked may be well under way
  }
  return std::nullopt;
}

}  // namespace

class StationSignalsTest : public QObject {
  Q_OBJECT

 private slots:
  // A signal stops the station as closing its window does: the chips in progress end at their
  // next exchange and are recorded as stopped, none is left taken, and the station exits with
  // 128 + the signal.
  void aSignalStopsTheStationAsClosingItsWindowDoes_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
  }
  void aSignalStopsTheStationAsClosingItsWindowDoes() {
    QFETCH(int, signal);
    testing::TempDir dir;
    const std::string db = dir.File("config/quorvel/simulation.db");
    testing::BackgroundProcess station(
        QUORVEL_STATION_PATH, {"--simulate=2", QUORVEL_EXAMPLES_DIR "/cy8c27243-fan-control.hex"},
        {{"XDG_CONFIG_HOME", dir.File("config")}, {"QT_QPA_PLATFORM", "offscreen"}});

    const std::optional<std::int64_t> inProgress = ChipJustBegun(db);
    QVERIFY2(inProgress, "no chip was begun");
    station.Signal(signal);
    QCOMPARE(station.Wait(60s), 128 + signal);

    const auto records = RecordsNow(db);
    QVERIFY(!records.empty());
    for (const auto& record : records) {
      QVERIFY2(record.result.state != ChipResultState::Taken,
               qPrintable(QString("chip %1 left taken").arg(record.result.serial.value_or(0))));
      if (record.result.serial == inProgress) {
        QCOMPARE(record.result.state, ChipResultState::Stopped);
        QVERIFY2(QString::fromStdString(record.result.message).startsWith("Interrupted"),
                 record.result.message.c_str());
      }
    }
  }

  // Records another program holds locked as the station closes: the stopped chips' results
  // are kept only in the journal, and the station's exit status says the records failed (4,
  // as quorvel-cli's), not only which signal closed it.
  void aRecordsFailureFoundAsItClosesIsItsExitStatus() {
    testing::TempDir dir;
    const std::string db = dir.File("config/quorvel/simulation.db");
    testing::BackgroundProcess station(
        QUORVEL_STATION_PATH, {"--simulate=2", QUORVEL_EXAMPLES_DIR "/cy8c27243-fan-control.hex"},
        {{"XDG_CONFIG_HOME", dir.File("config")}, {"QT_QPA_PLATFORM", "offscreen"}});
    QVERIFY2(ChipJustBegun(db), "no chip was begun");

    sqlite3* holder = nullptr;
    QCOMPARE(sqlite3_open_v2(db.c_str(), &holder, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(holder, 30000);
    QCOMPARE(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    station.Signal(SIGTERM);
    const int status = station.Wait(120s);
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    QCOMPARE(status, 4);
    // The journal beside the records (the station's settings folder) holds what they could not take.
    bool journaled = false;
    for (const auto& entry : std::filesystem::directory_iterator(dir.File("config/quorvel")))
      journaled |= entry.path().filename().string().starts_with("records-journal-") && entry.file_size() > 0;
    QVERIFY(journaled);
  }
};

QTEST_GUILESS_MAIN(StationSignalsTest)
#include "station_signals_test.moc"
