#pragma once

#include <QString>

namespace quorvel::station {

// What a unit is doing, as its tile shows it.
// Hold: a chip in the socket waits for the records, which are away, before it goes on.
enum class UnitState { Idle, Offline, Waiting, Programming, Passed, Failed, Stopped, NotRecorded, Off, Hold };

// Everything a unit's tile shows but its counts, as the line model holds it: the state and the
// texts that go with it (which of them a state uses is the tile's affair).
struct UnitShown {
  UnitState state = UnitState::Idle;
  QString chip;
  QString step;     // the programming step
  QString serial;   // the number stamped, without its "S/N"
  QString message;  // why it failed, stopped, is offline or idle, or holds its chip
  QString hint;     // what to do now ("Take the chip out")
  int position = 0;
  int maximum = 1;

  bool operator==(const UnitShown&) const = default;
};

// A state that holds a chip's result, which stays in view until the next run.
inline bool ShowsResult(UnitState state) {
  return state == UnitState::Passed || state == UnitState::Failed || state == UnitState::Stopped ||
         state == UnitState::NotRecorded;
}

}  // namespace quorvel::station
