// The units as they are: a port that goes between runs, each result of an Auto run as it comes,
// a chip a stop cut short, the counts of a session, a unit switched off, long socket names, and
// the header over the tiles.
#include <QtTest>

#include <QContextMenuEvent>
#include <QRegularExpression>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

#include "job_header.h"
#include "line_rig.h"
#include "result_sounds.h"
#include "setup_panel.h"

using namespace quorvel;
using quorvel::production::ChipResultState;
using quorvel::testing::LineRig;
using State = station::UnitTile::State;
using Mode = station::StationWindow::Mode;

namespace {

std::size_t CommandsTo(const sim::SimServer& unit) { return unit.ReceivedCommands().size(); }

// Every text of the tile in a place of its own, none wider than its place.
QString Overlap(station::UnitTile& tile) {
  QRegion covered;
  for (const station::PlacedText& text : tile.Layout().texts) {
    if (!tile.rect().contains(text.rect) || covered.intersects(text.rect)) return text.text;
    if (QFontMetrics(text.font).horizontalAdvance(text.text) > text.rect.width()) return text.text;
    covered += text.rect;
  }
  return {};
}

}  // namespace

class StationUnitsTest : public QObject {
  Q_OBJECT

 private slots:
  // Between runs the station watches each port itself: a unit unplugged after its PASS, after
  // its FAIL, or before any run shows OFFLINE with the reason and what to do, and once it is
  // back the same IDLE as a unit that ended a run; no port is held open meanwhile.
  void aPortThatGoesBetweenRunsShowsOfflineAndComesBack() {
    LineRig rig({{}, {{'x', 3, sim::FaultKind::WrongReply, 1}}, {}});
    rig.LinkPorts();
    rig.units[0]->SetChip(sim::Chip::CY8C22213);
    rig.units[1]->SetChip(sim::Chip::CY8C22213);
    rig.window->StartRun(Mode::Once);
    QVERIFY(rig.WaitForEnd());
    QCOMPARE(rig.Tile(0).CurrentState(), State::Passed);
    QCOMPARE(rig.Tile(1).CurrentState(), State::Failed);
    QCOMPARE(rig.Tile(2).CurrentState(), State::Idle);

    for (int unit : {0, 1, 2}) rig.Unplug(unit);
    for (int unit : {0, 1, 2}) {
      QUORVEL_WAIT_FOR(rig.Tile(unit).CurrentState() == State::Offline);
      QVERIFY2(rig.Tile(unit).MessageText().contains("No such file or directory"),
               qPrintable(rig.Tile(unit).MessageText()));
      QVERIFY2(rig.Tile(unit).MessageText().contains(QString::fromStdString(rig.setup.units[unit])),
               qPrintable(rig.Tile(unit).MessageText()));
      QVERIFY2(rig.Tile(unit).HintText().startsWith("No such device"), qPrintable(rig.Tile(unit).HintText()));
    }
    for (int unit : {0, 1, 2}) rig.PlugIn(unit);
    for (int unit : {0, 1, 2}) {
      QUORVEL_WAIT_FOR(rig.Tile(unit).CurrentState() == State::Idle);
      QCOMPARE(rig.Tile(unit).StateText(), QString("IDLE"));
      QVERIFY(rig.Tile(unit).MessageText().isEmpty());
      QVERIFY(rig.Tile(unit).HintText().isEmpty());
      QVERIFY(rig.Tile(unit).StepText().isEmpty());
    }
    // The watch only looked: the units heard nothing since the run.
    const std::size_t heard = CommandsTo(*rig.units[2]);
    QTest::qWait(1500);
    QCOMPARE(CommandsTo(*rig.units[2]), heard);
    QCOMPARE(heard, std::size_t{2});  // the run's one look into the empty socket: identify, reset
    // A unit that is back programs at the next Start.
    rig.units[2]->SetChip(sim::Chip::CY8C22213);
    rig.window->StartRun(Mode::Once);
    QVERIFY(rig.WaitForEnd());
    QCOMPARE(rig.Tile(2).CurrentState(), State::Passed);
  }

