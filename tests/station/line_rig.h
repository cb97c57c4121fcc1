#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QtTest>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "records_store.h"
#include "serial_stamp.h"
#include "sim_server.h"
#include "socket_script.h"
#include "station_setup.h"
#include "station_window.h"
#include "temp_dir.h"
#include "tile_grid.h"
#include "unit_tile.h"

namespace quorvel::testing {
// How long a station test waits for what it expects: generous for a loaded machine, and a
// failing test says so then (QTRY_ waits three times as long before it reports).
inline constexpr int kWait = 20000;
}  // namespace quorvel::testing

#define QUORVEL_WAIT_FOR(condition) \
  QVERIFY2(QTest::qWaitFor([&] { return static_cast<bool>(condition); }, ::quorvel::testing::kWait), #condition)

namespace quorvel::testing {

// Clicks the button named `button` of the next message box shown; set up before the call that
// shows it, which waits for the answer.
inline void AnswerNextBox(const QString& button) {
  auto* timer = new QTimer;
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, button] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    for (QAbstractButton* choice : box->buttons()) {
      if (choice->text() != button) continue;
      timer->stop();
      timer->deleteLater();
      choice->click();
      return;
    }
  });
  timer->start();
}

// The station window over simulated units on ptys, paced at the line's real speed so a run
// takes long enough to stop in the middle, with the 32-block example, serial numbers in the
// last four bytes of flash and the records in a file of its own.
class LineRig {
 public:
  static constexpr std::uint32_t kStampAddress = 32 * 64 - 4;
  static constexpr std::int64_t kFirstSerial = 500;

  explicit LineRig(std::vector<std::vector<sim::Fault>> faults) {
    ::setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
    setup.hexFile = QUORVEL_EXAMPLES_DIR "/cy8c22213-blink.hex";
    setup.baud = 115200;
    setup.serialEnabled = true;
    setup.serialAddress = kStampAddress;
    setup.serialFormat = "u32le";
    setup.serialStart = kFirstSerial;
    setup.database = dir.File("records.db");
    for (auto& unitFaults : faults) {
      sim::SimOptions options;
      options.chip = sim::Chip::None;
      options.pace = true;
      options.faults = std::move(unitFaults);
      units.push_back(std::make_unique<sim::SimServer>(options));
      setup.units.push_back("SIM" + std::to_string(units.size()));
      devices[setup.units.back()] = units.back()->DevicePath();
    }
    window = std::make_unique<station::StationWindow>(std::filesystem::path());
    window->UseSetup(setup, devices);
    window->show();
  }

  // The set-up as the window was given it, and the devices behind the unit names.
  station::StationSetup setup;
  std::map<std::string, std::string> devices;

  // Each unit's socket as a script: "CY8C22213@0.2s,none@3s".
  void PlaySockets(const std::vector<std::string>& scripts) {
    for (std::size_t i = 0; i < scripts.size(); ++i)
      players.push_back(std::make_unique<sim::SocketPlayer>(*units[i], sim::ParseSocketScript(scripts[i])));
  }

  station::UnitTile& Tile(int unit) { return window->Tiles().Tile(unit); }

  // Each unit's port becomes a link in the rig's folder to its pty, as udev's
  // /dev/serial/by-id/ names are, so that a test can unplug it and plug it in again.
  void LinkPorts() {
    devices.clear();
    for (std::size_t unit = 0; unit < units.size(); ++unit) {
      setup.units[unit] = dir.File("usb-unit" + std::to_string(unit + 1));
      std::filesystem::create_symlink(units[unit]->DevicePath(), setup.units[unit]);
    }
    window->UseSetup(setup, devices);
  }

  // A linked unit's cable pulled, and put back.
  void Unplug(int unit) { std::filesystem::remove(setup.units[static_cast<std::size_t>(unit)]); }
  void PlugIn(int unit) {
    std::filesystem::create_symlink(units[static_cast<std::size_t>(unit)]->DevicePath(),
                                    setup.units[static_cast<std::size_t>(unit)]);
  }

  bool AllTiles(station::UnitTile::State state) {
    for (int unit = 0; unit < window->Tiles().Count(); ++unit)
      if (Tile(unit).CurrentState() != state) return false;
    return true;
  }

  // Every chip record the run committed, read from the database itself.
  std::vector<production::ChipRecord> StoredRecords() {
    return production::OpenRecordsStore(dir.File("records.db"))->ChipRecords({});
  }

  // The number the stamp left in unit's chip.
  std::optional<std::uint64_t> StampInChip(int unit) {
    const auto format = production::ParseSerialFormat("u32le");
    const production::SerialStamp stamp{static_cast<int>(kStampAddress), *format};
    const std::vector<std::uint8_t> flash = units[static_cast<std::size_t>(unit)]->Flash();
    return production::ReadStamp(stamp, flash.data(), flash.size());
  }

  // Waits until the run has ended by itself or after Stop.
  bool WaitForEnd(int timeoutMs = kWait) {
    if (!window->Running()) return true;
    QSignalSpy ended(window.get(), &station::StationWindow::runEnded);
    return ended.wait(timeoutMs) || !window->Running();
  }

  TempDir dir;
  std::vector<std::unique_ptr<sim::SimServer>> units;
  std::vector<std::unique_ptr<sim::SocketPlayer>> players;
  std::unique_ptr<station::StationWindow> window;
};

}  // namespace quorvel::testing
