// The station opened with a job: its set-up locked in operator mode, left only with the
// supervisor password; the lot and operator asked at Start and kept with each chip.
#include <fstream>

#include <QtTest>

#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>

#include "file_digest.h"
#include "job_file.h"
#include "job_header.h"
#include "line_rig.h"
#include "run_start_dialog.h"
#include "setup_panel.h"
#include "supervisor_password.h"
#include "text_files.h"

using namespace quorvel;
using quorvel::testing::LineRig;
using State = station::UnitTile::State;
using Mode = station::StationWindow::Mode;

namespace {

using quorvel::testing::FileContents;

constexpr const char* kPassword = "line-boss 7";

// A job for the rig's chips, written and read back as the station gets it.
jobs::Job MakeJob(LineRig& rig, const std::string& path, bool lotRequired, bool confirmChecksum,
                  std::optional<std::int64_t> lastSerial = std::nullopt) {
  jobs::Job job;
  job.chip = "CY8C22213";
  job.protection = "hex";
  job.image.fileName = "cy8c22213-blink.hex";
  job.image.text = FileContents(QUORVEL_EXAMPLES_DIR "/cy8c22213-blink.hex");
  job.image.sha256 = production::Sha256Hex(job.image.text);
  job.serial = jobs::JobSerial{{static_cast<int>(LineRig::kStampAddress), *production::ParseSerialFormat("u32le")},
                               9000, 10, lastSerial, "blink"};
  job.supervisorPassword = jobs::HashPassword(kPassword, jobs::kFewestPasswordIterations);
  job.requireLot = lotRequired;
  job.confirmChecksum = confirmChecksum;
  job.createdAt = "2026-12-26T00:30:00Z";
  job.createdBy = "test@line";
  if (jobs::SaveJobFile(path, job)) throw std::runtime_error("the job was not saved");
  jobs::JobFileLoad load = jobs::LoadJobFile(path);
  if (!load.job) throw std::runtime_error(load.refusal.text);
  (void)rig;
  return *load.job;
}

// Fills the next Start dialog as a scanner would: each code and its Enter.
void ScanNextStart(const QStringList& codes) {
  QTimer::singleShot(0, [codes] {
    if (!QTest::qWaitFor([] { return qobject_cast<station::RunStartDialog*>(QApplication::activeModalWidget()); },
                         testing::kWait))
      return;
    auto* dialog = qobject_cast<station::RunStartDialog*>(QApplication::activeModalWidget());
    for (const QString& code : codes) {
      auto* field = qobject_cast<QLineEdit*>(dialog->focusWidget());
      if (!field) return;
      field->clear();
      QTest::keyClicks(field, code);
      QTest::keyClick(field, Qt::Key_Return);
    }
    if (dialog->isVisible()) dialog->reject();  // the run could not start as scanned
  });
}

QPushButton* RunButton(LineRig& rig, const QString& text) {
  for (QPushButton* button : rig.window->findChildren<QPushButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

}  // namespace

class StationOperatorTest : public QObject {
  Q_OBJECT

 private slots:
  // In operator mode nothing of the set-up can be changed, a wrong password leaves it so, and
  // the supervisor's unlocks it.
  void operatorModeLocksTheSetupUntilTheSupervisorLeavesIt() {
    LineRig rig({{}, {}});
    const std::string path = rig.dir.File("blink-line.qjob");
    const jobs::Job job = MakeJob(rig, path, false, false);
    std::string error;
    QVERIFY2(rig.window->UseJob(job, path, error), error.c_str());
    QVERIFY(rig.window->OperatorMode());
    const auto editors = [&] {
      int enabled = 0;
      for (QWidget* editor : rig.window->Setup().findChildren<QWidget*>())
        if ((qobject_cast<QLineEdit*>(editor) || qobject_cast<QAbstractButton*>(editor)) && editor->isEnabled())
          ++enabled;
      return enabled;
    };
    QCOMPARE(editors(), 0);
    rig.window->SetUnitOn(1, false);  // the tile's switch does nothing either
    QVERIFY(rig.window->Setup().Setup().unitsOff.empty());
    QCOMPARE(rig.window->Header().Value("File"), QString("blink-line"));
    QCOMPARE(rig.window->Header().Value("Job checksum"), QString::fromStdString(job.checksum));
    QCOMPARE(rig.window->Setup().Setup().serialFormat, std::string("u32le"));

    QVERIFY(!rig.window->LeaveOperatorMode("line-boss"));
    QVERIFY(rig.window->OperatorMode());
    QCOMPARE(editors(), 0);
    QVERIFY(rig.window->RunStateText().contains("Wrong password"));
    QVERIFY(rig.window->LeaveOperatorMode(kPassword));
    QVERIFY(!rig.window->OperatorMode());
    QVERIFY(editors() > 10);
    rig.window->SetUnitOn(1, false);
    QVERIFY(rig.window->Setup().Setup().unitsOff.contains("SIM2"));
  }

  // A kiosk with a job stays full screen, and closes only for the supervisor's password: a
  // wrong one leaves it open and says so.
  void aKioskClosesOnlyForTheSupervisor() {
    LineRig rig(std::vector<std::vector<sim::Fault>>(1));
    const std::string path = rig.dir.File("blink-line.qjob");
    const jobs::Job job = MakeJob(rig, path, false, false);
    std::string error;
    QVERIFY2(rig.window->UseJob(job, path, error), error.c_str());
    rig.window->hide();
    rig.window->ShowAsKept(true);
    QVERIFY(rig.window->isFullScreen());
    rig.window->ToggleFullScreen();
    QVERIFY(rig.window->isFullScreen());
    for (const QString& password : {QString("line-boss"), QString(kPassword)}) {
      QTimer::singleShot(0, [password] {
        if (!QTest::qWaitFor([] { return qobject_cast<QInputDialog*>(QApplication::activeModalWidget()); },
                             testing::kWait))
          return;
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        dialog->setTextValue(password);
        dialog->accept();
      });
      const bool closed = rig.window->close();
      QCOMPARE(closed, password == kPassword);
      if (!closed) QVERIFY2(rig.window->RunStateText().contains("Wrong password"), qPrintable(rig.window->RunStateText()));
    }
  }

  // The lot and operator scanned at Start reach the records with the job, and its serial
  // sequence numbers the chips.
  void lotAndOperatorReachTheRecords() {
    LineRig rig({{}, {}});
    const std::string path = rig.dir.File("blink-line.qjob");
    const jobs::Job job = MakeJob(rig, path, true, false);
    std::string error;
    QVERIFY2(rig.window->UseJob(job, path, error), error.c_str());
    rig.units[0]->SetChip(sim::Chip::CY8C22213);
    rig.units[1]->SetChip(sim::Chip::CY8C22213);

    // A job that needs the lot does not start without one, nor with spaces alone.
    for (const QString& blank : {QString(""), QString("   ")}) {
      ScanNextStart({blank, "ann"});
      rig.window->RequestRun(Mode::Once);
      QVERIFY(!rig.window->Running());
    }
    rig.window->StartRun(Mode::Once);
    QVERIFY(!rig.window->Running());
    QVERIFY2(rig.window->RunStateText().contains("needs the lot"), qPrintable(rig.window->RunStateText()));

    ScanNextStart({"LOT-2612-07", "ann"});
    rig.window->RequestRun(Mode::Once);
    QVERIFY(rig.WaitForEnd());
    QCOMPARE(rig.window->Header().Value("Lot"), QString("LOT-2612-07"));
    QCOMPARE(rig.window->Header().Value("Operator"), QString("ann"));
    const auto records = rig.StoredRecords();
    QCOMPARE(records.size(), std::size_t{2});
    std::set<std::int64_t> serials;
    for (const auto& record : records) {
      QCOMPARE(record.result.state, production::ChipResultState::Passed);
      QCOMPARE(record.lot, std::string("LOT-2612-07"));
      QCOMPARE(record.operatorName, std::string("ann"));
      QCOMPARE(record.jobName, std::string("blink-line"));
      QCOMPARE(record.jobChecksum, job.checksum);
      QCOMPARE(record.result.sequence, std::string("blink"));
      serials.insert(*record.result.serial);
    }
    QCOMPARE(serials, (std::set<std::int64_t>{9000, 9010}));
    // The Records tab names them beside each chip, as the run shows its results.
    const station::RecordsModel& shown = rig.window->Records();
    QCOMPARE(shown.rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
      QCOMPARE(shown.index(row, station::RecordsModel::kLot).data().toString(), QString("LOT-2612-07"));
      QCOMPARE(shown.index(row, station::RecordsModel::kOperator).data().toString(), QString("ann"));
      QCOMPARE(shown.index(row, station::RecordsModel::kJob).data().toString(), QString("blink-line"));
    }
  }

  // A job that asks for its checksum gets it typed before its first chip, and only then.
  void theJobChecksumIsConfirmedBeforeTheFirstChip() {
    LineRig rig(std::vector<std::vector<sim::Fault>>(1));
    const std::string path = rig.dir.File("blink-line.qjob");
    const jobs::Job job = MakeJob(rig, path, false, true);
    std::string error;
    QVERIFY2(rig.window->UseJob(job, path, error), error.c_str());
    rig.units[0]->SetChip(sim::Chip::CY8C22213);
    ScanNextStart({"LOT-1", "ann", "deadbeef"});
    rig.window->RequestRun(Mode::Once);
    QVERIFY(!rig.window->Running());
    QCOMPARE(rig.units[0]->ReceivedCommands().size(), std::size_t{0});
    ScanNextStart({"LOT-1", "ann", QString::fromStdString(job.checksum).toUpper()});
    rig.window->RequestRun(Mode::Once);
    QVERIFY(rig.WaitForEnd());
    QCOMPARE(rig.Tile(0).CurrentState(), State::Passed);
    // Asked once: the next Start wants only the lot and operator.
    ScanNextStart({"LOT-1", "ann"});
    rig.window->RequestRun(Mode::Once);
    QVERIFY(rig.WaitForEnd());
    QCOMPARE(rig.StoredRecords().size(), std::size_t{2});
  }

  // Without a job the Start dialog asks the lot and the operator alike: a scanner's Enter
  // after the lot goes on to the operator, the one after the operator starts; the next Start
  // has both filled in, and two Enters start it again.
  void withoutAJobEachEnterGoesToTheNextField() {
    LineRig rig(std::vector<std::vector<sim::Fault>>(1));
    rig.units[0]->SetChip(sim::Chip::CY8C22213);
    bool startedEarly = false;
    QTimer::singleShot(0, [&] {
      if (!QTest::qWaitFor([] { return qobject_cast<station::RunStartDialog*>(QApplication::activeModalWidget()); },
                           testing::kWait))
        return;
      auto* dialog = qobject_cast<station::RunStartDialog*>(QApplication::activeModalWidget());
      QTest::keyClicks(dialog->focusWidget(), "LOT-7");
      QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
      startedEarly = !dialog->isVisible();
      if (startedEarly) return;
      QCOMPARE(dialog->focusWidget()->objectName(), QString("operator"));
      QTest::keyClicks(dialog->focusWidget(), "ann");
      QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
    });
    rig.window->RequestRun(Mode::Once);
    QVERIFY(!startedEarly);
    QVERIFY(rig.WaitForEnd());
    QCOMPARE(rig.Tile(0).CurrentState(), State::Passed);

    QString lot, operatorName;
    QTimer::singleShot(0, [&] {
      if (!QTest::qWaitFor([] { return qobject_cast<station::RunStartDialog*>(QApplication::activeModalWidget()); },
                           testing::kWait))
        return;
      auto* dialog = qobject_cast<station::RunStartDialog*>(QApplication::activeModalWidget());
      lot = dialog->findChild<QLineEdit*>("lot")->text();
      operatorName = dialog->findChild<QLineEdit*>("operator")->text();
      QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
      QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
    });
    rig.window->RequestRun(Mode::Once);
    QVERIFY(rig.WaitForEnd());
    QCOMPARE(lot, QString("LOT-7"));
    QCOMPARE(operatorName, QString("ann"));
    const auto records = rig.StoredRecords();
    QCOMPARE(records.size(), std::size_t{2});
    for (const auto& record : records) {
      QCOMPARE(record.lot, std::string("LOT-7"));
      QCOMPARE(record.operatorName, std::string("ann"));
    }
  }

  // A job whose sequence hands out its last number: the run ends with the idle units and the
  // run state saying why and what to do, and no Start is offered that would stop again.
  void usedUpSerialsAskForANewJobAndOfferNoStart() {
    LineRig rig({{}, {}, {}});
    const std::string path = rig.dir.File("blink-line.qjob");
    const jobs::Job job = MakeJob(rig, path, false, false, 9010);
    std::string error;
    QVERIFY2(rig.window->UseJob(job, path, error), error.c_str());
    for (auto& unit : rig.units) unit->SetChip(sim::Chip::CY8C22213);
    ScanNextStart({"LOT-1", "ann"});
    rig.window->RequestRun(Mode::Once);
    QVERIFY(rig.WaitForEnd());

    const QString usedUp = "Serial numbers of sequence blink used up at 9010: load a new job";
    QCOMPARE(rig.window->RunStateText(), usedUp);
    int passed = 0;
    for (int unit = 0; unit < 3; ++unit) {
      station::UnitTile& tile = rig.Tile(unit);
      if (tile.CurrentState() == State::Passed) {
        ++passed;
        continue;
      }
      QCOMPARE(tile.StateText(), QString("IDLE"));
      QCOMPARE(tile.MessageText(), usedUp);
      // What the unit left its chip as: not touched, or erased and written up to its gate.
      QVERIFY2(tile.HintText().startsWith("Nothing was programmed: ") || tile.HintText().startsWith("The chip was erased"),
               qPrintable(tile.HintText()));
    }
    QCOMPARE(passed, 2);
    QVERIFY(!RunButton(rig, "Start")->isEnabled());
    QVERIFY(!RunButton(rig, "Auto")->isEnabled());
    std::size_t heard = 0;
    for (auto& unit : rig.units) heard += unit->ReceivedCommands().size();
    rig.window->RequestRun(Mode::Auto);  // as F6 would, were it offered: nothing is asked, nothing runs
    QVERIFY(!rig.window->Running());
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QCOMPARE(rig.window->RunStateText(), usedUp);
    std::size_t heardAfter = 0;
    for (auto& unit : rig.units) heardAfter += unit->ReceivedCommands().size();
    QCOMPARE(heardAfter, heard);
  }
};

QTEST_MAIN(StationOperatorTest)
#include "station_operator_test.moc"