  // A unit that goes away while Auto waits for its chip shows OFFLINE in the run itself, with
  // the reason, while the other unit goes on.
  void aUnitThatGoesWhileWaitingShowsOffline() {
    LineRig rig({{}, {}});
    rig.window->StartRun(Mode::Auto);
    QUORVEL_WAIT_FOR(rig.AllTiles(State::Waiting));
    rig.units[1]->SetFaults({{'c', std::nullopt, sim::FaultKind::Disconnect, 1}});
    QUORVEL_WAIT_FOR(rig.Tile(1).CurrentState() == State::Offline);
    QVERIFY(!rig.Tile(1).MessageText().isEmpty());
    QCOMPARE(rig.Tile(0).CurrentState(), State::Waiting);
    rig.units[0]->SetChip(sim::Chip::CY8C22213);
    QUORVEL_WAIT_FOR(rig.Tile(0).CurrentState() == State::Passed);
    rig.window->StopRun();
    QVERIFY(rig.WaitForEnd());
  }

  // In Auto a unit that goes away while its chip waits to be taken out, after a PASS or a
  // FAIL, shows OFFLINE in the run, and the other unit goes on.
  void aUnitThatGoesAfterItsResultInAutoShowsOffline() {
    LineRig rig({{}, {{'x', 3, sim::FaultKind::WrongReply, 1}}, {}});
    rig.units[0]->SetChip(sim::Chip::CY8C22213);
    rig.units[1]->SetChip(sim::Chip::CY8C22213);
    rig.window->StartRun(Mode::Auto);
    QUORVEL_WAIT_FOR(rig.Tile(0).CurrentState() == State::Passed && rig.Tile(1).CurrentState() == State::Failed);
    for (int unit : {0, 1}) rig.units[static_cast<std::size_t>(unit)]->SetFaults({{'c', std::nullopt, sim::FaultKind::Disconnect, 1}});
    for (int unit : {0, 1}) {
      QUORVEL_WAIT_FOR(rig.Tile(unit).CurrentState() == State::Offline);
      QVERIFY(!rig.Tile(unit).MessageText().isEmpty());
    }
    QCOMPARE(rig.Tile(2).CurrentState(), State::Waiting);
    rig.units[2]->SetChip(sim::Chip::CY8C22213);
    QUORVEL_WAIT_FOR(rig.Tile(2).CurrentState() == State::Passed);
    rig.window->StopRun();
    QVERIFY(rig.WaitForEnd());
  }

  // A unit unplugged while it writes a chip: its tile says the chip failed half-written before
  // it shows OFFLINE, and its OFFLINE keeps saying so, with the reason in the words the station
  // uses between runs; in Auto at once, after Start once the run has ended.
  void aUnitUnpluggedMidWriteSaysItsChipFailedHalfWritten() {
    for (const Mode mode : {Mode::Auto, Mode::Once}) {
      LineRig rig({{{'x', 10, sim::FaultKind::Disconnect, 1}}});
      QStringList seen;  // each thing the tile said, in order, as assistive technology hears it
      connect(&rig.window->Line(), &station::LineModel::unitChanged, this, [&](int unit) {
        if (unit == 0 && (seen.isEmpty() || seen.back() != rig.Tile(0).accessibleName())) seen << rig.Tile(0).accessibleName();
      });
      rig.units[0]->SetChip(sim::Chip::CY8C22213);
      rig.window->StartRun(mode);
      QUORVEL_WAIT_FOR(rig.Tile(0).CurrentState() == State::Offline && !rig.Tile(0).HintText().isEmpty());
      const int failed = static_cast<int>(seen.indexOf(QRegularExpression("SIM1: FAIL, S/N 500, failed half-written: .*")));
      QVERIFY2(failed >= 0, qPrintable(seen.join("\n")));
      QVERIFY2(seen.back().startsWith("SIM1: OFFLINE"), qPrintable(seen.join("\n")));
      for (const QString& said : seen.mid(failed))
        QVERIFY2(!said.contains("port is open", Qt::CaseInsensitive), qPrintable(said));
      station::UnitTile& tile = rig.Tile(0);
      QVERIFY2(tile.MessageText().startsWith("SIM1 (" + QString::fromStdString(rig.devices["SIM1"]) + "): No such file"),
               qPrintable(tile.MessageText()));
      QVERIFY2(tile.HintText().startsWith("No such device: "), qPrintable(tile.HintText()));
      QCOMPARE(tile.StepText(), QString("Its chip failed half-written: take it out"));
      rig.window->StopRun();
      QVERIFY(rig.WaitForEnd());
      const auto records = rig.StoredRecords();
      QCOMPARE(records.size(), std::size_t{1});
      QCOMPARE(records[0].result.state, ChipResultState::Failed);
    }
  }

