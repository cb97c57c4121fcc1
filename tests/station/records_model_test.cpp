/*
 * Checks the parts of the station that show results, without any simulated unit: the table of chip
 * records and its CSV, the report, the yield texts, the dialogs' widths and the queue that brings
 * workers' calls to the UI thread. Two helpers build a chip result from a serial number and read a
 * table cell as text, so most expectations can be worked out from the serial alone. The tests
 * build their own objects and can run in any order. The one that changes the process's time zone
 * puts it back when it ends.
 */
#include <ctime>
#include <thread>

#include <QtTest>

#include "operator_lock.h"
#include "records_model.h"
#include "run_start_dialog.h"
#include "report_view.h"
#include "tally_text.h"
#include "ui_queue.h"

using namespace quorvel::station;
using quorvel::production::ChipRecord;
using quorvel::production::ChipResult;
using quorvel::production::ChipResultState;
using quorvel::OutcomeKind;

namespace {

// Time and port follow from the serial: 7 gives second 10 + 7 = 17 and port COM4, 8 gives second
// 18 and COM1. The remainder by 50 keeps the seconds between 10 and 59, two digits and valid for
// any serial from 0 up.
ChipResult Result(int serial, ChipResultState state, std::string message = {}) {
  ChipResult result;
  result.time = "2026-12-22T06:00:" + std::to_string(10 + serial % 50) + "Z";
  result.port = "COM" + std::to_string(1 + serial % 4);
  result.chip = "CY8C27243";
  result.serial = serial;
  result.state = state;
  result.message = std::move(message);
  return result;
}

// A cell with no value reads as an empty string here, so a missing job or lot compares equal to
// "".
QString Cell(const RecordsModel& model, int row, int column) {
  return model.data(model.index(row, column)).toString();
}

}  // namespace

// QtTest runs each private slot as a test, except one ending in _data, which supplies the rows for
// the test it is named after.
class RecordsModelTest : public QObject {
  Q_OBJECT

 private slots:
  // SetRecords takes the records oldest first and the table turns them round: records[2] is row 0
  // and records[0] is row 2, whose serial 1 gives COM2.
  void showsTheNewestFirst() {
    RecordsModel model;
    std::vector<ChipRecord> records(3);
    records[0].result = Result(1, ChipResultState::Passed, "Program succesfull");
    records[1].result = Result(2, ChipResultState::Failed, "Could not write");
    records[2].result = Result(3, ChipResultState::Stopped);
    model.SetRecords(records);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(Cell(model, 0, RecordsModel::kSerial), QString("3"));
    QCOMPARE(Cell(model, 1, RecordsModel::kResult), QString("FAIL"));
    QCOMPARE(Cell(model, 1, RecordsModel::kMessage), QString("Could not write"));
    QCOMPARE(Cell(model, 2, RecordsModel::kResult), QString("PASS"));
    QCOMPARE(Cell(model, 2, RecordsModel::kPort), QString("COM2"));

    // A result added later goes on top and pushes the others down a row, so serial 1 moves from
    // row 2 to row 3.
    model.AddResult(Result(4, ChipResultState::Passed));
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(Cell(model, 0, RecordsModel::kSerial), QString("4"));
    QCOMPARE(Cell(model, 3, RecordsModel::kSerial), QString("1"));
  }

  // Five records too many, with serials 0 to kMostRows + 4: the oldest five, 0 to 4, are dropped
  // and the last row holds 5. One more result then pushes out 5, leaving 6 at the bottom with the
  // row count unchanged.
  void keepsAtMostTheLatestThousand() {
    RecordsModel model;
    std::vector<ChipRecord> records(RecordsModel::kMostRows + 5);
    for (std::size_t i = 0; i < records.size(); ++i)
      records[i].result = Result(static_cast<int>(i), ChipResultState::Passed);
    model.SetRecords(records);
    QCOMPARE(model.rowCount(), RecordsModel::kMostRows);
    QCOMPARE(Cell(model, 0, RecordsModel::kSerial), QString::number(RecordsModel::kMostRows + 4));
    model.AddResult(Result(5000, ChipResultState::Failed));
    QCOMPARE(model.rowCount(), RecordsModel::kMostRows);
    QCOMPARE(Cell(model, RecordsModel::kMostRows - 1, RecordsModel::kSerial), QString("6"));
  }

