// The line model without a window: what each unit shows as the run reports it, the session's
// and the file's yields as results come in, and the run state while the records are away.
#include <QSignalSpy>
#include <QtTest>

#include "line_model.h"

using namespace quorvel;
using station::LineModel;
using station::UnitState;
using production::UnitPhase;

namespace {

production::UnitView View(UnitPhase phase, std::optional<std::int64_t> serial = {}) {
  production::UnitView view;
  view.phase = phase;
  view.chip = "CY8C22213";
  view.serial = serial;
  if (phase == UnitPhase::Programming) {
    view.step = "Operation: Write";
    view.position = 3;
    view.max = 32;
  }
  if (phase == UnitPhase::Failed) {
    view.kind = OutcomeKind::Chip;
    view.message = "Verify failed at block 3";
  }
  return view;
}

production::ChipResult Result(const std::string& port, production::ChipResultState state) {
  production::ChipResult result;
  result.port = port;
  result.state = state;
  result.kind = state == production::ChipResultState::Passed ? OutcomeKind::Success : OutcomeKind::Chip;
  return result;
}

// Three units, the second switched off: the run's units 0 and 1 are tiles 0 and 2.
station::StationSetup ThreeUnits() {
  station::StationSetup setup;
  setup.units = {"SIM1", "SIM2", "SIM3"};
  setup.unitsOff = {"SIM2"};
  setup.hexFile = "fan.hex";
  return setup;
}

// A job numbering its chips 9000, 9010, ... in sequence "blink", up to `last` when there is one.
jobs::Job NumberingJob(std::optional<std::int64_t> last) {
  jobs::Job job;
  job.chip = "CY8C22213";
  job.description = "Fan controller, board rev C";
  job.checksum = "abcd1234";
  job.serial = jobs::JobSerial{{}, 9000, 10, last, "blink"};
  return job;
}

production::ChipRecord Numbered(const std::string& sequence, std::int64_t serial) {
  production::ChipRecord record;
  record.result = Result("SIM1", production::ChipResultState::Passed);
  record.result.sequence = sequence;
  record.result.serial = serial;
  return record;
}

}  // namespace

class LineModelTest : public QObject {
  Q_OBJECT

