#include "simulated_line.h"

#include <QTimer>

namespace quorvel::station {

namespace {

constexpr int kInsertAfterMs = 1200;   // the operator reaches for the next chip
constexpr int kRemoveAfterMs = 2500;   // and looks at the result before taking it out
constexpr int kStaggerMs = 900;        // units do not all start at the same moment
constexpr int kBadChipEvery = 5;

}  // namespace

struct SimulatedLine::Socket {
  explicit Socket(sim::SimOptions options) : unit(std::move(options)) {}
  sim::SimServer unit;
  int inserted = 0;
  bool pending = false;  // a hand is on its way to this socket
};

SimulatedLine::SimulatedLine(int units, sim::Chip chip, QObject* parent)
    : QObject(parent), chip_(chip) {
  for (int i = 0; i < units; ++i) {
    sim::SimOptions options;
    options.chip = sim::Chip::None;
    options.pace = true;
    sockets_.push_back(std::make_unique<Socket>(options));
  }
}

SimulatedLine::~SimulatedLine() = default;

std::vector<std::string> SimulatedLine::DevicePaths() const {
  std::vector<std::string> paths;
  for (const auto& socket : sockets_) paths.push_back(socket->unit.DevicePath());
  return paths;
}

void SimulatedLine::Watch(int unit, const production::UnitView& view) {
  if (unit < 0 || unit >= static_cast<int>(sockets_.size())) return;
  Socket& socket = *sockets_[static_cast<std::size_t>(unit)];
  if (socket.pending) return;
  using production::UnitPhase;
  if (view.phase == UnitPhase::Waiting) {
    socket.pending = true;
    const int delay = kInsertAfterMs + (socket.inserted == 0 ? unit * kStaggerMs : 0);
    QTimer::singleShot(delay, this, [this, unit] { Insert(unit); });
  } else if (view.phase == UnitPhase::Passed || view.phase == UnitPhase::Failed ||
             view.phase == UnitPhase::Stopped) {
    socket.pending = true;
    QTimer::singleShot(kRemoveAfterMs, this, [this, unit] { Remove(unit); });
  }
}

void SimulatedLine::Insert(int unit) {
  Socket& socket = *sockets_[static_cast<std::size_t>(unit)];
  socket.pending = false;
  ++socket.inserted;
  // A bad chip now and then, each unit at its own turn: one that refuses a block, or one
  // whose flash reads back wrong.
  std::vector<sim::Fault> faults;
  if ((socket.inserted + unit) % kBadChipEvery == 0) {
    if (socket.inserted % 2)
      faults.push_back({'x', 40, sim::FaultKind::WrongReply, 1});
    else
      faults.push_back({'X', 17, sim::FaultKind::WrongReply, 1});
  }
  socket.unit.SetFaults(faults);
  socket.unit.SetChip(chip_);
}

void SimulatedLine::Remove(int unit) {
  Socket& socket = *sockets_[static_cast<std::size_t>(unit)];
  socket.pending = false;
  socket.unit.SetChip(sim::Chip::None);
}

}  // namespace quorvel::station