  void exportsCsvThatSpreadsheetsRead() {
    RecordsModel model;
    model.AddResult(Result(7, ChipResultState::Passed, "Program succesfull"));
    // The message holds a comma, quotes and a line break, each of which needs the field quoted;
    // inner quotes are doubled and the break stays a bare \n, while rows end in \r\n. Clearing the
    // serial afterwards leaves its field empty but keeps the time and port derived from 8.
    ChipResult odd = Result(8, ChipResultState::Failed, "Verify fail, block 3 \"x\"\nthen more");
    odd.serial.reset();
    model.AddResult(odd);
    QCOMPARE(model.ToCsv(),
             std::string("time (UTC),port,chip,serial,result,job,lot,operator,message\r\n"
                         "2026-12-22T06:00:18Z,COM1,CY8C27243,,failed,,,,"
                         "\"Verify fail, block 3 \"\"x\"\"\nthen more\"\r\n"
                         "2026-12-22T06:00:17Z,COM4,CY8C27243,7,passed,,,,Program succesfull\r\n"));
  }

  // The records' runs and the run going on name their job, lot and operator beside each chip,
  // in the table and in its CSV.
  void showsTheJobLotAndOperatorOfEachChip() {
    RecordsModel model;
    std::vector<ChipRecord> records(2);
    records[0].result = Result(1, ChipResultState::Passed);
    records[0].jobName = "fan-control";
    records[0].lot = "L-17";
    records[0].operatorName = "Ana";
    records[1].result = Result(2, ChipResultState::Passed);  // a run without a job
    model.SetRecords(records);
    // The names given here apply to results added from now on; the records already in the table
    // keep their own, or stay blank.
    model.StartRun("fan-control", "L-18, rework", "Ben");
    model.AddResult(Result(3, ChipResultState::Failed, "Could not write"));
    // Rows from the top: the result just added, the record without a job, then the oldest record.
    const QStringList expected[] = {{"fan-control", "L-18, rework", "Ben"}, {"", "", ""}, {"fan-control", "L-17", "Ana"}};
    for (int row = 0; row < 3; ++row)
      QCOMPARE(QStringList({Cell(model, row, RecordsModel::kJob), Cell(model, row, RecordsModel::kLot),
                            Cell(model, row, RecordsModel::kOperator)}),
               expected[row]);
    QCOMPARE(model.headerData(RecordsModel::kLot, Qt::Horizontal).toString(), QString("Lot"));
    QCOMPARE(Cell(model, 0, RecordsModel::kMessage), QString("Could not write"));
    const std::string csv = model.ToCsv();
    // The search starts after the serial, so time and port don't matter here. The lot is quoted
    // for its comma in the CSV only; the table shows it plain.
    QVERIFY2(csv.find(",failed,fan-control,\"L-18, rework\",Ben,Could not write\r\n") != std::string::npos, csv.c_str());
    QVERIFY2(csv.find(",passed,fan-control,L-17,Ana,\r\n") != std::string::npos, csv.c_str());
  }

  // The records keep UTC; the station shows its own time with the zone (here five and a half
  // hours ahead), in the table and in the report's hours. The CSV keeps the records' UTC.
  void showsTimesInTheStationsOwnZone() {
    // qgetenv gives a null array when TZ is unset, which differs from an empty value, so the guard
    // can tell whether to unset it or write it back.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Asia/Kolkata");
    tzset();
    // A failing QCOMPARE returns from the test at once, so only a scope guard is sure to restore
    // the zone for the tests that follow. The C library takes up a changed TZ through tzset, hence
    // the call after each change.
    const auto restore = qScopeGuard([&] {
      zone.isNull() ? qunsetenv("TZ") : qputenv("TZ", zone);
      tzset();
    });
    std::vector<ChipRecord> records(3);
    for (auto& record : records) record.result = Result(1, ChipResultState::Passed);
    records[0].result.time = "2026-12-22T06:14:43Z";
    records[1].result.time = "2026-12-22T06:40:00Z";  // the same hour in UTC, the next one here
    records[2].result.time = "2026-12-22T23:59:59Z";  // the next day here
    RecordsModel model;
    model.SetRecords(records);
    // Newest first, so records[0] is in row 2: 06:14:43 plus 5:30 is 11:44:43. In row 0, 23:59:59
    // passes midnight and becomes 05:29:59 on the 23rd.
    QCOMPARE(Cell(model, 2, RecordsModel::kTime), QString("2026-12-22 11:44:43 IST"));
    QCOMPARE(Cell(model, 0, RecordsModel::kTime), QString("2026-12-23 05:29:59 IST"));
    // Time is the first column, so the line end before it ties the match to the start of a row.
    QVERIFY(model.ToCsv().find("\r\n2026-12-22T06:14:43Z,") != std::string::npos);

    ReportView report;
    report.Show(records);
    // The first chart groups chips by local hour: 06:14 and 06:40 UTC become 11:44 and 12:10, two
    // hours instead of one. Hours without a chip get no category, so 12h is followed by 05h of the
    // next day.
    const auto& hours = report.Charts().at(0);
    QCOMPARE(hours.xLabel, std::string("Hour (IST)"));
    QCOMPARE(hours.categories, (std::vector<std::string>{"12-22 11h", "12-22 12h", "12-23 05h"}));
  }

