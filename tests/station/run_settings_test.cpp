#include <cstdlib>

#include <QtTest>

#include "run_settings.h"

using namespace quorvel::station;

class RunSettingsTest : public QObject {
  Q_OBJECT

 private slots:
  // Each unit opens what its name says: a path itself, a COM name through the usual mapping,
  // a simulated unit's name the device it was given.
  void eachUnitOpensWhatItsNameSays() {
    ::setenv("QUORVEL_COM3", "/dev/ttyUSB3", 1);
    StationSetup setup;
    setup.units = {"/dev/ttyACM0", "COM3", "SIM1"};
    setup.baud = 115200;
    const auto settings = RunRequestFor(setup, false, {{"SIM1", "/dev/pts/9"}});
    QCOMPARE(settings.units.size(), std::size_t{3});
    QCOMPARE(settings.units[0].devicePath, std::string("/dev/ttyACM0"));
    QCOMPARE(settings.units[1].devicePath, std::string("/dev/ttyUSB3"));
    QCOMPARE(settings.units[1].port, std::string("COM3"));
    QCOMPARE(settings.units[2].devicePath, std::string("/dev/pts/9"));
    for (const auto& unit : settings.units) QCOMPARE(unit.baud, 115200);
  }

  void stampsOnlyWhenNumberingIsOn() {
    StationSetup setup;
    setup.serialAddress = 0x3ffc;
    setup.serialFormat = "bcd8";
    QVERIFY(!RunRequestFor(setup, true, {}).stamp);
    setup.serialEnabled = true;
    setup.serialStart = 7000;
    const auto settings = RunRequestFor(setup, true, {});
    QVERIFY(settings.stamp.has_value());
    QCOMPARE(settings.stamp->address, 0x3ffc);
    QCOMPARE(settings.stamp->format.Name(), std::string("bcd8"));
    QCOMPARE(settings.sequence.start, std::int64_t{7000});
    QVERIFY(settings.mode == quorvel::production::StartMode::NowIfPresent);
  }

  void recordsTheOptionsInTheCommandLinesWords_data() {
    QTest::addColumn<bool>("once");
    QTest::addColumn<bool>("fromHex");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("verify");
    QTest::addColumn<bool>("serial");
    QTest::addColumn<QString>("text");
    QTest::newRow("auto, file's protection") << false << true << 0 << true << false
                                             << "station auto --protection hex --baud 57600";
    QTest::newRow("start, field, no verify") << true << false << 2 << false << false
                                             << "station start --protection field --no-verify --baud 57600";
    QTest::newRow("numbered") << false << false << 3 << true << true
                              << "station auto --protection full --serial-at 7fc --serial-format u32le "
                                 "--serial-start 500 --baud 57600";
  }

  void recordsTheOptionsInTheCommandLinesWords() {
    QFETCH(bool, once);
    StationSetup setup;
    QFETCH(bool, fromHex);
    setup.protectionFromHex = fromHex;
    QFETCH(int, level);
    setup.protectionLevel = level;
    QFETCH(bool, verify);
    setup.autoVerify = verify;
    QFETCH(bool, serial);
    setup.serialEnabled = serial;
    setup.serialAddress = 0x7fc;
    setup.serialFormat = "u32le";
    setup.serialStart = 500;
    QTEST(QString::fromStdString(RecordedOptions(setup, once)), "text");
  }
};

QTEST_GUILESS_MAIN(RunSettingsTest)
#include "run_settings_test.moc"
