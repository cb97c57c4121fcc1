#include <fstream>

#include <QtTest>

#include <QImage>
#include <QTabWidget>

#include <sqlite3.h>

#include "failing_records_disk.h"
#include "line_rig.h"
#include "records_journal.h"
#include "report_view.h"
#include "setup_panel.h"
#include "text_files.h"

using namespace quorvel;
using quorvel::testing::LineRig;
using State = station::UnitTile::State;
using Mode = station::StationWindow::Mode;

namespace {

using quorvel::testing::FileContents;

bool WaitForRecords(station::StationWindow& window) {
  QSignalSpy refreshed(&window, &station::StationWindow::recordsRefreshed);
  return refreshed.wait(testing::kWait);
}

}  // namespace

class StationRecordsTest : public QObject {
  Q_OBJECT

 private slots:
  // The Report tab's pictures are the report's, and each saves as PNG or SVG.
  void reportPicturesShowAndSave() {
    LineRig rig({{}, {{'x', 3, sim::FaultKind::WrongReply, 1}}});
    rig.units[0]->SetChip(sim::Chip::CY8C22213);
    rig.units[1]->SetChip(sim::Chip::CY8C22213);
    rig.window->StartRun(Mode::Once);
    QVERIFY(rig.WaitForEnd());
    QVERIFY(WaitForRecords(*rig.window));
    rig.window->findChild<QTabWidget*>()->setCurrentIndex(3);
    const auto& charts = rig.window->Report().Charts();
    QCOMPARE(charts.size(), std::size_t{4});
    QCOMPARE(charts[1].name, std::string("yield-per-unit"));
    QCOMPARE(charts[1].values.size(), std::size_t{2});
    for (std::size_t unit = 0; unit < 2; ++unit)
      QCOMPARE(charts[1].values[unit], charts[1].categories[unit].ends_with("SIM1") ? 100.0 : 0.0);
    QCOMPARE(charts[2].categories, std::vector<std::string>{"Could not write"});
    QVERIFY(rig.window->ReportText().contains("1 x Could not write"));

    const QString png = QString::fromStdString(rig.dir.File("units.png"));
    QCOMPARE(rig.window->Report().SavePicture(1, png), std::string());
    QVERIFY(FileContents(png.toStdString()).starts_with("\x89PNG"));
    QVERIFY(!QImage(png).isNull());
    const QString svg = QString::fromStdString(rig.dir.File("failures.svg"));
    QCOMPARE(rig.window->Report().SavePicture(2, svg), std::string());
    const std::string text = FileContents(svg.toStdString());
    QVERIFY(text.starts_with("<?xml") && text.find("Could not write") != std::string::npos);
  }

  // Looking at the records writes nothing: a records file no run has made yet is not made
  // for the look, and one of the first version is read as it is, neither upgraded nor
  // switched to WAL, with nothing left beside it.
  void theRecordsViewOnlyReads() {
    LineRig rig(std::vector<std::vector<sim::Fault>>(1));
    QVERIFY(WaitForRecords(*rig.window));
    QVERIFY(!std::filesystem::exists(rig.setup.database));
    QCOMPARE(rig.window->Records().rowCount(), 0);

    const std::filesystem::path folder = rig.dir.File("first");
    std::filesystem::create_directory(folder);
    const std::string first = folder / "records.db";
    std::filesystem::copy_file(QUORVEL_RECORDS_FIXTURES "/records-v1.db", first);
    const std::string before = FileContents(first);
    rig.setup.database = first;
    rig.window->UseSetup(rig.setup, rig.devices);
    QVERIFY(WaitForRecords(*rig.window));
    QCOMPARE(rig.window->Records().rowCount(), 9);  // the eight results and a number only taken
    QVERIFY2(rig.window->ReportText().contains("Serial numbers handed out: 26120001-26120006"),
             qPrintable(rig.window->ReportText()));
    QVERIFY(FileContents(first) == before);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    QCOMPARE(names, std::vector<std::string>{"records.db"});
  }

