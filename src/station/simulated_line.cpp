/*
 * Builds paced simulator servers and an operator that works on them, then turns the unit views
 * given to Watch into cues for that operator. The servers are created first and stay owned here;
 * the operator gets plain pointers to them.
 */
#include "simulated_line.h"

#include <QTimer>

namespace quorvel::station {

namespace {

// Slower than the command line's operator: a newcomer watches the window.
constexpr sim::SimulatedOperator::Habits kHabits{std::chrono::milliseconds(2500),
                                                 std::chrono::milliseconds(1200), 5};

std::vector<sim::SimServer*> Units(const std::vector<std::unique_ptr<sim::SimServer>>& servers) {
  std::vector<sim::SimServer*> units;
  for (const auto& server : servers) units.push_back(server.get());
  return units;
}

// The servers start with no chip, so the first one comes from the operator.
std::vector<std::unique_ptr<sim::SimServer>> PacedUnits(int count) {
  std::vector<std::unique_ptr<sim::SimServer>> units;
  for (int i = 0; i < count; ++i) {
    sim::SimOptions options;
    options.chip = sim::Chip::None;
    options.pace = true;
    units.push_back(std::make_unique<sim::SimServer>(options));
  }
  return units;
}

}  // namespace

// Members are initialised in the order the class declares them, so units_ is filled before its
// pointers go to operator_.
SimulatedLine::SimulatedLine(int units, sim::Chip chip, QObject* parent)
    : QObject(parent), units_(PacedUnits(units)), operator_(Units(units_), chip, kHabits) {}

SimulatedLine::~SimulatedLine() = default;

std::vector<std::string> SimulatedLine::DevicePaths() const {
  std::vector<std::string> paths;
  for (const auto& unit : units_) paths.push_back(unit->DevicePath());
  return paths;
}

// Programming, Offline and Ended give the operator no cue.
void SimulatedLine::Watch(int unit, const production::UnitView& view) {
  using production::UnitPhase;
  if (view.phase == UnitPhase::Waiting)
    operator_.SocketEmpty(unit);
  else if (view.phase == UnitPhase::Passed || view.phase == UnitPhase::Failed ||
           view.phase == UnitPhase::Stopped)
    operator_.ResultShown(unit);
}

}  // namespace quorvel::station