  // A report over no chip says so in the words of the header's tally.
  void anEmptyReportSaysNoChipsYet() {
    ReportView report;
    QCOMPARE(report.Text(), QString("no chips yet"));
    std::vector<ChipRecord> taken(1);
    taken[0].result = Result(1, ChipResultState::Passed);
    report.Show(taken);
    QVERIFY(report.Text().startsWith("Chips: 1 "));
    // Showing no records after some must bring back the empty text, not leave the earlier count
    // standing.
    report.Show({});
    QCOMPARE(report.Text(), QString("no chips yet"));
  }

  // Stopped chips, chips the image does not fit and results in no record stand apart from the
  // yield, in the header's words and a tile's.
  void yieldLeavesStoppedChipsApart_data() {
    // The first five columns say how many chips of each kind to count; the last two are the
    // header's text and the tile's for that tally.
    QTest::addColumn<int>("passed");
    QTest::addColumn<int>("failed");
    QTest::addColumn<int>("unfinished");
    QTest::addColumn<int>("refused");
    QTest::addColumn<int>("notRecorded");  // passed, then failed, in turn
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tile");
    QTest::newRow("nothing") << 0 << 0 << 0 << 0 << 0 << "no chips yet" << "Passed 0   Failed 0";
    // Three unfinished chips alternate stopped, taken, stopped, so two show as stopped and the one
    // merely taken appears nowhere. With no pass or failure there is nothing to divide by, hence
    // no percentage.
    QTest::newRow("only stopped and taken") << 0 << 0 << 3 << 0 << 0 << "no yield yet, 2 stopped"
                                            << "Passed 0   Failed 0   Stopped 2";
    QTest::newRow("all passed") << 5 << 0 << 1 << 0 << 0 << "5 of 5 passed (100.0 %), 1 stopped"
                                << "Passed 5   Failed 0   Stopped 1   100.0 %";
    QTest::newRow("some failed") << 12 << 1 << 2 << 0 << 0 << "12 of 13 passed (92.3 %), 1 stopped"
                                 << "Passed 12   Failed 1   Stopped 1   92.3 %";
    // Failures alone do make a yield, 0 of 2, unlike the rows that have no finished chip.
    QTest::newRow("all failed") << 0 << 2 << 0 << 0 << 0 << "0 of 2 passed (0.0 %)" << "Passed 0   Failed 2   0.0 %";
    QTest::newRow("only refused") << 0 << 0 << 0 << 2 << 0 << "no yield yet, 2 refused"
                                  << "Passed 0   Failed 0   Refused 2";
    // The yield is 3 of 3 + 1, 75 %; the stopped and the refused chips stay out of the divisor.
    QTest::newRow("refused beside the others") << 3 << 1 << 1 << 2 << 0 << "3 of 4 passed (75.0 %), 1 stopped, 2 refused"
                                               << "Passed 3   Failed 1   Stopped 1   Refused 2   75.0 %";
    QTest::newRow("only not recorded") << 0 << 0 << 0 << 0 << 1 << "no yield yet, 1 passed, not recorded"
                                       << "Passed 0   Failed 0   Not recorded 1";
    // Three unrecorded results alternate passed, failed, passed. The header splits them into 2 and
    // 1, while the tile gives their sum, 3.
    QTest::newRow("not recorded beside the others")
        << 3 << 1 << 1 << 0 << 3 << "3 of 4 passed (75.0 %), 1 stopped, 2 passed, not recorded, 1 failed, not recorded"
        << "Passed 3   Failed 1   Stopped 1   Not recorded 3   75.0 %";
  }