  // What a run leaves is what the next window reads back: the table, the file's yield, the
  // report with its serial numbers and the CSV; the new session starts from nothing.
  void recordsReportAndCsvOfARun() {
    LineRig rig({{}, {{'x', 3, sim::FaultKind::WrongReply, 1}}});
    rig.units[0]->SetChip(sim::Chip::CY8C22213);
    rig.units[1]->SetChip(sim::Chip::CY8C22213);
    rig.window->StartRun(Mode::Once);
    QVERIFY(rig.WaitForEnd());
    QVERIFY(WaitForRecords(*rig.window));
    QCOMPARE(rig.window->Records().rowCount(), 2);
    QCOMPARE(rig.window->Setup().NextSerialText(), QString("502"));
    QCOMPARE(rig.window->FileYieldText(), QString("This file: 1 of 2 passed (50.0 %)"));
    const QString report = rig.window->ReportText();
    QVERIFY2(report.contains("Serial numbers handed out: 500-501"), qPrintable(report));
    QVERIFY2(report.contains("1 x Could not write (chip)"), qPrintable(report));
    QVERIFY2(report.contains("Chips: 2 (1 passed, 1 failed, yield 50.0 %"), qPrintable(report));

    const std::string csv = rig.dir.File("records.csv");
    QCOMPARE(rig.window->ExportCsv(csv), std::string());
    const QStringList lines = QString::fromStdString(FileContents(csv)).split("\r\n", Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QString("time (UTC),port,chip,serial,result,job,lot,operator,message"));
    QCOMPARE(lines.filter(",SIM2,CY8C22213,").filter(",failed,,,,Could not write").size(), 1);
    QCOMPARE(lines.filter(",SIM1,CY8C22213,").filter(",passed,,,,Program succesfull").size(), 1);

    station::StationWindow next({});
    next.UseSetup(rig.setup, rig.devices);
    QVERIFY(WaitForRecords(next));
    QCOMPARE(next.Records().rowCount(), 2);
    QCOMPARE(next.SessionYieldText(), QString("Since the window opened: no chips yet"));
    QCOMPARE(next.FileYieldText(), QString("This file: 1 of 2 passed (50.0 %)"));
    QCOMPARE(next.Setup().NextSerialText(), QString("502"));
  }

