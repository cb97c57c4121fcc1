#include <QtTest>

#include "core_state.h"
#include "device/identification.h"
#include "launch_options.h"
#include "link/programmer_port.h"

using quorvel::LaunchOptions;
using quorvel::ParseLaunchOptions;
namespace sim = quorvel::sim;

Q_DECLARE_METATYPE(std::optional<sim::Chip>)

class LaunchOptionsTest : public QObject {
  Q_OBJECT

 private slots:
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
    QTest::newRow("empty chip") << QStringList{"--simulate="} << std::optional<sim::Chip>()
                                << false;
    QTest::newRow("unknown option") << QStringList{"--port=COM1"} << std::optional<sim::Chip>()
                                    << false;
    QTest::newRow("a HEX file") << QStringList{"--simulate", "examples/a.hex"}
                                << std::optional<sim::Chip>(sim::Chip::CY8C27243) << true;
    QTest::newRow("two HEX files") << QStringList{"a.hex", "b.hex"} << std::optional<sim::Chip>()
                                   << false;
  }

  void parsesTheCommandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(std::optional<sim::Chip>, simulate);
    QFETCH(bool, understood);
    const LaunchOptions options = ParseLaunchOptions(arguments);
    QCOMPARE(options.error.empty(), understood);
    if (understood) QVERIFY(options.simulate == simulate);
    if (understood) QCOMPARE(options.hexFile.has_value(), arguments.contains("examples/a.hex"));
  }

  // Whatever port the settings name, the program talks to the simulated unit.
  void simulatorAnswersOnEveryComName() {
    const auto unit = quorvel::StartSimulator(sim::Chip::CY8C26233);
    for (const char* port : {"COM1", "COM5", "COM8"}) {
      QCOMPARE(quorvel::DevicePathForPort(port), unit->DevicePath());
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
