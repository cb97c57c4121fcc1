// How long the station's UI thread can stall while 16 units program at once. A 1 ms timer
// ticks on the UI thread through the whole run; the longest gap between two ticks, less the
// interval, is the longest time the window could not answer the user or repaint.
// Run: build/bench/quorvel-station-bench [UNITS]   (QT_QPA_PLATFORM=offscreen without a display)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "sim_server.h"
#include "station_setup.h"
#include "station_window.h"
#include "temp_dir.h"
#include "tile_grid.h"
#include "unit_tile.h"

using namespace quorvel;

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  const int unitCount = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, station::kMostUnits) : 16;
  testing::TempDir dir;
  ::setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);

  // The 256-block example at the line's real speed: several seconds of blocks per unit.
  station::StationSetup setup;
  setup.hexFile = QUORVEL_EXAMPLES_DIR "/cy8c27243-fan-control.hex";
  setup.baud = 57600;
  setup.serialEnabled = true;
  setup.serialAddress = 256 * 64 - 4;
  setup.serialFormat = "u32le";
  setup.database = dir.File("records.db");
  std::vector<std::unique_ptr<sim::SimServer>> units;
  std::map<std::string, std::string> devices;
  for (int i = 0; i < unitCount; ++i) {
    sim::SimOptions options;
    options.chip = sim::Chip::CY8C27243;
    options.pace = true;
    units.push_back(std::make_unique<sim::SimServer>(options));
    setup.units.push_back("SIM" + std::to_string(i + 1));
    devices[setup.units.back()] = units.back()->DevicePath();
  }

  station::StationWindow window({});
  window.UseSetup(setup, devices);
  window.resize(1280, 900);
  window.show();

  std::vector<double> gaps;
  double longest = 0;
  double longestAt = 0;  // seconds into the run
  QElapsedTimer clock;
  qint64 last = -1;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(1);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    if (last >= 0) {
      const double gap = (now - last) / 1e6;
      if (gap > longest) {
        longest = gap;
        longestAt = now / 1e9;
      }
      gaps.push_back(gap);
    }
    last = now;
  });

  QObject::connect(&window, &station::StationWindow::runEnded, &app, &QApplication::quit);
  QTimer::singleShot(200, [&] {
    clock.start();
    tick.start();
    window.StartRun(station::StationWindow::Mode::Once);
  });
  app.exec();
  tick.stop();
  const double seconds = clock.nsecsElapsed() / 1e9;

  int passed = 0;
  for (int unit = 0; unit < window.Tiles().Count(); ++unit)
    passed += window.Tiles().Tile(unit).CurrentState() == station::UnitTile::State::Passed;
  std::sort(gaps.begin(), gaps.end());
  const double p99 = gaps.empty() ? 0 : gaps[gaps.size() * 99 / 100];
  std::printf("station, %d units programming the 256-block example at 57600 bit/s\n", unitCount);
  std::printf("  run                 %.1f s, %d of %d chips passed\n", seconds, passed, unitCount);
  std::printf("  UI timer ticks      %zu (1 ms interval)\n", gaps.size());
  std::printf("  longest UI stall    %.1f ms, %.1f s into the run (goal under 50 ms)\n",
              std::max(0.0, longest - 1.0), longestAt);
  std::printf("  99th percentile gap %.1f ms\n", p99);
  return passed == unitCount ? 0 : 1;
}
