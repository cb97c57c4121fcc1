#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QObject>

#include "sim_server.h"
#include "simulated_operator.h"
#include "run_engine.h"

namespace quorvel::station {

// Simulated programmer units at the line's real speed, with an operator who puts a fresh chip
// into each empty socket a moment after the unit asks for one and takes it out a moment after
// its result shows. Now and then a chip is a bad one (it refuses a block or reads back wrong),
// so a newcomer sees FAIL as well as PASS. For demonstrations; the tests script their own.
class SimulatedLine : public QObject {
  Q_OBJECT

 public:
  SimulatedLine(int units, sim::Chip chip, QObject* parent = nullptr);
  ~SimulatedLine() override;

  // The units' device paths, in order.
  std::vector<std::string> DevicePaths() const;
  // What the operator does next, seen from the unit's view (connect to the window's watcher).
  void Watch(int unit, const production::UnitView& view);

 private:
  std::vector<std::unique_ptr<sim::SimServer>> units_;
  sim::SimulatedOperator operator_;  // goes before the units it serves
};

}  // namespace quorvel::station
