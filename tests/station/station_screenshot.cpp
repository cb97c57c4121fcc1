// Not a test: the README's pictures of the station, under an X server at 1920x1080
// (scripts/station-screenshot.sh). Sixteen units run Auto on the 256-block example with the
// demonstration's operator: fourteen simulated, one switched off and one whose adapter is not
// plugged in. Each picture is taken once the window shows what its caption says:
//   FOLDER/screenshot-station.png          WAITING, PROGRAMMING, PASS, FAIL, OFF and OFFLINE
//   FOLDER/screenshot-station-stopped.png  after Stop: STOPPED beside the results and IDLE
//   FOLDER/screenshot-station-report.png   the Report tab's pictures over those records
// `station_screenshot FOLDER 62` runs 62 simulated units (64 tiles in all), to see the line at
// its most crowded.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include <QApplication>
#include <QScreen>
#include <QStyleFactory>
#include <QTabWidget>
#include <QSignalSpy>
#include <QTest>

#include "simulated_line.h"
#include "station_setup.h"
#include "station_window.h"
#include "temp_dir.h"
#include "tile_grid.h"
#include "unit_tile.h"

using namespace quorvel;
using State = station::UnitTile::State;

namespace {

constexpr int kSimulated = 14;  // unless the command line says how many
constexpr const char* kUnplugged = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";

std::set<State> StatesOf(station::StationWindow& window) {
  std::set<State> states;
  for (int unit = 0; unit < window.Tiles().Count(); ++unit) states.insert(window.Tiles().Tile(unit).CurrentState());
  return states;
}

bool Save(station::StationWindow& window, const QString& file) {
  QCoreApplication::processEvents();
  QPixmap picture = window.screen()->grabWindow(window.winId());
  if (picture.isNull()) picture = window.grab();
  const bool saved = picture.save(file);
  std::printf("%s %s\n", saved ? "saved" : "could not save", qPrintable(file));
  return saved;
}

bool Wait(const char* what, const std::function<bool()>& shown) {
  if (QTest::qWaitFor(shown, 240000)) return true;
  std::fprintf(stderr, "station_screenshot: the station never showed %s\n", what);
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  const int simulated = argc == 3 ? std::atoi(argv[2]) : kSimulated;
  if ((argc != 2 && argc != 3) || simulated < 1) {
    std::fprintf(stderr, "usage: station_screenshot FOLDER [SIMULATED-UNITS]\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  if (QStyle* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(fusion);
  testing::TempDir dir;
  ::setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);

  station::SimulatedLine line(simulated, sim::Chip::CY8C27243);
  station::StationSetup setup;
  setup.hexFile = QUORVEL_EXAMPLES_DIR "/cy8c27243-fan-control.hex";
  setup.baud = 115200;
  setup.serialEnabled = true;
  setup.serialAddress = 256 * 64 - 4;
  setup.serialFormat = "u32le";
  setup.serialStart = 26120001;
  setup.target = 500;
  setup.failSound = false;
  setup.database = dir.File("records.db");
  std::map<std::string, std::string> devices;
  for (const std::string& path : line.DevicePaths()) {
    setup.units.push_back("SIM" + std::to_string(setup.units.size() + 1));
    devices[setup.units.back()] = path;
  }
  const std::string off = "SIM" + std::to_string(simulated + 1);
  setup.units.push_back(off);
  setup.unitsOff.insert(off);
  devices[off] = "/dev/null";
  setup.units.push_back(kUnplugged);
  station::StationWindow window({});
  window.UseSetup(setup, devices);
  window.SetViewWatcher([&](int unit, const production::UnitView& view) {
    if (unit < simulated) line.Watch(unit, view);
  });
  window.resize(1920, 1080);
  window.move(0, 0);
  window.show();
  window.StartRun(station::StationWindow::Mode::Auto);

  // The Line view at work: every state a running line shows, chips half programmed, and a
  // few results behind it.
  const auto atWork = [&] {
    const std::set<State> states = StatesOf(window);
    bool busy = false;
    for (int unit = 0; unit < window.Tiles().Count(); ++unit)
      busy = busy || (window.Tiles().Tile(unit).CurrentState() == State::Programming &&
                      window.Tiles().Tile(unit).ProgressValue() > 60);
    return busy && window.Records().rowCount() >= 12 &&
           states.contains(State::Waiting) && states.contains(State::Passed) && states.contains(State::Failed) &&
           states.contains(State::Off) && states.contains(State::Offline);
  };
  if (!Wait("WAITING, PROGRAMMING, PASS, FAIL, OFF and OFFLINE at once", atWork) ||
      !Save(window, folder + "/screenshot-station.png"))
    return 1;

  // Stop with chips half programmed: they show STOPPED, the others keep their results.
  if (!Wait("chips half programmed", [&] {
        int busy = 0;
        for (int unit = 0; unit < window.Tiles().Count(); ++unit)
          busy += window.Tiles().Tile(unit).CurrentState() == State::Programming &&
                  window.Tiles().Tile(unit).ProgressValue() > 30;
        return busy >= 3 && StatesOf(window).contains(State::Waiting);
      }))
    return 1;
  QSignalSpy refreshed(&window, &station::StationWindow::recordsRefreshed);  // read again at the end
  window.StopRun();
  if (!Wait("the run's end", [&] { return !window.Running(); }) ||
      !Wait("STOPPED and IDLE", [&] {
        const std::set<State> states = StatesOf(window);
        return states.contains(State::Stopped) && states.contains(State::Idle);
      }) ||
      !Save(window, folder + "/screenshot-station-stopped.png"))
    return 1;

  // The Report tab over those records.
  if (!Wait("the records read back", [&] { return refreshed.count() > 0; })) return 1;
  window.findChild<QTabWidget*>()->setCurrentIndex(3);
  if (!Wait("the report's pictures", [&] { return window.ReportText().contains("Failures:"); }) ||
      !Save(window, folder + "/screenshot-station-report.png"))
    return 1;
  window.close();
  return 0;
}
