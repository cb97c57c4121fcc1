// What an operator meets at the station: how long the window's thread can stall while a line
// runs Auto at 115200 bit/s, for 16 and 64 simulated units against one. A 1 ms timer ticks on
// the UI thread through each run; the longest gap between two ticks, less the interval, is the
// longest time the window could not answer the operator or repaint; both it and the 99th
// percentile gap are also given as ratios to the one-unit run. The simulated operator
// fills and empties the sockets as on a line (a bad chip now and then). Prints, asserts nothing.
// Run: build/bench/quorvel-station-bench [SECONDS]   (QT_QPA_PLATFORM=offscreen without a display)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "simulated_line.h"
#include "station_setup.h"
#include "station_window.h"
#include "temp_dir.h"

using namespace quorvel;

namespace {

struct Stalls {
  int units = 0;
  double longest = 0;  // ms beyond the interval
  double p99 = 0;      // ms, the gap 99 % of the ticks came within
  std::size_t ticks = 0;
  int chips = 0;
};

Stalls Measure(QApplication& app, int unitCount, int seconds) {
  testing::TempDir dir;
  ::setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
  station::SimulatedLine line(unitCount, sim::Chip::CY8C27243);
  station::StationSetup setup;
  setup.hexFile = QUORVEL_EXAMPLES_DIR "/cy8c27243-fan-control.hex";
  setup.baud = 115200;
  setup.serialEnabled = true;
  setup.serialAddress = 256 * 64 - 4;
  setup.serialFormat = "u32le";
  setup.database = dir.File("records.db");
  std::map<std::string, std::string> devices;
  for (const std::string& path : line.DevicePaths()) {
    setup.units.push_back("SIM" + std::to_string(setup.units.size() + 1));
    devices[setup.units.back()] = path;
  }
  station::StationWindow window({});
  window.UseSetup(setup, devices);
  window.SetViewWatcher([&line](int unit, const production::UnitView& view) { line.Watch(unit, view); });
  window.resize(1920, 1080);
  window.show();

  std::vector<double> gaps;
  double longest = 0;
  QElapsedTimer clock;
  qint64 last = -1;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(1);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    if (last >= 0) {
      const double gap = (now - last) / 1e6;
      longest = std::max(longest, gap);
      gaps.push_back(gap);
    }
    last = now;
  });
  QTimer::singleShot(200, [&] {
    clock.start();
    tick.start();
    window.StartRun(station::StationWindow::Mode::Auto);
  });
  QTimer::singleShot(200 + seconds * 1000, [&] {
    tick.stop();
    window.StopRun();
  });
  QObject::connect(&window, &station::StationWindow::runEnded, &app, &QApplication::quit);
  app.exec();

  Stalls stalls;
  stalls.units = unitCount;
  stalls.ticks = gaps.size();
  stalls.longest = std::max(0.0, longest - 1.0);
  std::sort(gaps.begin(), gaps.end());
  stalls.p99 = gaps.empty() ? 0 : gaps[gaps.size() * 99 / 100];
  stalls.chips = window.Records().rowCount();
  return stalls;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
    std::fprintf(help ? stdout : stderr,
                 "usage: quorvel-station-bench [SECONDS]   (default: 20, 5 to 600)\n"
                 "  the station's UI stalls while 1, 16 and 64 simulated units run Auto, SECONDS\n"
                 "  a line; prints figures and asserts nothing\n");
    return help ? 0 : 2;
  }
  QApplication app(argc, argv);
  const int seconds = argc > 1 ? std::clamp(std::atoi(argv[1]), 5, 600) : 20;
  std::printf("station, Auto at 115200 bit/s on the 256-block example, %d s a line, a simulated operator\n",
              seconds);
  std::printf("  units  chips  UI ticks  longest stall  99th percentile gap  stall against one unit"
              "  99th percentile against one unit\n");
  Stalls baseline;
  for (int units : {1, 16, 64}) {
    const Stalls stalls = Measure(app, units, seconds);
    if (units == 1) {
      baseline = stalls;
      baseline.longest = std::max(stalls.longest, 0.1);
      baseline.p99 = std::max(stalls.p99, 0.1);
    }
    std::printf("  %5d  %5d  %8zu  %10.1f ms  %16.2f ms  %21.1fx  %31.2fx\n", stalls.units, stalls.chips,
                stalls.ticks, stalls.longest, stalls.p99, stalls.longest / baseline.longest,
                stalls.p99 / baseline.p99);
    std::fflush(stdout);
  }
  return 0;
}