 private slots:
  // In Auto a unit goes from its result back to WAITING once the chip is taken out, without a
  // window in between; a unit switched off is in no run and its tile is left alone.
  void autoWaitsAgainOnceTheChipIsTakenOut_data() {
    QTest::addColumn<int>("phase");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("hint");
    QTest::newRow("waiting") << int(UnitPhase::Waiting) << int(UnitState::Waiting) << "" << "" << "Insert a chip";
    QTest::newRow("programming") << int(UnitPhase::Programming) << int(UnitState::Programming) << "9" << "" << "";
    QTest::newRow("passed") << int(UnitPhase::Passed) << int(UnitState::Passed) << "9" << "" << "Take the chip out";
    QTest::newRow("failed") << int(UnitPhase::Failed) << int(UnitState::Failed) << "9"
                            << "Verify failed at block 3" << "Take the chip out";
  }
  void autoWaitsAgainOnceTheChipIsTakenOut() {
    QFETCH(int, phase);
    QFETCH(int, state);
    QFETCH(QString, serial);
    QFETCH(QString, message);
    QFETCH(QString, hint);
    LineModel line;
    line.SetUnits(ThreeUnits());
    QCOMPARE(line.At(1).shown.state, UnitState::Off);
    line.RunStarted(LineModel::Mode::Auto, {0, 2}, "fan.hex");
    QCOMPARE(line.At(2).shown.state, UnitState::Waiting);
    QCOMPARE(line.At(2).shown.hint, QString("Looking for a chip"));
    QSignalSpy changed(&line, &LineModel::unitChanged);

    line.ShowView(1, View(UnitPhase(phase), 9));
    const station::UnitShown& shown = line.At(2).shown;
    QCOMPARE(int(shown.state), state);
    QCOMPARE(shown.chip, QString("CY8C22213"));
    QCOMPARE(shown.serial, serial);
    QCOMPARE(shown.message, message);
    QCOMPARE(shown.hint, hint);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), 2);

    // The chip is taken out: the unit waits for the next, its chip and number gone from view.
    line.ShowView(1, View(UnitPhase::Waiting));
    QCOMPARE(shown.state, UnitState::Waiting);
    QCOMPARE(shown.hint, QString("Insert a chip"));
    QVERIFY(shown.serial.isEmpty());
    QVERIFY(shown.message.isEmpty());
    QCOMPARE(line.At(1).shown.state, UnitState::Off);
    QCOMPARE(line.At(0).shown.state, UnitState::Waiting);
    QCOMPARE(line.At(0).shown.hint, QString("Looking for a chip"));
  }

  // A result in neither the records nor their journal is never shown as a plain one.
  void aResultInNoRecordAsksForTheSupervisor() {
    LineModel line;
    line.SetUnits(ThreeUnits());
    line.RunStarted(LineModel::Mode::Auto, {0, 2}, "fan.hex");
    production::UnitView view = View(UnitPhase::Passed, 12);
    view.recorded = false;
    line.ShowView(0, view);
    QCOMPARE(line.At(0).shown.state, UnitState::NotRecorded);
    QCOMPARE(line.At(0).shown.message, QString("Passed, not recorded"));
    QCOMPARE(line.At(0).shown.hint, QString("Put the chip aside and call the supervisor"));
  }

  // The file's yield counts the records of this file as read and every result kept since,
  // live; a result in no record counts for the unit apart and never for the file.
  void theFileYieldGrowsWithEachResultKept() {
    LineModel line;
    line.SetUnits(ThreeUnits());
    std::vector<production::ChipRecord> records(3);
    records[0].fileSha256 = records[1].fileSha256 = "this";
    records[2].fileSha256 = "another";
    records[0].result = Result("SIM1", production::ChipResultState::Passed);
    records[1].result = Result("SIM1", production::ChipResultState::Failed);
    records[2].result = Result("SIM1", production::ChipResultState::Passed);
    line.SetRecords(records, "this");
    QCOMPARE(line.FileYieldText(), QString("This file: 1 of 2 passed (50.0 %)"));

    line.RunStarted(LineModel::Mode::Auto, {0, 2}, "fan.hex");
    line.Records().StartRun("fan-control", "L-18", "Ben");
    QSignalSpy tallies(&line, &LineModel::talliesChanged);
    QSignalSpy taken(&line, &LineModel::resultTaken);
    line.TakeResult(1, Result("SIM3", production::ChipResultState::Passed), true);
    line.TakeResult(0, Result("SIM1", production::ChipResultState::Passed), true);
    QCOMPARE(line.FileYieldText(), QString("This file: 3 of 4 passed (75.0 %)"));
    QCOMPARE(line.SessionYieldText(), QString("Since the window opened: 2 of 2 passed (100.0 %)"));
    QCOMPARE(line.Records().rowCount(), 5);
    QCOMPARE(line.AllRecords().size(), std::size_t{5});
    QCOMPARE(line.AllRecords().back().fileSha256, std::string("this"));
    // The report counts a live chip under its run's job, lot and operator, as the records do.
    QCOMPARE(line.AllRecords().back().jobName, std::string("fan-control"));
    QCOMPARE(line.AllRecords().back().lot, std::string("L-18"));
    QCOMPARE(line.AllRecords().back().operatorName, std::string("Ben"));

    line.TakeResult(1, Result("SIM3", production::ChipResultState::Failed), false);
    QCOMPARE(line.FileYieldText(), QString("This file: 3 of 4 passed (75.0 %)"));
    QCOMPARE(line.UnitTally("SIM3").failedNotRecorded, 1);
    QCOMPARE(line.UnitTally("SIM3").passed, 1);
    QCOMPARE(line.Records().rowCount(), 5);
    QCOMPARE(tallies.count(), 3);
    QCOMPARE(taken.count(), 3);
    QCOMPARE(taken.at(2).at(1).toBool(), false);
  }

  // While the records are away the run state says so with the results waiting, once they are
  // back what the run does; a Stop says it stops whatever the records do meanwhile.
  void theRunStateFollowsTheRecords() {
    LineModel line;
    line.SetUnits(ThreeUnits());
    line.RunStarted(LineModel::Mode::Auto, {0, 2}, "fan.hex");
    const QString running = "Auto: every unit programs each chip as it is inserted";
    QCOMPARE(line.RunStateText(), running);
    production::UnitView away = View(UnitPhase::Waiting);
    away.recordsOffline = true;
    away.resultsWaiting = 2;
    line.ShowView(0, away);
    QVERIFY(line.RunStateIsProblem());
    QVERIFY2(line.RunStateText().endsWith(": 2 results waiting; no new chip starts until the records answer"),
             qPrintable(line.RunStateText()));
    line.ShowView(0, View(UnitPhase::Waiting));
    QCOMPARE(line.RunStateText(), running);
    QVERIFY(!line.RunStateIsProblem());

    line.RunStopping();
    QVERIFY(line.Stopping());
    line.ShowView(1, away);
    QCOMPARE(line.RunStateText(), QString("Stopping: every unit stops at its next exchange, resets and stops"));

    // The run ends: a result stays in view, a unit that only waited is idle again.
    line.ShowView(1, View(UnitPhase::Passed, 4));
    line.RunEnded({}, {});
    QVERIFY(!line.Running());
    QCOMPARE(line.At(2).shown.state, UnitState::Passed);
    QCOMPARE(line.At(0).shown.state, UnitState::Idle);
    QCOMPARE(line.RunStateText(), QString("Stopped: press Start to program the chips in the sockets, or Auto"));
  }

  // With a job the header names the file's checksum and the job's apart, with the job's
  // description, and counts towards the job's numbers when they are fewer than the target.
  void theHeaderShowsTheJobsFacts_data() {
    QTest::addColumn<int>("stationTarget");
    QTest::addColumn<qlonglong>("last");  // 0: the job's numbers have no end
    QTest::addColumn<int>("target");
    QTest::newRow("fewer numbers than the target") << 100 << 9090LL << 10;
    QTest::newRow("a target under the numbers") << 5 << 9090LL << 5;
    QTest::newRow("no target") << 0 << 9090LL << 10;
    QTest::newRow("numbers without an end") << 100 << 0LL << 100;
  }
  void theHeaderShowsTheJobsFacts() {
    QFETCH(int, stationTarget);
    QFETCH(qlonglong, last);
    QFETCH(int, target);
    station::StationSetup setup = ThreeUnits();
    setup.hexFile = QUORVEL_EXAMPLES_DIR "/cy8c22213-blink.hex";
    setup.target = stationTarget;
    LineModel line;
    line.SetUnits(setup);
    const station::JobView file = line.Header(setup);
    QCOMPARE(file.fileChecksum.size(), 4);
    QVERIFY(file.jobChecksum.isEmpty() && file.description.isEmpty());
    QCOMPARE(file.target, stationTarget);

    line.UseJob(NumberingJob(last ? std::optional<std::int64_t>(last) : std::nullopt), "fan.qjob");
    const station::JobView job = line.Header(setup);
    QCOMPARE(job.fileChecksum, file.fileChecksum);
    QCOMPARE(job.jobChecksum, QString("abcd1234"));
    QCOMPARE(job.description, QString("Fan controller, board rev C"));
    QCOMPARE(job.target, target);
  }

  // The next serial is the next number of the line's own sequence not yet handed out: a step
  // after its highest, whatever other sequences hold, and the first when it has none.
  void theNextSerialIsTheNextNotHandedOut() {
    station::StationSetup setup = ThreeUnits();
    setup.serialEnabled = true;
    setup.serialStart = 100;
    LineModel line;
    line.SetUnits(setup);
    QCOMPARE(line.NextSerial(setup), 100);
    line.SetRecords({Numbered("default", 150), Numbered("blink", 9050)}, "");
    QCOMPARE(line.NextSerial(setup), 151);
    QCOMPARE(line.Header(setup).nextSerial, std::optional<std::int64_t>(151));

    line.UseJob(NumberingJob(std::nullopt), "fan.qjob");
    QCOMPARE(line.NextSerial(setup), 9060);
    line.RunStarted(LineModel::Mode::Auto, {0, 2}, "fan.hex");
    production::ChipResult taken = Result("SIM1", production::ChipResultState::Failed);
    taken.serial = 9060;  // a result of the run comes without its sequence's name
    line.TakeResult(0, taken, true);
    QCOMPARE(line.NextSerial(setup), 9070);

    line.SetRecords({Numbered("default", 150)}, "");
    QCOMPARE(line.NextSerial(setup), 9000);
  }

  // A job whose numbers are used up: the run ends with every unit it left idle saying why and
  // what to do, a unit that ended holding a chip saying what became of it, a result still in
  // view, and the run state saying it too instead of inviting a Start, until another job.
  void usedUpSerialsSayWhyUntilAnotherJob() {
    LineModel line;
    line.SetUnits(ThreeUnits());
    line.UseJob(jobs::Job{}, "blink-line.qjob");
    line.RunStarted(LineModel::Mode::Auto, {0, 2}, "fan.hex");
    line.ShowView(0, View(UnitPhase::Passed, 9000));
    line.ShowView(0, View(UnitPhase::Ended));
    production::UnitView ended = View(UnitPhase::Ended);
    ended.kind = OutcomeKind::Usage;
    ended.message = "The chip was erased and written up to block 31 of 32, and is not programmed: serial numbers of "
                    "sequence blink used up at 9000";
    line.ShowView(1, View(UnitPhase::Programming));
    line.ShowView(1, ended);
    line.RunEnded({}, {}, "serial numbers of sequence blink used up at 9000");

    const QString usedUp = "Serial numbers of sequence blink used up at 9000: load a new job";
    QCOMPARE(line.SerialsUsedUp(), usedUp);
    QCOMPARE(line.RunStateText(), usedUp);
    QVERIFY(line.RunStateIsProblem());
    QCOMPARE(line.At(0).shown.state, UnitState::Passed);
    QCOMPARE(line.At(2).shown.state, UnitState::Idle);
    QCOMPARE(line.At(2).shown.message, usedUp);
    QCOMPARE(line.At(2).shown.hint, QString::fromStdString(ended.message));
    QCOMPARE(line.At(1).shown.state, UnitState::Off);
    line.ShowIdle({});  // the set-up said again, as after any change
    QCOMPARE(line.RunStateText(), usedUp);

    line.UseJob(jobs::Job{}, "next-line.qjob");
    QVERIFY(line.SerialsUsedUp().isEmpty());
    line.ShowIdle({});
    QCOMPARE(line.RunStateText(), QString("Stopped: press Start to program the chips in the sockets, or Auto"));
  }

  // While the records are away a unit holding a chip shows HOLD, not PROGRAMMING with its bar,
  // whether the chip waits before its first block or at its gate; what the unit reports next
  // is shown for what it is, a FAIL of a chip pulled meanwhile as a FAIL.
  void aChipHeldForTheRecordsShowsHold_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("next");
    QTest::addColumn<int>("shown");
    QTest::newRow("before its first block, then written") << 0 << int(UnitPhase::Programming) << int(UnitState::Programming);
    QTest::newRow("at its gate, then pulled") << 31 << int(UnitPhase::Failed) << int(UnitState::Failed);
    QTest::newRow("at its gate, then taken out") << 31 << int(UnitPhase::Waiting) << int(UnitState::Waiting);
  }
  void aChipHeldForTheRecordsShowsHold() {
    QFETCH(int, position);
    QFETCH(int, next);
    QFETCH(int, shown);
    LineModel line;
    line.SetUnits(ThreeUnits());
    line.RunStarted(LineModel::Mode::Auto, {0, 2}, "fan.hex");
    production::UnitView held = View(UnitPhase::Programming);
    held.step = std::string(production::kRecordsOffline);
    held.position = position;
    held.recordsOffline = true;
    held.resultsWaiting = 1;
    line.ShowView(1, held);
    QCOMPARE(line.At(2).shown.state, UnitState::Hold);
    QCOMPARE(line.At(2).shown.message, QString("Records offline: leave the chip in"));
    QVERIFY(line.At(2).shown.step.isEmpty());
    QVERIFY(line.RunStateIsProblem());

    line.ShowView(1, View(UnitPhase(next), 9));
    QCOMPARE(int(line.At(2).shown.state), shown);
  }

  // A unit lost under a chip it had written to fails it half-written, and its OFFLINE says so
  // in the station's words, in the run as between runs; a unit lost before any block and one
  // that comes back between runs are told apart from it.
  void aUnitLostMidWriteLeavesItsChipFailedHalfWritten_data() {
    QTest::addColumn<int>("written");
    QTest::addColumn<QString>("failed");
    QTest::addColumn<QString>("chip");
    QTest::newRow("after blocks") << 10 << "Failed half-written: Error communication"
                                  << "Its chip failed half-written: take it out";
    QTest::newRow("before any") << 0 << "Error communication" << "";
  }
  void aUnitLostMidWriteLeavesItsChipFailedHalfWritten() {
    QFETCH(int, written);
    QFETCH(QString, failed);
    QFETCH(QString, chip);
    for (const LineModel::Mode mode : {LineModel::Mode::Auto, LineModel::Mode::Once}) {
      LineModel line;
      line.SetUnits(ThreeUnits());
      line.RunStarted(mode, {0, 2}, "fan.hex");
      production::UnitView writing = View(UnitPhase::Programming);
      writing.position = written;
      line.ShowView(0, writing);
      production::UnitView lost = View(UnitPhase::Failed, 9);
      lost.kind = OutcomeKind::Link;
      lost.message = "Error communication";
      line.ShowView(0, lost);
      QCOMPARE(line.At(0).shown.state, UnitState::Failed);
      QCOMPARE(line.At(0).shown.message, failed);

      const std::string failure =
          "SIM1 (/dev/pts/8): No such file or directory. No such device: check that the programmer unit is "
          "plugged in and that this is its port.";
      if (mode == LineModel::Mode::Auto) {
        production::UnitView offline = View(UnitPhase::Offline);
        offline.message = "Port is open: " + failure;
        offline.portFailure = failure;
        line.ShowView(0, offline);
      } else {
        line.ShowView(0, View(UnitPhase::Ended));
        line.ShowView(1, View(UnitPhase::Ended));
        line.RunEnded({}, {});
        line.ShowPortProblem(0, station::SplitPortFailure(failure));
      }
      const station::UnitShown& shown = line.At(0).shown;
      QCOMPARE(shown.state, UnitState::Offline);
      QCOMPARE(shown.message, QString("SIM1 (/dev/pts/8): No such file or directory."));
      QVERIFY2(shown.hint.startsWith("No such device: "), qPrintable(shown.hint));
      QCOMPARE(shown.step, chip);

      if (mode == LineModel::Mode::Auto) {
        line.RunStopping();
        line.ShowView(0, View(UnitPhase::Ended));
        line.ShowView(1, View(UnitPhase::Ended));
        line.RunEnded({}, {});
      }
      // Back between runs: idle as the unit that waited in vain.
      line.ShowPortProblem(0, std::nullopt);
      QCOMPARE(line.At(2).shown.state, UnitState::Idle);
      station::UnitShown idle = line.At(2).shown;
      idle.chip = shown.chip;
      QCOMPARE(shown, idle);
    }
  }
};

QTEST_GUILESS_MAIN(LineModelTest)
#include "line_model_test.moc"