  // A unit that cannot be reached says so on its own tile; the others work on.
  // Records that another program keeps locked while a chip is programmed: its result waits in
  // the journal, the station says the records are offline with the results waiting, and once
  // the lock goes the result goes in and the run goes on by itself.
  void recordsOfflineAreShownWithTheResultsWaitingUntilTheyAreBack() {
    LineRig rig(std::vector<std::vector<sim::Fault>>(1));
    rig.setup.hexFile = QUORVEL_EXAMPLES_DIR "/cy8c27243-fan-control.hex";
    rig.window->UseSetup(rig.setup, rig.devices);
    rig.window->StartRun(Mode::Auto);
    QUORVEL_WAIT_FOR(rig.Tile(0).CurrentState() == State::Waiting);
    const QString running = rig.window->RunStateText();
    rig.units[0]->SetChip(sim::Chip::CY8C27243);
    QUORVEL_WAIT_FOR(rig.Tile(0).CurrentState() == State::Programming && !rig.Tile(0).SerialText().isEmpty());
    sqlite3* holder = nullptr;
    QCOMPARE(sqlite3_open_v2(rig.setup.database.c_str(), &holder, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    QCOMPARE(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    QVERIFY(QTest::qWaitFor([&] { return rig.window->RunStateText().startsWith("records offline, retrying"); },
                            3 * testing::kWait));
    QCOMPARE(rig.window->RunStateText(),
             QString("records offline, retrying: 1 result waiting; no new chip starts until the records answer"));
    QCOMPARE(rig.Tile(0).CurrentState(), State::Passed);  // kept in the journal, so recorded
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    QUORVEL_WAIT_FOR(rig.window->RunStateText() == running);
    QVERIFY(rig.window->Running());
    rig.window->StopRun();
    QVERIFY(rig.WaitForEnd());
    const auto stored = rig.StoredRecords();
    QCOMPARE(stored.size(), std::size_t{1});
    QCOMPARE(stored[0].result.state, production::ChipResultState::Passed);
    QCOMPARE(stored[0].result.serial, std::optional<std::int64_t>(LineRig::kFirstSerial));
  }

  // Records that another program keeps locked when a chip goes in: the chip waits at its gate
  // for its number, its tile says HOLD and to leave it in, never PROGRAMMING with its bar; one
  // pulled meanwhile is shown and recorded for what it is once the records are back.
  void aChipHeldForTheRecordsShowsHold() {
    LineRig rig(std::vector<std::vector<sim::Fault>>(1));
    rig.window->StartRun(Mode::Auto);
    QUORVEL_WAIT_FOR(rig.Tile(0).CurrentState() == State::Waiting && std::filesystem::exists(rig.setup.database));
    QTest::qWait(500);  // the run is in the records
    sqlite3* holder = nullptr;
    QCOMPARE(sqlite3_open_v2(rig.setup.database.c_str(), &holder, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    QCOMPARE(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    rig.units[0]->SetChip(sim::Chip::CY8C22213);
    QVERIFY(QTest::qWaitFor([&] { return rig.Tile(0).StateText() == "HOLD"; }, 3 * testing::kWait));
    station::UnitTile& tile = rig.Tile(0);
    QCOMPARE(tile.accessibleName(), QString("SIM1: HOLD, records offline: leave the chip in"));
    QVERIFY(!tile.ProgressVisible());
    rig.units[0]->SetChip(sim::Chip::None);
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    QUORVEL_WAIT_FOR(tile.CurrentState() == State::Failed || tile.CurrentState() == State::Passed);
    QCOMPARE(tile.CurrentState(), State::Failed);
    rig.window->StopRun();
    QVERIFY(rig.WaitForEnd());
    const auto stored = rig.StoredRecords();
    QCOMPARE(stored.size(), std::size_t{1});
    QCOMPARE(stored[0].result.state, production::ChipResultState::Failed);
  }

  // Records that another program keeps locked while a chip is programmed, and a journal that
  // is refused too (a link planted in its place): the chip's result is in no record, so its
  // tile says NOT RECORDED, never PASS; it counts apart from the yield and is in no table;
  // and the run stops with the reason, its number spent.
  void aResultInNoRecordIsNeverShownAsAPass() {
    LineRig rig(std::vector<std::vector<sim::Fault>>(1));
    rig.setup.hexFile = QUORVEL_EXAMPLES_DIR "/cy8c27243-fan-control.hex";
    rig.window->UseSetup(rig.setup, rig.devices);
    rig.window->StartRun(Mode::Auto);
    QUORVEL_WAIT_FOR(rig.Tile(0).CurrentState() == State::Waiting);
    rig.units[0]->SetChip(sim::Chip::CY8C27243);
    QUORVEL_WAIT_FOR(rig.Tile(0).CurrentState() == State::Programming && !rig.Tile(0).SerialText().isEmpty());
    const std::filesystem::path journal = production::RecordsJournal::PathFor(rig.setup.database);
    std::filesystem::create_directories(journal.parent_path());
    std::filesystem::permissions(journal.parent_path(), std::filesystem::perms::owner_all);
    std::filesystem::create_symlink(rig.dir.File("elsewhere"), journal);
    sqlite3* holder = nullptr;
    QCOMPARE(sqlite3_open_v2(rig.setup.database.c_str(), &holder, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    QCOMPARE(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    QVERIFY(rig.WaitForEnd(3 * testing::kWait));
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);

    station::UnitTile& tile = rig.Tile(0);
    QCOMPARE(tile.CurrentState(), State::NotRecorded);
    QCOMPARE(tile.StateText(), QString("NOT RECORDED"));
    QCOMPARE(tile.MessageText(), QString("Passed, not recorded"));
    QCOMPARE(tile.SerialText(), QString("S/N %1").arg(LineRig::kFirstSerial));
    QCOMPARE(tile.CountsText(), QString("Passed 0   Failed 0   Not recorded 1"));
    QCOMPARE(rig.window->SessionYieldText(), QString("Since the window opened: no yield yet, 1 passed, not recorded"));
    QCOMPARE(rig.window->Records().rowCount(), 0);
    QVERIFY2(rig.window->RunStateText().contains("not recorded"), qPrintable(rig.window->RunStateText()));
    QCOMPARE(rig.window->Setup().NextSerialText(), QString::number(LineRig::kFirstSerial + 1));
    const auto stored = rig.StoredRecords();
    QCOMPARE(stored.size(), std::size_t{1});
    QCOMPARE(stored[0].result.state, production::ChipResultState::Taken);
  }

  // A chip Stop ends part way is stopped alike in the records, on its tile, in the header's
  // yields and in the report: neither passed nor failed, counted apart.
  void aChipStopEndsIsStoppedEverywhere() {
    for (const Mode mode : {Mode::Once, Mode::Auto}) {
      LineRig rig(std::vector<std::vector<sim::Fault>>(1));
      rig.units[0]->SetChip(sim::Chip::CY8C27243);
      rig.setup.hexFile = QUORVEL_EXAMPLES_DIR "/cy8c27243-fan-control.hex";
      rig.setup.serialEnabled = false;
      rig.window->UseSetup(rig.setup, rig.devices);
      rig.window->StartRun(mode);
      QUORVEL_WAIT_FOR(rig.Tile(0).CurrentState() == State::Programming);
      rig.window->StopRun();
      QVERIFY(rig.WaitForEnd());
      QCOMPARE(rig.Tile(0).CurrentState(), State::Stopped);
      QVERIFY(WaitForRecords(*rig.window));
      QCOMPARE(rig.window->Records().rowCount(), 1);
      QCOMPARE(rig.window->Records().Row(0).state, production::ChipResultState::Stopped);
      QVERIFY2(!rig.window->SessionYieldText().contains("%"), qPrintable(rig.window->SessionYieldText()));
      QVERIFY2(!rig.window->FileYieldText().contains("%"), qPrintable(rig.window->FileYieldText()));
      const QString report = rig.window->ReportText();
      QVERIFY2(report.contains("Chips: 1 (0 passed, 0 failed, 1 stopped, no yield"), qPrintable(report));
    }
  }

  void aUnitThatCannotBeOpenedIsOfflineAlone() {
    LineRig rig({{}, {}});
    rig.devices["SIM2"] = rig.dir.File("no-such-tty");
    rig.window->UseSetup(rig.setup, rig.devices);
    rig.units[0]->SetChip(sim::Chip::CY8C22213);
    rig.window->StartRun(Mode::Auto);
    QUORVEL_WAIT_FOR(rig.Tile(0).CurrentState() == State::Passed);
    // In the words the station uses between runs, not the command's "Port is open".
    QCOMPARE(rig.Tile(1).CurrentState(), State::Offline);
    QCOMPARE(rig.Tile(1).MessageText(), "SIM2 (" + QString::fromStdString(rig.devices["SIM2"]) + "): No such file or directory.");
    QVERIFY2(rig.Tile(1).HintText().startsWith("No such device: "), qPrintable(rig.Tile(1).HintText()));
    rig.window->StopRun();
    QVERIFY(rig.WaitForEnd());
  }

  // Records that cannot be opened end the run before any chip is touched, with the reason.
  void recordsThatCannotBeOpenedStopTheRunWithTheReason() {
    LineRig rig(std::vector<std::vector<sim::Fault>>(1));
    rig.setup.database = rig.dir.Path().string();  // a folder is no database file
    rig.window->UseSetup(rig.setup, rig.devices);
    rig.units[0]->SetChip(sim::Chip::CY8C22213);
    rig.window->StartRun(Mode::Auto);
    QVERIFY(rig.WaitForEnd());
    QVERIFY(!rig.window->Running());
    QVERIFY2(rig.window->RunStateText().contains(QString::fromStdString(rig.dir.Path().string())),
             qPrintable(rig.window->RunStateText()));
    QVERIFY(rig.units[0]->ReceivedCommands().empty());
  }

  // A disk that fails the records file's own writes as the run ends (the checkpoint that folds
  // the WAL into it): the run says so, and the chip it programmed stays in the records.
  void aClosingCheckpointTheDiskFailsIsShownAndKeepsTheChip() {
    LineRig rig(std::vector<std::vector<sim::Fault>>(1));
    QVERIFY(rig.StoredRecords().empty());  // made, in WAL mode, before the disk fails
    rig.units[0]->SetChip(sim::Chip::CY8C22213);
    testing::UseFailingRecordsDisk(true);
    rig.window->StartRun(Mode::Once);
    QVERIFY(rig.WaitForEnd());
    testing::UseFailingRecordsDisk(false);
    QCOMPARE(rig.Tile(0).CurrentState(), State::Passed);
    const QString expected = QString::fromStdString("Could not close the records: " + rig.setup.database +
                                                    ": disk I/O error; the results recorded are kept in them, "
                                                    "but check the disk");
    QVERIFY2(rig.window->RunStateText().contains(expected), qPrintable(rig.window->RunStateText()));
    const auto stored = rig.StoredRecords();
    QCOMPARE(stored.size(), std::size_t{1});
    QCOMPARE(stored[0].result.state, production::ChipResultState::Passed);
  }

  // Start with every socket empty touches nothing and says why nothing happened.
  void startWithEmptySocketsSaysSo() {
    LineRig rig({{}, {}});
    rig.window->StartRun(Mode::Once);
    QVERIFY(rig.WaitForEnd());
    for (int unit = 0; unit < 2; ++unit)
      QVERIFY2(rig.Tile(unit).CurrentState() == State::Idle,
               qPrintable(rig.Tile(unit).StateText() + ": " + rig.window->RunStateText()));
    QVERIFY2(rig.window->RunStateText().startsWith("Start found no chip in any socket"),
             qPrintable(rig.window->RunStateText()));
    QVERIFY(rig.StoredRecords().empty());
  }

  // The next start is ready to go: the set-up comes back as it was left.
  void keepsTheSetupForTheNextStart() {
    testing::TempDir config;
    ::setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    std::string error;
    const std::filesystem::path file = station::SetupFilePath(error);
    QVERIFY2(error.empty(), error.c_str());
    {
      station::StationWindow window(file);
      window.Setup().ChooseHexFile(QUORVEL_EXAMPLES_DIR "/cy8c24223-uart-echo.hex");
      QVERIFY(window.Setup().AddUnit("/dev/ttyUSB7"));
      QVERIFY(window.Setup().AddUnit("COM3"));
      QCOMPARE(window.Tiles().Count(), 2);
    }
    station::StationWindow again(file);
    const station::StationSetup kept = again.Setup().Setup();
    QCOMPARE(kept.hexFile, std::string(QUORVEL_EXAMPLES_DIR "/cy8c24223-uart-echo.hex"));
    QCOMPARE(kept.units, (std::vector<std::string>{"/dev/ttyUSB7", "COM3"}));
    QCOMPARE(again.Tiles().Count(), 2);
    QCOMPARE(again.Tiles().Tile(1).Port(), QString("COM3"));
  }
};

QTEST_MAIN(StationRecordsTest)
#include "station_records_test.moc"
