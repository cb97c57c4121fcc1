/*
 * Checks the station's command-line parser and its help and version texts, with no window opened.
 * One test is table driven: a row holds an argument list and the outcome expected, and QtTest runs
 * the body once per row. The other calls the parser directly for the options the table has no
 * column for, then scans the help text line by line. A command line is rejected through the error
 * string of the parsed options, so an empty error means it was understood.
 */
#include <QtTest>

#include "station_options.h"

using namespace quorvel::station;

class StationOptionsTest : public QObject {
  Q_OBJECT

 private slots:
  void parsesTheCommandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("understood");
    QTest::addColumn<int>("simulate");  // 0: no simulation
    QTest::addColumn<QString>("hexFile");
    QTest::newRow("nothing") << QStringList() << true << 0 << "";
    QTest::newRow("a file") << QStringList{"line.hex"} << true << 0 << "line.hex";
    QTest::newRow("bare --simulate: four units") << QStringList{"--simulate"} << true << 4 << "";
    QTest::newRow("sixteen") << QStringList{"--simulate=16", "a.hex"} << true << 16 << "a.hex";
    QTest::newRow("one") << QStringList{"--simulate=1"} << true << 1 << "";
    // The accepted counts run from 1 to 64, so this row and the next sit on either side of the
    // upper limit.
    QTest::newRow("sixty-four") << QStringList{"--simulate=64"} << true << 64 << "";
    QTest::newRow("sixty-five") << QStringList{"--simulate=65"} << false << 0 << "";
    QTest::newRow("none") << QStringList{"--simulate=0"} << false << 0 << "";
    QTest::newRow("not a number") << QStringList{"--simulate=four"} << false << 0 << "";
    QTest::newRow("two files") << QStringList{"a.hex", "b.hex"} << false << 0 << "";
    QTest::newRow("unknown option") << QStringList{"--port=COM1"} << false << 0 << "";
  }

  void parsesTheCommandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, understood);
    const StationOptions options = ParseStationOptions(arguments);
    QCOMPARE(options.error.empty(), understood);
    // Rejected rows end here, so their 0 and empty file name are only fillers and are never
    // compared.
    if (!understood) return;
    QFETCH(int, simulate);
    QFETCH(QString, hexFile);
    // An absent count reads as 0, which no accepted count can be, since --simulate=0 is an error.
    QCOMPARE(options.simulate.value_or(0), simulate);
    QCOMPARE(QString::fromStdString(options.hexFile.value_or("")), hexFile);
  }

  void helpAndVersion() {
    QVERIFY(ParseStationOptions({"--help"}).help);
    QVERIFY(ParseStationOptions({"-V"}).version);
    QVERIFY(!ParseStationOptions({"-v"}).error.empty());
    QVERIFY(ParseStationOptions({"--kiosk", "a.hex"}).kiosk);
    QCOMPARE(ParseStationOptions({"--job", "line.qjob"}).jobFile.value_or(""), std::string("line.qjob"));
    QCOMPARE(ParseStationOptions({"--job=line.qjob", "--kiosk"}).jobFile.value_or(""), std::string("line.qjob"));
    QVERIFY(!ParseStationOptions({"--job"}).error.empty());
    // A job file and a hex file exclude each other.
    QVERIFY(!ParseStationOptions({"--job", "line.qjob", "a.hex"}).error.empty());
    QVERIFY(!ParseStationOptions({"a.hex"}).kiosk);
    // What Stop does, as it does it.
    QVERIFY(QString(kStationHelp).contains("ends every unit at its next exchange: a chip in progress ends there, recorded as stopped"));
    QVERIFY(QString(kStationHelp).startsWith("Usage: quorvel-station"));
    // Each option is one line of the text, which the help wraps to the terminal, and the usage
    // names every one but help and version.
    const QStringList lines = QString(kStationHelp).split('\n');
    for (const QString& line : lines) {
      // Option lines are indented by two spaces, so a third would mark a continuation line.
      QVERIFY2(!line.startsWith("   "), qPrintable("wrapped by hand: " + line));
      if (!line.startsWith("  --") || line.startsWith("  --help") || line.startsWith("  --version")) continue;
      // A line starting "  --simulate[=N] " would give "--simulate": the indent goes, then all
      // from the first space, then all from the bracket.
      const QString option = line.mid(2).section(' ', 0, 0).section('[', 0, 0);
      QVERIFY2(lines[0].contains(option), qPrintable(option + " is not in " + lines[0]));
    }
    QVERIFY(QString::fromStdString(StationVersionText()).startsWith("quorvel-station "));
  }
};

QTEST_GUILESS_MAIN(StationOptionsTest)
#include "station_options_test.moc"
