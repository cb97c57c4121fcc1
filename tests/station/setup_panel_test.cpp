#include <fstream>

#include <QtTest>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "result_sounds.h"
#include "setup_panel.h"
#include "temp_dir.h"

using namespace quorvel::station;

namespace {

const QString kExample = QUORVEL_EXAMPLES_DIR "/cy8c27243-fan-control.hex";

StationSetup Ready() {
  StationSetup setup;
  setup.hexFile = kExample.toStdString();
  setup.units = {"COM1", "/dev/ttyUSB0"};
  return setup;
}

}  // namespace

class SetupPanelTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    panel_ = std::make_unique<SetupPanel>();
    panel_->SetSerialFormats({"u32le", "u32be", "u16le", "bcd8", "ascii8"});
  }

  void givesBackWhatItWasGiven() {
    StationSetup setup = Ready();
    setup.baud = 38400;
    setup.protectionFromHex = false;
    setup.protectionLevel = 3;
    setup.autoVerify = false;
    setup.serialEnabled = true;
    setup.serialAddress = 0x3ffc;
    setup.serialFormat = "u32be";
    setup.serialStart = 5000;
    setup.database = "/var/lib/line/records.db";
    panel_->SetSetup(setup);
    QVERIFY(panel_->Setup() == setup);
    QCOMPARE(panel_->Problem(), QString());
  }

  // What info says of the file, before anything is programmed.
  void summarisesTheHexFileAsInfoDoes() {
    panel_->ChooseHexFile(kExample);
    const QStringList lines = panel_->HexSummary();
    QVERIFY2(lines.filter(QRegularExpression("^Data records: +256 \\(CY8C27243\\)$")).size() == 1,
             qPrintable(lines.join('|')));
    QVERIFY(lines.filter(QRegularExpression("^Checksum record: +2cc2, equals the sum of the data bytes$")).size() == 1);
  }

  void saysWhyAFileDoesNotLoad() {
    quorvel::testing::TempDir dir;
    std::ofstream(dir.File("short.hex"), std::ios::binary) << ":0000000000\r\n";
    StationSetup setup = Ready();
    setup.hexFile = dir.File("short.hex");
    panel_->SetSetup(setup);
    QVERIFY(panel_->HexSummary().contains("File Sructure Is Incorrect"));
    QVERIFY(panel_->HexSummary().contains("data record 1: the file ends inside it"));
    QVERIFY(panel_->Problem().startsWith("The HEX file does not load"));

    // A file far larger than any HEX file, however it begins, as every command refuses it.
    std::ifstream example(kExample.toStdString(), std::ios::binary);
    std::ofstream(dir.File("huge.hex"), std::ios::binary)
        << example.rdbuf() << std::string((16 << 20) + 1, '\n');
    setup.hexFile = dir.File("huge.hex");
    panel_->SetSetup(setup);
    QVERIFY2(panel_->HexSummary() == QStringList{"The file is larger than 16 MiB, which no HEX file is"},
             qPrintable(panel_->HexSummary().join('|')));
    QVERIFY(panel_->Problem().startsWith("The HEX file does not load"));
  }

  void refusesWhatCannotStartARun_data() {
    QTest::addColumn<int>("change");
    QTest::addColumn<QString>("problem");
    QTest::newRow("no file") << 0 << "Choose the HEX file";
    QTest::newRow("no units") << 1 << "Add the units";
    QTest::newRow("address not hex") << 2 << "address is not a hex number";
    QTest::newRow("unknown format") << 6 << "format is none of u32le";
    QTest::newRow("password in the address") << 3 << "~/.pgpass";
    QTest::newRow("password as a parameter") << 4 << "~/.pgpass";
    QTest::newRow("server address as a file") << 5 << "choose PostgreSQL";
    QTest::newRow("first number too big for bcd8") << 7 << "The first serial number 123456789 does not fit bcd8: at most 99999999.";
    QTest::newRow("first number too big for u16le") << 8 << "The first serial number 65536 does not fit u16le: at most 65535.";
    QTest::newRow("first number beyond the records") << 9 << "not a decimal number up to 9223372036854775807";
    QTest::newRow("first number in another notation") << 10 << "not a decimal number";
  }

  void refusesWhatCannotStartARun() {
    QFETCH(int, change);
    StationSetup setup = Ready();
    switch (change) {
      case 0: setup.hexFile.clear(); break;
      case 1: setup.units.clear(); break;
      case 2: setup.serialEnabled = true; break;
      case 3: setup.database = "postgresql://line:secret@db.example/production"; break;
      case 4: setup.database = "postgresql://line@db.example/production?sslmode=require&password=x"; break;
    }
    panel_->SetSetup(setup);
    if (change == 2) panel_->findChild<QLineEdit*>("serialAddress")->setText("3fzz");
    if (change == 6) {
      setup.serialEnabled = true;
      setup.serialFormat = "u24le";
      panel_->SetSetup(setup);
    }
    if (change >= 7) {
      setup.serialEnabled = true;
      setup.serialFormat = change == 7 ? "bcd8" : change == 8 ? "u16le" : "ascii20";
      panel_->SetSetup(setup);
      panel_->findChild<QLineEdit*>("serialStart")->setText(change == 7   ? "123456789"
                                                            : change == 8 ? "65536"
                                                            : change == 9 ? "9223372036854775808"
                                                                          : "0x10");
    }
    if (change == 5) {
      panel_->ChooseDatabase("/tmp/records.db");
      panel_->findChild<QLineEdit*>("database")->setText("postgresql://line@db/production");
    }
    QFETCH(QString, problem);
    QVERIFY2(panel_->Problem().contains(problem), qPrintable(panel_->Problem()));
  }

  // The first number is decimal as a person writes it, as on the command line: never octal.
  void readsTheFirstNumberAsDecimalWithItsLeadingZeros() {
    StationSetup setup = Ready();
    setup.serialEnabled = true;
    setup.serialFormat = "bcd8";
    panel_->SetSetup(setup);
    panel_->findChild<QLineEdit*>("serialStart")->setText("00026120001");
    QCOMPARE(panel_->Problem(), QString());
    QCOMPARE(panel_->Setup().serialStart, std::uint64_t{26120001});
  }

  void addsUnitsOnceAndAtMostSixtyFour() {
    QSignalSpy changed(panel_.get(), &SetupPanel::setupChanged);
    panel_->SetFoundPorts({"/dev/ttyUSB0", "/dev/ttyACM0"});
    QVERIFY(panel_->AddUnit("/dev/ttyUSB0"));
    QVERIFY(!panel_->AddUnit("/dev/ttyUSB0"));
    QVERIFY(panel_->AddUnit("COM2"));
    QVERIFY(!panel_->AddUnit("COM9"));
    QVERIFY(!panel_->AddUnit("ttyUSB7"));
    QCOMPARE(changed.count(), 2);
    for (int i = 0; i < 62; ++i) QVERIFY(panel_->AddUnit(QString("/dev/pts/%1").arg(i)));
    QVERIFY(!panel_->AddUnit("/dev/pts/99"));
    QCOMPARE(static_cast<int>(panel_->Setup().units.size()), 64);
    QCOMPARE(panel_->Setup().units.front(), std::string("/dev/ttyUSB0"));
  }

  // A database path is taken once typed out, never letter by letter.
  void takesTheDatabaseWhenItIsTypedOut() {
    panel_->SetSetup(Ready());
    QSignalSpy changed(panel_.get(), &SetupPanel::setupChanged);
    auto* database = panel_->findChild<QLineEdit*>("database");
    QTest::keyClicks(database, "/srv/line/records.db");
    QCOMPARE(changed.count(), 0);
    QTest::keyClick(database, Qt::Key_Return);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(panel_->Setup().database, std::string("/srv/line/records.db"));
  }

  void locksWhileARunUsesIt() {
    panel_->SetSetup(Ready());
    panel_->SetEditable(false);
    for (QPushButton* button : panel_->findChildren<QPushButton*>()) QVERIFY(!button->isEnabled());
    for (QLineEdit* edit : panel_->findChildren<QLineEdit*>()) QVERIFY(!edit->isEnabled());
    panel_->SetEditable(true);
    for (QPushButton* button : panel_->findChildren<QPushButton*>()) QVERIFY(button->isEnabled());
  }

  // The levels are the panel's choice only while the file's own bytes are not used.
  void levelsFollowProtectionFromHex() {
    panel_->SetSetup(Ready());
    auto* fromHex = panel_->findChild<QCheckBox*>("protectionFromHex");
    QVERIFY(fromHex->isChecked());
    for (int level = 0; level < 4; ++level)
      QVERIFY(!panel_->findChild<QRadioButton*>(QString("level%1").arg(level))->isEnabled());
    fromHex->click();
    QVERIFY(!panel_->Setup().protectionFromHex);
    for (int level = 0; level < 4; ++level)
      QVERIFY(panel_->findChild<QRadioButton*>(QString("level%1").arg(level))->isEnabled());
  }

  // Without a sound device no FAIL is heard: the panel says so beside the sounds, for this
  // machine's devices as they come and go, and for the devices it is given.
  void saysTheSoundsAreSilentWithoutADevice() {
    auto* note = panel_->findChild<QLabel*>("soundNote");
    QVERIFY(note);
    QCOMPARE(note->text(), QString("No sound device found: the FAIL and PASS sounds will be silent."));
    QCOMPARE(note->isVisibleTo(panel_.get()), ResultSounds::OutputDevices().isEmpty());
    panel_->SetSoundDevices({});
    QVERIFY(note->isVisibleTo(panel_.get()));
    panel_->SetSoundDevices({"Built-in Audio Analog Stereo"});
    QVERIFY(!note->isVisibleTo(panel_.get()));
    panel_->SetSoundDevices({});
    QVERIFY(note->isVisibleTo(panel_.get()));
  }

 private:
  std::unique_ptr<SetupPanel> panel_;
};

QTEST_MAIN(SetupPanelTest)
#include "setup_panel_test.moc"
