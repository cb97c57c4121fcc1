/*
 * Tests the command line on two levels: the parser and the help text are called in this process,
 * and the built program is started as a child so that its exit code and both output streams can be
 * read. Data rows hold arguments with the results expected of them, and the slot without the _data
 * suffix runs once per row. The helpers ahead of the class look for a display number that nothing
 * serves, which the failing-connection row needs. The last test opens the simulated unit through
 * several COM names. This process makes no GUI application object, so it needs no display itself.
 */
#include <QtTest>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "common/version.h"
#include "core_state.h"
#include "device/identification.h"
#include "launch_options.h"
#include "link/programmer_port.h"

using quorvel::LaunchOptions;
using quorvel::ParseLaunchOptions;
namespace sim = quorvel::sim;

// Lets QTest store the optional chip as a column value and fetch it again by type. The macro must
// stand outside every namespace.
Q_DECLARE_METATYPE(std::optional<sim::Chip>)

namespace {

// Whether an X server answers on the local socket of display :n, by name or in the abstract
// namespace, as a client of ":n" would reach it.
bool XServerAnswers(int n) {
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
  for (const bool abstract : {false, true}) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An abstract socket name begins with a zero byte. The address starts zeroed, so copying the
    // path one byte further in leaves that zero in front of it.
    std::memcpy(address.sun_path + (abstract ? 1 : 0), path.data(), path.size());
    // The length counts the name's own bytes and no terminator, since trailing zeros would be part
    // of an abstract name. For :97 the path has 18 characters, so the abstract form counts 19
    // bytes after the family field.
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;  // cannot tell: not to be taken as absent
    // Any failure to connect counts as no answer under this name. The descriptor is closed before
    // the result is looked at, so a scan over many numbers leaves none open.
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(fd);
    if (connected) return true;
  }
  return false;
}

// A display number no X server has here: no socket, no lock file, and nothing answers.
QString AbsentDisplay() {
  for (int n = 97; n < 1000; ++n) {
    std::error_code error;
    // With `error` passed in, exists reports trouble there instead of throwing. A number whose
    // state cannot be read is skipped like one in use.
    if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n), error) || error) continue;
    if (std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock", error) || error) continue;
    if (XServerAnswers(n)) continue;
    return QString(":%1").arg(n);
  }
  // An empty string means all 903 numbers from 97 to 999 were ruled out; the data function turns
  // that into a failure with its reason.
  return {};
}

}  // namespace

class LaunchOptionsTest : public QObject {
  Q_OBJECT

