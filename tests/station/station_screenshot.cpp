// Not a test: a picture of the station at work for the README. Four simulated units with the
// demonstration's operator run the 256-block example until the line shows a PASS, a FAIL and
// a chip being programmed at the same moment, and the window is saved to the file given.
// Run under an X server: scripts/station-screenshot.sh
#include <cstdio>
#include <cstdlib>
#include <map>

#include <QApplication>
#include <QScreen>
#include <QStyleFactory>
#include <QTest>

#include "simulated_line.h"
#include "station_setup.h"
#include "station_window.h"
#include "temp_dir.h"
#include "tile_grid.h"
#include "unit_tile.h"

using namespace quorvel;
using State = station::UnitTile::State;

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: station_screenshot FILE.png\n");
    return 2;
  }
  if (QStyle* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(fusion);
  testing::TempDir dir;
  ::setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);

  station::SimulatedLine line(4, sim::Chip::CY8C27243);
  station::StationSetup setup;
  setup.hexFile = QUORVEL_EXAMPLES_DIR "/cy8c27243-fan-control.hex";
  setup.serialEnabled = true;
  setup.serialAddress = 256 * 64 - 4;
  setup.serialFormat = "u32le";
  setup.serialStart = 1001;
  setup.database = dir.File("records.db");
  std::map<std::string, std::string> devices;
  for (const std::string& path : line.DevicePaths()) {
    setup.units.push_back("SIM" + std::to_string(setup.units.size() + 1));
    devices[setup.units.back()] = path;
  }
  station::StationWindow window({});
  window.UseSetup(setup, devices);
  window.SetViewWatcher([&](int unit, const production::UnitView& view) { line.Watch(unit, view); });
  window.resize(960, 640);
  window.show();
  window.StartRun(station::StationWindow::Mode::Auto);

  // PASS, FAIL and a chip half programmed, once every unit has done a chip or two.
  const auto composed = [&] {
    bool pass = false, fail = false, busy = false;
    for (int unit = 0; unit < window.Tiles().Count(); ++unit) {
      station::UnitTile& tile = window.Tiles().Tile(unit);
      pass = pass || tile.CurrentState() == State::Passed;
      fail = fail || tile.CurrentState() == State::Failed;
      busy = busy || (tile.CurrentState() == State::Programming && tile.ProgressValue() > 60);
    }
    return pass && fail && busy && window.Records().rowCount() >= 5;
  };
  if (!QTest::qWaitFor(composed, 180000)) {
    std::fprintf(stderr, "station_screenshot: the line never showed PASS, FAIL and programming at once\n");
    return 1;
  }
  // Drawn now, from the state just checked: what the X server holds may still be an earlier
  // frame, without the PASS the caption promises.
  const QPixmap picture = window.grab();
  const bool saved = picture.save(QString::fromLocal8Bit(argv[1]));
  std::printf("%s %s\n", saved ? "saved" : "could not save", argv[1]);
  window.close();
  return saved ? 0 : 1;
}
