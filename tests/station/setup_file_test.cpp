#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <QtTest>

#include "settings/settings_folder.h"
#include "station_setup.h"
#include "temp_dir.h"
#include "text_files.h"

using namespace quorvel::station;
namespace fs = std::filesystem;

namespace {

using quorvel::testing::FileContents;

int ModeOf(const fs::path& path) {
  struct stat info {};
  lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

StationSetup Sample() {
  StationSetup setup;
  setup.hexFile = "/srv/line/fan-control.hex";
  setup.units = {"COM1", "/dev/ttyUSB3"};
  setup.baud = 115200;
  setup.protectionFromHex = false;
  setup.protectionLevel = 2;
  setup.autoVerify = false;
  setup.serialEnabled = true;
  setup.serialAddress = 0x3fc0;
  setup.serialFormat = "bcd8";
  setup.serialStart = 100000;
  setup.database = "postgresql://line@db.example/production";
  setup.unitLabels = {{"/dev/ttyUSB3", "Socket B"}};
  setup.unitsOff = {"COM1"};
  setup.target = 500;
  setup.failSound = false;
  setup.passSound = "chime";
  setup.windowGeometry = "AdnQywADAAA=";
  return setup;
}

}  // namespace

class SetupFileTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { ::setenv("XDG_CONFIG_HOME", config_.Path().c_str(), 1); }
  void cleanup() { fs::remove_all(config_.Path() / "quorvel"); }

  void roundTripsEveryField() {
    std::string error;
    const auto back = SetupFromText(SetupToText(Sample()), error);
    QVERIFY2(back.has_value(), error.c_str());
    QVERIFY(*back == Sample());
  }

  void readsWhatItCanAndRefusesWrongTypes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("units");
    QTest::addColumn<int>("baud");
    QTest::newRow("empty object: the defaults") << "{}" << true << 0 << 57600;
    QTest::newRow("unknown keys are ignored") << R"({"colour":"red","baud":38400})" << true << 0 << 38400;
    QTest::newRow("a pass sound of no one's") << R"({"passSound":"trumpet"})" << false << 0 << 57600;
    QTest::newRow("labels not text") << R"({"unitLabels":{"COM1":3}})" << false << 0 << 57600;
    QTest::newRow("more than 64 units") << R"({"units":["1","2","3","4","5","6","7","8","9","10","11","12","13","14","15","16","17","18","19","20","21","22","23","24","25","26","27","28","29","30","31","32","33","34","35","36","37","38","39","40","41","42","43","44","45","46","47","48","49","50","51","52","53","54","55","56","57","58","59","60","61","62","63","64","65"]})"
                                        << true << 64 << 57600;
    QTest::newRow("baud as text") << R"({"baud":"fast"})" << false << 0 << 0;
    QTest::newRow("level out of range") << R"({"protectionLevel":4})" << false << 0 << 0;
    QTest::newRow("fractional number") << R"({"serialStart":1.5})" << false << 0 << 0;
    QTest::newRow("empty unit") << R"({"units":[""]})" << false << 0 << 0;
    QTest::newRow("not JSON") << "baud=57600" << false << 0 << 0;
    QTest::newRow("an array") << "[]" << false << 0 << 0;
  }

  void readsWhatItCanAndRefusesWrongTypes() {
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    std::string error;
    const auto setup = SetupFromText(text.toStdString(), error);
    QCOMPARE(setup.has_value(), accepted);
    QCOMPARE(error.empty(), accepted);
    if (!accepted) return;
    QFETCH(int, units);
    QFETCH(int, baud);
    QCOMPARE(static_cast<int>(setup->units.size()), units);
    QCOMPARE(setup->baud, baud);
  }

  // The next start is ready to go: what was saved is what comes back, in a private folder.
  void savesIntoAPrivateFolderAndLoadsItBack() {
    std::string error;
    const fs::path file = SetupFilePath(error);
    QVERIFY2(error.empty(), error.c_str());
    QCOMPARE(file, config_.Path() / "quorvel" / "station.json");
    QCOMPARE(ModeOf(file.parent_path()), 0700);
    QVERIFY(LoadSetup(file, error) == StationSetup{});  // no file yet: the defaults
    QVERIFY2(error.empty(), error.c_str());
    QVERIFY2(SaveSetup(file, Sample(), error), error.c_str());
    QVERIFY(LoadSetup(file, error) == Sample());
    QVERIFY2(error.empty(), error.c_str());
  }

  void tightensAFolderOpenToOthers() {
    fs::create_directory(config_.Path() / "quorvel");
    ::chmod((config_.Path() / "quorvel").c_str(), 0755);
    std::string error;
    QVERIFY(!SetupFilePath(error).empty());
    QCOMPARE(ModeOf(config_.Path() / "quorvel"), 0700);
  }

  void refusesASymlinkedFolder() {
    quorvel::testing::TempDir elsewhere;
    fs::create_directory_symlink(elsewhere.Path(), config_.Path() / "quorvel");
    std::string error;
    QVERIFY(SetupFilePath(error).empty());
    QVERIFY2(error.find("symlink") != std::string::npos, error.c_str());
  }

  void refusesAFolderOfAnotherUser() {
    if (geteuid() != 0) QSKIP("only root can give a folder to another user");
    fs::create_directory(config_.Path() / "quorvel");
    QCOMPARE(::chown((config_.Path() / "quorvel").c_str(), 65534, 65534), 0);
    std::string error;
    QVERIFY(SetupFilePath(error).empty());
    QVERIFY2(error.find("another user") != std::string::npos, error.c_str());
  }

  // A planted link is neither read nor written through.
  void refusesAPlantedSymlinkFile() {
    std::string error;
    const fs::path file = SetupFilePath(error);
    quorvel::testing::TempDir elsewhere;
    const fs::path target = elsewhere.Path() / "victim";
    std::ofstream(target) << R"({"baud":38400})";
    fs::create_symlink(target, file);

    QVERIFY(LoadSetup(file, error) == StationSetup{});
    QVERIFY2(error.find("not a regular file") != std::string::npos, error.c_str());
    error.clear();
    QVERIFY(!SaveSetup(file, Sample(), error));
    QVERIFY2(error.find("not a regular file") != std::string::npos, error.c_str());
    QCOMPARE(FileContents(target), std::string(R"({"baud":38400})"));
  }

  void refusesAFifoWithoutHanging() {
    std::string error;
    const fs::path file = SetupFilePath(error);
    QCOMPARE(::mkfifo(file.c_str(), 0600), 0);
    QVERIFY(LoadSetup(file, error) == StationSetup{});
    QVERIFY2(error.find("not a regular file") != std::string::npos, error.c_str());
  }

  void saysWhatIsWrongWithABrokenFile() {
    std::string error;
    const fs::path file = SetupFilePath(error);
    std::ofstream(file) << R"({"baud":"fast"})";
    QVERIFY(LoadSetup(file, error) == StationSetup{});
    QVERIFY2(error.find("baud") != std::string::npos, error.c_str());
  }

 private:
  quorvel::testing::TempDir config_;
};

QTEST_GUILESS_MAIN(SetupFileTest)
#include "setup_file_test.moc"