 private slots:
  // Where `understood` is false the row expects an error text, and its `simulate` value is not
  // compared.
  void parsesTheCommandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<std::optional<sim::Chip>>("simulate");
    QTest::addColumn<bool>("understood");
    QTest::newRow("nothing") << QStringList() << std::optional<sim::Chip>() << true;
    QTest::newRow("bare") << QStringList{"--simulate"}
                          << std::optional<sim::Chip>(sim::Chip::CY8C27243) << true;
    QTest::newRow("chip") << QStringList{"--simulate=CY8C22213"}
                          << std::optional<sim::Chip>(sim::Chip::CY8C22213) << true;
    QTest::newRow("lower case") << QStringList{"--simulate=cy8c24223"}
                                << std::optional<sim::Chip>(sim::Chip::CY8C24223) << true;
    QTest::newRow("no chip") << QStringList{"--simulate=none"}
                             << std::optional<sim::Chip>(sim::Chip::None) << true;
    QTest::newRow("unknown chip") << QStringList{"--simulate=CY8C29466"}
                                  << std::optional<sim::Chip>() << false;
    // An equals sign with nothing behind it is an error; it does not fall back to the bare form's
    // CY8C27243.
    QTest::newRow("empty chip") << QStringList{"--simulate="} << std::optional<sim::Chip>()
                                << false;
    QTest::newRow("unknown option") << QStringList{"--port=COM1"} << std::optional<sim::Chip>()
                                    << false;
    QTest::newRow("a HEX file") << QStringList{"--simulate", "examples/a.hex"}
                                << std::optional<sim::Chip>(sim::Chip::CY8C27243) << true;
    QTest::newRow("two HEX files") << QStringList{"a.hex", "b.hex"} << std::optional<sim::Chip>()
                                   << false;
    QTest::newRow("a bare --simulate takes no file") << QStringList{"--simulate", "examples/a.hex"}
                                                     << std::optional<sim::Chip>(sim::Chip::CY8C27243)
                                                     << true;
    QTest::newRow("a file first") << QStringList{"examples/a.hex", "--simulate=none"}
                                  << std::optional<sim::Chip>(sim::Chip::None) << true;
    // Behind "--" the text is a file name, so no simulator is asked for although it reads like the
    // option.
    QTest::newRow("after --") << QStringList{"--", "--simulate=none"} << std::optional<sim::Chip>()
                              << true;
  }

  void parsesTheCommandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(std::optional<sim::Chip>, simulate);
    QFETCH(bool, understood);
    const LaunchOptions options = ParseLaunchOptions(arguments);
    QCOMPARE(options.error.empty(), understood);
    if (understood) QVERIFY(options.simulate == simulate);
    // The row with "--" is left out here: its file is "--simulate=none", so hexFile is set while
    // the arguments hold no examples/a.hex, and the two sides would differ.
    if (understood && !arguments.contains("--"))
      QCOMPARE(options.hexFile.has_value(), arguments.contains("examples/a.hex"));
  }

  void answersHelpVersionAndTheSettingsFolder() {
    QVERIFY(ParseLaunchOptions({"--help"}).help);
    QVERIFY(ParseLaunchOptions({"-h"}).help);
    QVERIFY(ParseLaunchOptions({"--version"}).version);
    QVERIFY(ParseLaunchOptions({"-V"}).version);
    // -v is --verbose where it means anything, as in quorvel-cli; here it is no option.
    QVERIFY(!ParseLaunchOptions({"-v"}).error.empty());
    const LaunchOptions desktop = ParseLaunchOptions({"--user-settings", "x.hex"});
    QVERIFY(desktop.userSettings);
    QCOMPARE(*desktop.hexFile, QString("x.hex"));
    // The flag stays off unless it is given, so a plain start with a file does not switch to the
    // user's settings.
    QVERIFY(!ParseLaunchOptions({"x.hex"}).userSettings);
    // The file name after "--" is a file even when it reads like an option.
    QCOMPARE(*ParseLaunchOptions({"--", "--simulate=none"}).hexFile, QString("--simulate=none"));

    const QString help = quorvel::LaunchHelpText();
    QVERIFY2(help.startsWith("Usage: quorvel [options] [FILE.hex]\n"), qPrintable(help));
    for (const char* option : {"--simulate", "--user-settings", "--version", "FILE.hex"})
      QVERIFY2(help.contains(option), option);
  }

  // The program as a desktop launcher or a script starts it.
  void startsWithoutADisplayOnlyForHelpAndVersion_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("display");  // "" unsets DISPLAY and QT_QPA_PLATFORM
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("help") << QStringList{"--help"} << QString("") << 0 << QString("Usage: quorvel") << QString("");
    QTest::newRow("version") << QStringList{"--version"} << QString("") << 0
                             << QString("quorvel %1\n").arg(quorvel::kVersion) << QString("");
    QTest::newRow("no display") << QStringList{} << QString("") << 2 << QString("")
                                << QString("quorvel: no display to open the window on");
    const QString absent = AbsentDisplay();
    // An empty display would make the next row repeat the "no display" case under another name, so
    // the lack of a free number is reported here instead.
    QVERIFY2(!absent.isEmpty(), "every display from :97 to :999 is in use here");
    QTest::newRow("a display that is not there") << QStringList{"--simulate"} << absent << 2 << QString("")
                                                 << QString("quorvel: cannot open a window on the display %1").arg(absent);
    // The complaint about the option must come first even though there is no display either, so
    // arguments are judged before a window is tried.
    QTest::newRow("bad option, no display") << QStringList{"--port=COM1"} << QString("") << 2 << QString("")
                                            << QString("quorvel: Unknown option 'port'.");
  }

  void startsWithoutADisplayOnlyForHelpAndVersion() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, display);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // All three are removed from the child's copy of the environment; otherwise the desktop this
    // test runs on could let the program open its window and never exit by itself.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
      environment.remove(name);
    if (!display.isEmpty()) environment.insert("DISPLAY", display);
    program.setProcessEnvironment(environment);
    program.start(QUORVEL_GUI_PATH, arguments);
    QVERIFY(program.waitForFinished(15000));
    const QString stdoutText = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString stderrText = QString::fromLocal8Bit(program.readAllStandardError());
    // An exit code means something only after a normal exit, so a crash is ruled out before the
    // code is compared.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    // An empty expectation means the stream says nothing at all.
    QVERIFY2(out.isEmpty() ? stdoutText.isEmpty() : stdoutText.startsWith(out), qPrintable(stdoutText));
    QVERIFY2(err.isEmpty() ? stderrText.isEmpty() : stderrText.startsWith(err), qPrintable(stderrText));
    if (exitCode == 2 && arguments.isEmpty()) QCOMPARE(stderrText.count('\n'), 1);
    // Exactly one line for the display that is not there: further lines from the platform layer
    // beside the program's own message would fail here.
    if (!display.isEmpty()) QCOMPARE(stderrText.count('\n'), 1);
  }

  // Whatever port the settings name, the program talks to the simulated unit.
  void simulatorAnswersOnEveryComName() {
    // The simulated unit is held until the test ends, because each pass of the loop opens its
    // device again.
    const auto unit = quorvel::StartSimulator(sim::Chip::CY8C26233);
    for (const char* port : {"COM1", "COM5", "COM8"}) {
      QCOMPARE(quorvel::DevicePathForPort(port), unit->DevicePath());
      // A new CoreState for each name keeps a chip identified in an earlier pass from satisfying
      // the check.
      quorvel::CoreState core;
      QCOMPARE(core.link.Open(quorvel::DevicePathForPort(port), 57600), 0);
      quorvel::IdentifyChip(core);
      QCOMPARE(core.device.ChipId, sim::ChipIdOf(sim::Chip::CY8C26233));
      core.link.Close();
    }
  }
};

QTEST_GUILESS_MAIN(LaunchOptionsTest)
#include "launch_options_test.moc"
