#pragma once

#include <vector>

#include "unit_loop.h"

namespace quorvel::cli {

// Passes every report of a run to several observers, in order. Add them all before the run.
class RunObservers : public production::RunObserver {
 public:
  void Add(production::RunObserver* observer) { observers_.push_back(observer); }
  void OnUnitChanged(int unit, const production::UnitView& view) override {
    for (auto* o : observers_) o->OnUnitChanged(unit, view);
  }
  void OnResult(int unit, const production::ChipResult& result) override {
    for (auto* o : observers_) o->OnResult(unit, result);
  }

 private:
  std::vector<production::RunObserver*> observers_;
};

}  // namespace quorvel::cli
