#include <set>

#include <QtTest>

#include <QTabWidget>

#include "core_state.h"
#include "line_rig.h"

using namespace quorvel;
using quorvel::production::ChipResultState;
using quorvel::testing::LineRig;
using State = station::UnitTile::State;
using Mode = station::StationWindow::Mode;

namespace {


// The commands a unit has parsed so far, by their first byte.
std::string CommandLetters(const sim::SimServer& unit) {
  std::string letters;
  for (const auto& command : unit.ReceivedCommands())
    if (!command.empty()) letters += static_cast<char>(command[0]);
  return letters;
}

// A taken number without its result would be a chip the records cannot account for.
void VerifyEveryNumberHasItsResult(const std::vector<production::ChipRecord>& records) {
  std::set<std::int64_t> serials;
  for (const auto& record : records) {
    QVERIFY2(record.result.state != ChipResultState::Taken,
             qPrintable(QString("serial %1 has no result").arg(record.result.serial.value_or(-1))));
    if (record.result.serial) QVERIFY(serials.insert(*record.result.serial).second);
  }
}

}  // namespace

class StationWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Chips go in one after another; each unit programs its own and stamps its own number.
  void fourTilesPassWithDistinctSerialNumbers() {
    LineRig rig({{}, {}, {}, {}});
    rig.PlaySockets({"CY8C22213@0.1s", "CY8C22213@0.4s", "CY8C22213@0.7s", "CY8C22213@1s"});
    rig.window->StartRun(Mode::Auto);
    QUORVEL_WAIT_FOR(rig.AllTiles(State::Passed));

    std::set<QString> shown;
    for (int unit = 0; unit < 4; ++unit) {
      station::UnitTile& tile = rig.Tile(unit);
      QCOMPARE(tile.StateText(), QString("PASS"));
      QCOMPARE(tile.Chip(), QString("CY8C22213"));
      QCOMPARE(tile.CountsText(), QString("Passed 1   Failed 0   100.0 %"));
      QVERIFY(tile.MessageText().isEmpty());
      // The number on the tile is the one in the chip.
      const auto stamped = rig.StampInChip(unit);
      QVERIFY(stamped.has_value());
      QCOMPARE(tile.SerialText(), QString("S/N %1").arg(*stamped));
      QVERIFY(*stamped >= LineRig::kFirstSerial && *stamped < LineRig::kFirstSerial + 4);
      shown.insert(tile.SerialText());
    }
    QCOMPARE(shown.size(), std::size_t{4});
    QCOMPARE(rig.window->SessionYieldText(), QString("Since the window opened: 4 of 4 passed (100.0 %)"));
    QCOMPARE(rig.window->Records().rowCount(), 4);
    rig.window->findChild<QTabWidget*>()->setCurrentIndex(3);  // the report, while the run goes on
    QVERIFY2(rig.window->ReportText().startsWith("Chips: 4 (4 passed, 0 failed, yield 100.0 %"),
             qPrintable(rig.window->ReportText()));

    rig.window->StopRun();
    QVERIFY(rig.WaitForEnd());
    const auto records = rig.StoredRecords();
    QCOMPARE(records.size(), std::size_t{4});
    for (const auto& record : records) QCOMPARE(record.result.state, ChipResultState::Passed);
    VerifyEveryNumberHasItsResult(records);
  }

  // A chip that refuses a block fails on its own unit, with the core's words; the others pass.
  void aUnitFaultedMidWriteFailsAlone() {
    LineRig rig({{}, {}, {{'x', 12, sim::FaultKind::WrongReply, 1}}, {}});
    rig.PlaySockets({"CY8C22213@0.1s", "CY8C22213@0.1s", "CY8C22213@0.1s", "CY8C22213@0.1s"});
    rig.window->StartRun(Mode::Auto);
    QUORVEL_WAIT_FOR(rig.Tile(0).CurrentState() == State::Passed &&
                                 rig.Tile(1).CurrentState() == State::Passed &&
                                 rig.Tile(2).CurrentState() == State::Failed &&
                                 rig.Tile(3).CurrentState() == State::Passed);
    QCOMPARE(rig.Tile(2).StateText(), QString("FAIL"));
    QCOMPARE(rig.Tile(2).MessageText(), QString("Could not write"));
    QCOMPARE(rig.Tile(2).CountsText(), QString("Passed 0   Failed 1   0.0 %"));
    QVERIFY(!rig.Tile(2).SerialText().isEmpty());  // its number is spent, as failed
    for (int unit : {0, 1, 3}) {
      QVERIFY(rig.Tile(unit).MessageText().isEmpty());
      QCOMPARE(rig.Tile(unit).CountsText(), QString("Passed 1   Failed 0   100.0 %"));
    }
    QCOMPARE(rig.window->SessionYieldText(), QString("Since the window opened: 3 of 4 passed (75.0 %)"));

    rig.window->StopRun();
    QVERIFY(rig.WaitForEnd());
    int failed = 0;
    for (const auto& record : rig.StoredRecords()) {
      if (record.result.state != ChipResultState::Failed) continue;
      ++failed;
      QCOMPARE(record.result.port, std::string("SIM3"));
      QCOMPARE(record.result.message, std::string("Could not write"));
      QCOMPARE(QString("S/N %1").arg(record.result.serial.value_or(-1)), rig.Tile(2).SerialText());
    }
    QCOMPARE(failed, 1);
  }

  // Start looks into every socket once: the chips there are programmed, the empty ones are
  // left alone, and the run ends by itself.
  void startProgramsEachChipInTheSocketsOnce() {
    LineRig rig({{}, {}, {}, {}});
    rig.units[0]->SetChip(sim::Chip::CY8C22213);
    rig.units[2]->SetChip(sim::Chip::CY8C22213);
    rig.window->StartRun(Mode::Once);
    QVERIFY(rig.WaitForEnd());
    QCOMPARE(rig.Tile(0).CurrentState(), State::Passed);
    QCOMPARE(rig.Tile(2).CurrentState(), State::Passed);
    QCOMPARE(rig.Tile(1).CurrentState(), State::Idle);
    QCOMPARE(rig.Tile(3).CurrentState(), State::Idle);
    QCOMPARE(rig.StoredRecords().size(), std::size_t{2});
    // The chips stay in; nothing asks the units again.
    const std::string before = CommandLetters(*rig.units[0]);
    QTest::qWait(700);
    QCOMPARE(CommandLetters(*rig.units[0]), before);
  }

  // A unit whose identify reply names no chip (a wrong speed gives such) fails its chip as
  // not identified, saying what it heard, before a number is taken or anything is erased.
  void aReplyThatNamesNoChipIsNotIdentifiedAndNothingIsErased() {
    LineRig rig({{}, {{'c', std::nullopt, sim::FaultKind::WrongReply, 0}}});
    rig.units[0]->SetChip(sim::Chip::CY8C22213);
    rig.units[1]->SetChip(sim::Chip::CY8C22213);
    rig.window->StartRun(Mode::Once);
    QVERIFY(rig.WaitForEnd());
    QCOMPARE(rig.Tile(0).CurrentState(), State::Passed);
    QCOMPARE(rig.Tile(1).CurrentState(), State::Failed);
    QCOMPARE(rig.Tile(1).MessageText(),
             QString("Could not identify chip: the unit answered 0x02 0x03, which names no chip Quorvel "
                     "programs; check the speed (--baud)"));
    QVERIFY(rig.Tile(1).SerialText().isEmpty());
    QCOMPARE(CommandLetters(*rig.units[1]), std::string("ccK"));  // asked twice, then the reset
    const auto records = rig.StoredRecords();
    QCOMPARE(records.size(), std::size_t{2});
    for (const auto& record : records) {
      if (record.result.port != "SIM2") continue;
      QCOMPARE(record.result.state, ChipResultState::Failed);
      QCOMPARE(record.result.chip, std::string());
      QVERIFY(!record.result.serial);
    }
  }

  void stopMidRunLeavesEveryUnitIdleAndTheRecordsConsistent() {
    LineRig rig({{}, {}, {}, {}});
    rig.PlaySockets({"CY8C22213@0.1s", "CY8C22213@0.1s", "CY8C22213@0.1s", "CY8C22213@0.1s"});
    rig.window->StartRun(Mode::Auto);
    QUORVEL_WAIT_FOR(rig.AllTiles(State::Programming));
    QUORVEL_WAIT_FOR(rig.Tile(3).ProgressValue() > 0);
    rig.window->StopRun();
    QVERIFY(rig.WaitForEnd());
    QVERIFY(!rig.window->Running());

    for (int unit = 0; unit < 4; ++unit) {
      const State state = rig.Tile(unit).CurrentState();
      QVERIFY2(state != State::Programming && state != State::Waiting,
               qPrintable(rig.Tile(unit).StateText()));
      // The last word to each unit was the reset command, and nothing follows it.
      const std::string letters = CommandLetters(*rig.units[static_cast<std::size_t>(unit)]);
      QVERIFY(!letters.empty());
      QCOMPARE(letters.back(), 'K');
    }
    std::vector<std::string> after;
    for (const auto& unit : rig.units) after.push_back(CommandLetters(*unit));
    QTest::qWait(700);
    for (std::size_t unit = 0; unit < rig.units.size(); ++unit)
      QCOMPARE(CommandLetters(*rig.units[unit]), after[unit]);

    const auto records = rig.StoredRecords();
    VerifyEveryNumberHasItsResult(records);
    QCOMPARE(static_cast<int>(records.size()), rig.window->Records().rowCount());
    QCOMPARE(records.size(), std::size_t{4});  // one per unit: its chip, passed or stopped
  }

  // Closing in the middle of a run asks first; "Go on" goes on as if nothing happened.
  void closingMidRunAsksFirst() {
    LineRig rig({{}, {}});
    rig.PlaySockets({"CY8C22213@0.1s", "CY8C22213@0.1s"});
    rig.window->StartRun(Mode::Auto);
    QUORVEL_WAIT_FOR(rig.AllTiles(State::Programming));
    testing::AnswerNextBox("Go on");
    QVERIFY(!rig.window->close());
    QVERIFY(rig.window->isVisible());
    QVERIFY(rig.window->Running());
    QUORVEL_WAIT_FOR(rig.AllTiles(State::Passed));  // the chips were not stopped
    rig.window->StopRun();
    QVERIFY(rig.WaitForEnd());
    // With no run going, the window closes without a question.
    QVERIFY(rig.window->close());
  }

  // Closing in the middle of a run, once told to, stops every unit and closes once they have
  // all ended: the ports are free again and every chip started has its result in the records.
  void closingMidRunJoinsEveryWorker() {
    LineRig rig({{}, {}, {}, {}});
    rig.PlaySockets({"CY8C22213@0.1s", "CY8C22213@0.1s", "CY8C22213@0.1s", "CY8C22213@0.1s"});
    rig.window->StartRun(Mode::Auto);
    QUORVEL_WAIT_FOR(rig.AllTiles(State::Programming));
    testing::AnswerNextBox("Stop and close");
    QVERIFY(!rig.window->close());  // not yet: the units are told to stop
    QVERIFY(rig.window->isVisible());
    QUORVEL_WAIT_FOR(!rig.window->isVisible());
    QVERIFY(!rig.window->Running());
    for (const auto& unit : rig.units) {
      CoreState core;
      QCOMPARE(core.link.Open(unit->DevicePath(), 115200), 0);  // no worker holds it
      QCOMPARE(CommandLetters(*unit).back(), 'K');
    }
    const auto records = rig.StoredRecords();
    VerifyEveryNumberHasItsResult(records);
    QCOMPARE(records.size(), std::size_t{4});
    rig.window.reset();
  }

  // Stopped and closed without asking (how a signal ends the station), even while the window
  // asks whether to stop: the question goes unanswered, every unit stops and the window closes
  // once they have all ended, every chip with its result.
  void stopAndCloseWhileTheWindowAsksLeavesTheQuestionUnanswered() {
    LineRig rig({{}, {}});
    rig.PlaySockets({"CY8C22213@0.1s", "CY8C22213@0.1s"});
    rig.window->StartRun(Mode::Auto);
    QUORVEL_WAIT_FOR(rig.AllTiles(State::Programming));
    QTimer asking;
    asking.setInterval(20);
    connect(&asking, &QTimer::timeout, this, [&] {
      if (!qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) return;
      asking.stop();
      rig.window->StopAndClose();
    });
    asking.start();
    QVERIFY(!rig.window->close());
    QVERIFY(!asking.isActive());
    QUORVEL_WAIT_FOR(!rig.window->isVisible());
    QVERIFY(!rig.window->Running());
    QVERIFY(!QApplication::activeModalWidget());
    const auto records = rig.StoredRecords();
    VerifyEveryNumberHasItsResult(records);
    QCOMPARE(records.size(), std::size_t{2});
    rig.window.reset();
  }
};

QTEST_MAIN(StationWindowTest)
#include "station_window_test.moc"