  // In Auto each result is shown as it comes: the tile, and the file's yield beside the
  // session's before the run ends; a chip taken out leaves its tile waiting for the next one,
  // with its counts kept.
  void autoShowsEachResultLiveAndWaitsAgainOnceTheChipIsOut() {
    LineRig rig({{{'x', 3, sim::FaultKind::WrongReply, 2}}});  // the second chip fails
    rig.window->StartRun(Mode::Auto);
    QUORVEL_WAIT_FOR(rig.Tile(0).CurrentState() == State::Waiting);
    QCOMPARE(rig.window->FileYieldText(), QString("This file: no chips yet"));
    const struct {
      State result;
      QString fileYield;
      QString counts;
    } chips[] = {{State::Passed, "This file: 1 of 1 passed (100.0 %)", "Passed 1   Failed 0   100.0 %"},
                 {State::Failed, "This file: 1 of 2 passed (50.0 %)", "Passed 1   Failed 1   50.0 %"}};
    for (const auto& chip : chips) {
      rig.units[0]->SetChip(sim::Chip::CY8C22213);
      QUORVEL_WAIT_FOR(rig.Tile(0).CurrentState() == chip.result);
      QVERIFY(rig.window->Running());
      QCOMPARE(rig.Tile(0).StepText(), QString("Take the chip out"));
      QCOMPARE(rig.window->FileYieldText(), chip.fileYield);
      rig.units[0]->SetChip(sim::Chip::None);
      QUORVEL_WAIT_FOR(rig.Tile(0).CurrentState() == State::Waiting);
      QCOMPARE(rig.Tile(0).StepText(), QString("Insert a chip"));
      QCOMPARE(rig.Tile(0).SerialText(), QString());
      QCOMPARE(rig.Tile(0).MessageText(), QString());
      QCOMPARE(rig.Tile(0).CountsText(), chip.counts);
    }
    QVERIFY(rig.window->Running());
    rig.window->StopRun();
    QVERIFY(rig.WaitForEnd());
  }

  // Made for a line: the window opens maximised the first time, F11 makes it full screen and
  // back, the run buttons' tooltips name their keys, and the Records tab's columns fit their
  // rows when it is first shown.
  void madeForALine() {
    LineRig rig(std::vector<std::vector<sim::Fault>>(1));
    rig.window->hide();
    rig.window->ShowAsKept(false);
    QVERIFY(rig.window->isMaximized());
    rig.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(rig.window.get()));
    QTest::keyClick(rig.window.get(), Qt::Key_F11);
    QVERIFY(rig.window->isFullScreen());
    QTest::keyClick(rig.window.get(), Qt::Key_F11);
    QVERIFY(!rig.window->isFullScreen());
    for (const auto& [text, key] : {std::pair{"Start", "(F5)"}, {"Auto", "(F6)"}, {"Stop", "(Esc)"}}) {
      QPushButton* button = nullptr;
      for (QPushButton* candidate : rig.window->findChildren<QPushButton*>())
        if (candidate->text() == text) button = candidate;
      QVERIFY2(button && button->toolTip().endsWith(key), text);
    }

