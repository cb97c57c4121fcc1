#include <signal.h>

#include <chrono>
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
};

QTEST_GUILESS_MAIN(StationSignalsTest)
#include "station_signals_test.moc"