  void yieldLeavesStoppedChipsApart() {
    QFETCH(int, passed);
    QFETCH(int, failed);
    QFETCH(int, unfinished);
    QFETCH(int, refused);
    QFETCH(int, notRecorded);
    quorvel::production::Tally tally;
    for (int i = 0; i < passed; ++i) tally.Add(ChipResultState::Passed, OutcomeKind::Success);
    // Chip and link failures alternate because both must count against the yield.
    for (int i = 0; i < failed; ++i) tally.Add(ChipResultState::Failed, i % 2 ? OutcomeKind::Link : OutcomeKind::Chip);
    for (int i = 0; i < unfinished; ++i)
      tally.Add(i % 2 ? ChipResultState::Taken : ChipResultState::Stopped, OutcomeKind::Link);
    // The state is Failed here too; the outcome kind File alone makes the chip count as refused.
    for (int i = 0; i < refused; ++i) tally.Add(ChipResultState::Failed, OutcomeKind::File);
    for (int i = 0; i < notRecorded; ++i)
      tally.AddNotRecorded(i % 2 ? ChipResultState::Failed : ChipResultState::Passed);
    QTEST(TallyText(tally), "text");
    QTEST(TileCountsText(tally), "tile");
  }

  // The station's dialogs are wide enough for their titles in a title bar, whose icon and
  // buttons take room beside them.
  void dialogsLeaveRoomForTheirTitles() {
    // Measures the title in bold and adds 120 pixels for the icon and buttons. A failed check
    // returns from this lambda only: the test is marked failed but goes on to the next dialog.
    const auto roomy = [](QWidget& dialog) {
      QFont bold = dialog.font();
      bold.setBold(true);
      const int needed = QFontMetrics(bold).horizontalAdvance(dialog.windowTitle()) + 120;
      QVERIFY2(dialog.width() >= needed, qPrintable(QString("%1: %2 (at least %4) < %3").arg(dialog.windowTitle()).arg(dialog.width()).arg(needed).arg(dialog.minimumWidth())));
    };
    RunStartDialog start({});
    start.show();
    roomy(start);
    for (const QString& title : {QString("Leave operator mode"), QString("Close the station")}) {
      // AskPassword blocks until its dialog closes, so the check is queued first and runs inside
      // the dialog's own event loop. Capturing by reference works because title outlives that
      // call.
      QTimer::singleShot(0, [&] {
        QWidget* ask = QApplication::activeModalWidget();
        QVERIFY(ask);
        QCOMPARE(ask->windowTitle(), title);
        roomy(*ask);
        ask->close();
      });
      QString password;
      // Closing the dialog without an answer must count as a refusal, so the call returns false.
      QVERIFY(!OperatorLock::AskPassword(nullptr, title, password));
    }
  }

  // Many workers posting at once: everything arrives, on the UI thread, in each worker's order.
  void queueKeepsEachWorkersOrderOnTheUiThread() {
    UiQueue queue;
    constexpr int kWorkers = 8, kPosts = 3000;
    // Sized before any worker starts, so the outer vector never moves. Only posted calls touch the
    // inner ones, and as these should all run on the UI thread, no lock is needed.
    std::vector<std::vector<int>> seen(kWorkers);
    bool offThread = false;
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
      workers.emplace_back([&, w] {
        for (int i = 0; i < kPosts; ++i)
          queue.Post([&, w, i] {
            offThread = offThread || QThread::currentThread() != qApp->thread();
            seen[w].push_back(i);
          });
      });
    }
    // The UI thread is blocked here and runs no events, so Post must not wait for its call to be
    // carried out, or this join would never return.
    for (auto& worker : workers) worker.join();
    // Lets the event loop run and asks again until each worker's list holds all 3000 numbers; a
    // lost call shows up as a timeout.
    QTRY_VERIFY([&] {
      for (const auto& s : seen)
        if (s.size() != kPosts) return false;
      return true;
    }());
    QVERIFY(!offThread);
    // Only the order within one worker is checked; calls from different workers may mix freely.
    for (const auto& s : seen)
      for (int i = 0; i < kPosts; ++i) QCOMPARE(s[i], i);
  }
};

// Supplies main with the application object that the widgets and the queue's UI thread need. The
// moc include after it is required because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(RecordsModelTest)
#include "records_model_test.moc"