    rig.units[0]->SetChip(sim::Chip::CY8C22213);
    rig.window->StartRun(Mode::Once);
    QVERIFY(rig.WaitForEnd());
    QSignalSpy refreshed(rig.window.get(), &station::StationWindow::recordsRefreshed);
    QVERIFY(refreshed.wait(testing::kWait));
    auto* table = rig.window->findChild<QTableView*>();
    rig.window->findChild<QTabWidget*>()->setCurrentWidget(table->parentWidget());
    QCoreApplication::processEvents();
    // The time, the longest of the first columns; the last one stretches anyway.
    const QString time = rig.window->Records().data(rig.window->Records().index(0, 0)).toString();
    const int needed = table->fontMetrics().horizontalAdvance(time);
    QVERIFY2(table->columnWidth(0) > needed, qPrintable(QString("%1 <= %2").arg(table->columnWidth(0)).arg(needed)));
  }

  // A file with more data than the chip in a socket holds is refused for that chip before
  // anything is erased: its tile says why, and the unit with a chip the file fits programs it.
  void aFileBeyondAChipsFlashIsRefusedForItBeforeTheErase() {
    LineRig rig({{}, {}});
    rig.setup.hexFile = QUORVEL_EXAMPLES_DIR "/cy8c27243-fan-control.hex";
    rig.setup.serialEnabled = false;
    rig.window->UseSetup(rig.setup, rig.devices);
    rig.units[0]->SetChip(sim::Chip::CY8C22213);
    rig.units[1]->SetChip(sim::Chip::CY8C27243);
    rig.window->StartRun(Mode::Once);
    QVERIFY(rig.WaitForEnd());
    QCOMPARE(rig.Tile(0).CurrentState(), State::Failed);
    QVERIFY2(rig.Tile(0).MessageText().contains("holds 256 blocks of data, but the CY8C22213 has only 32: nothing was erased"),
             qPrintable(rig.Tile(0).MessageText()));
    for (const auto& command : rig.units[0]->ReceivedCommands()) QVERIFY(command[0] != 'z');
    QCOMPARE(rig.Tile(1).CurrentState(), State::Passed);
  }

  // Stop cuts the chips in progress short: their tiles say STOPPED with where it stopped, not
  // FAIL, and they count apart, as the records keep them.
  void stopShowsStoppedTiles() {
    LineRig rig({{}, {}, {}});
    rig.PlaySockets({"CY8C22213@0.1s", "CY8C22213@0.1s", "CY8C22213@0.1s"});
    rig.window->StartRun(Mode::Auto);
    QUORVEL_WAIT_FOR(rig.AllTiles(State::Programming) && rig.Tile(0).ProgressValue() > 2 &&
                     rig.Tile(1).ProgressValue() > 2 && rig.Tile(2).ProgressValue() > 2);
    rig.window->StopRun();
    QVERIFY(rig.WaitForEnd());
    int stopped = 0;
    for (const auto& record : rig.StoredRecords()) {
      const int unit = std::stoi(record.result.port.substr(3)) - 1;
      station::UnitTile& tile = rig.Tile(unit);
      if (record.result.state == ChipResultState::Stopped) {
        ++stopped;
        QCOMPARE(tile.CurrentState(), State::Stopped);
        QCOMPARE(tile.StateText(), QString("STOPPED"));
        QCOMPARE(tile.MessageText(), QString::fromStdString(record.result.message));
        QCOMPARE(tile.SerialText(), QString("S/N %1").arg(*record.result.serial));
        QCOMPARE(tile.CountsText(), QString("Passed 0   Failed 0   Stopped 1"));
      } else {
        QCOMPARE(record.result.state, ChipResultState::Passed);  // it ended before the stop
        QCOMPARE(tile.CurrentState(), State::Passed);
      }
    }
    QVERIFY(stopped >= 1);
    QVERIFY2(rig.window->SessionYieldText().contains(QString("%1 stopped").arg(stopped)),
             qPrintable(rig.window->SessionYieldText()));
  }

  // A unit's counts are the session's, over every Start, and the header's are their sum.
  void countsAreTheSessionsOverTwoStarts() {
    LineRig rig({{}, {{'x', 3, sim::FaultKind::WrongReply, 1}}});
    rig.units[0]->SetChip(sim::Chip::CY8C22213);
    rig.units[1]->SetChip(sim::Chip::CY8C22213);
    rig.window->StartRun(Mode::Once);
    QVERIFY(rig.WaitForEnd());
    rig.units[1]->SetFaults({});  // a good chip in the second socket this time
    rig.window->StartRun(Mode::Once);
    QVERIFY(rig.WaitForEnd());
    QCOMPARE(rig.Tile(0).CountsText(), QString("Passed 2   Failed 0   100.0 %"));
    QCOMPARE(rig.Tile(1).CountsText(), QString("Passed 1   Failed 1   50.0 %"));
    QCOMPARE(rig.window->SessionYieldText(), QString("Since the window opened: 3 of 4 passed (75.0 %)"));
    QCOMPARE(rig.window->Header().Value("Count"), QString("3"));
  }

  // A unit switched off from its tile's menu is shown as off and left out of the run.
  void aUnitSwitchedOffIsNotProgrammed() {
    LineRig rig({{}, {}});
    rig.units[0]->SetChip(sim::Chip::CY8C22213);
    rig.units[1]->SetChip(sim::Chip::CY8C22213);
    station::UnitTile& second = rig.Tile(1);
    // The right-click's menu, as the operator sees it.
    QTimer::singleShot(0, [] {
      if (!QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, testing::kWait)) return;
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      for (QAction* action : menu->actions())
        if (action->text() == "Switch off") menu->setActiveAction(action);
      QTest::keyClick(menu, Qt::Key_Return);
    });
    QContextMenuEvent click(QContextMenuEvent::Mouse, second.rect().center(), second.mapToGlobal(second.rect().center()));
    QApplication::sendEvent(&second, &click);
    QCOMPARE(rig.Tile(1).CurrentState(), State::Off);
    QVERIFY(rig.window->Setup().Setup().unitsOff.contains("SIM2"));

    rig.window->StartRun(Mode::Once);
    QVERIFY(rig.WaitForEnd());
    QCOMPARE(rig.Tile(0).CurrentState(), State::Passed);
    QCOMPARE(rig.Tile(1).CurrentState(), State::Off);
    QCOMPARE(CommandsTo(*rig.units[1]), std::size_t{0});
    const auto records = rig.StoredRecords();
    QCOMPARE(records.size(), std::size_t{1});
    QCOMPARE(records[0].result.port, std::string("SIM1"));

    // On again, and it programs with the others.
    rig.window->SetUnitOn(1, true);
    QCOMPARE(rig.Tile(1).CurrentState(), State::Idle);
    QCOMPARE(rig.Tile(0).CurrentState(), State::Passed);  // the other tile keeps its result
    rig.window->StartRun(Mode::Once);
    QVERIFY(rig.WaitForEnd());
    QCOMPARE(rig.Tile(1).CurrentState(), State::Passed);
  }

  // Sixteen sockets named by long by-id names on a 1024-wide window: every tile's texts in
  // places of their own, in every state a run leaves.
  void longSocketNamesOnASmallWindowOverlapNothing() {
    LineRig rig({{}, {}, {{'x', 3, sim::FaultKind::WrongReply, 1}}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}});
    for (const std::string& unit : rig.setup.units)
      rig.setup.unitLabels[unit] = "usb-FTDI_FT232R_USB_UART_A50285" + unit + "-if00-port0";
    rig.window->UseSetup(rig.setup, rig.devices);
    rig.window->resize(1024, 768);
    for (int unit = 0; unit < 3; ++unit) rig.units[static_cast<std::size_t>(unit)]->SetChip(sim::Chip::CY8C22213);
    rig.window->StartRun(Mode::Once);
    QVERIFY(rig.WaitForEnd());
    QCoreApplication::processEvents();
    QCOMPARE(rig.Tile(2).CurrentState(), State::Failed);
    for (int unit = 0; unit < rig.window->Tiles().Count(); ++unit) {
      station::UnitTile& tile = rig.Tile(unit);
      QVERIFY(rig.window->Tiles().rect().contains(tile.geometry()));
      const QString over = Overlap(tile);
      QVERIFY2(over.isEmpty(), qPrintable(QString("tile %1: %2").arg(unit).arg(over)));
    }
  }

  // The header names what the line makes, and so does the title.
  void theHeaderShowsTheJobInView() {
    LineRig rig(std::vector<std::vector<sim::Fault>>(1));  // one unit, no faults
    QCOMPARE(rig.window->Header().Value("File"), QString("cy8c22213-blink.hex"));
    QCOMPARE(rig.window->Header().Value("Chip"), QString("CY8C22213"));
    QCOMPARE(rig.window->Header().Value("File checksum").size(), 4);
    QVERIFY(rig.window->windowTitle().startsWith("cy8c22213-blink.hex"));
    QSignalSpy refreshed(rig.window.get(), &station::StationWindow::recordsRefreshed);
    QVERIFY(refreshed.wait(testing::kWait));
    QCOMPARE(rig.window->Header().Value("Next serial"), QString::number(LineRig::kFirstSerial));

    rig.setup.target = 10;
    rig.window->UseSetup(rig.setup, rig.devices);
    QCOMPARE(rig.window->Header().Value("Count"), QString("0 of 10"));
    rig.units[0]->SetChip(sim::Chip::CY8C22213);
    rig.window->StartRun(Mode::Once);
    QVERIFY(rig.WaitForEnd());
    QVERIFY2(rig.window->Header().Value("Count").startsWith("1 of 10, about "),
             qPrintable(rig.window->Header().Value("Count")));
    QVERIFY(rig.window->Header().Value("Count").endsWith(" left"));
    QCOMPARE(rig.window->Header().Value("Next serial"), QString::number(LineRig::kFirstSerial + 1));
  }

  // A FAIL sounds, with or without a sound device; the sound can be turned off.
  void aFailSoundsWithoutASoundDeviceToo() {
    LineRig rig({{{'x', 3, sim::FaultKind::WrongReply, 1}}});
    rig.units[0]->SetChip(sim::Chip::CY8C22213);
    rig.window->StartRun(Mode::Once);
    QVERIFY(rig.WaitForEnd());
    QCOMPARE(rig.Tile(0).CurrentState(), State::Failed);
    QCOMPARE(rig.window->Sounds().Played(), 1);

    rig.setup.failSound = false;
    rig.window->UseSetup(rig.setup, rig.devices);
    rig.window->StartRun(Mode::Once);
    QVERIFY(rig.WaitForEnd());
    QCOMPARE(rig.window->Sounds().Played(), 1);
  }

  void timeLeftReadsAsAnOperatorSaysIt_data() {
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("seconds") << 42.4 << "about 42 s left";
    QTest::newRow("minutes") << 725.0 << "about 12 min left";
    QTest::newRow("hours") << 2.0 * 3600 + 15 * 60 << "about 2 h 15 min left";
  }

  void timeLeftReadsAsAnOperatorSaysIt() {
    QFETCH(double, seconds);
    QTEST(station::JobHeader::TimeLeftText(seconds), "text");
  }
};

QTEST_MAIN(StationUnitsTest)
#include "station_units_test.moc"
