/*
 * Stores the port and speed selections, turning an item outside its list into kNoSelection: speed
 * 3 becomes -1.
 */
#include "common/memory_live_settings.h"

namespace quorvel {

void MemoryLiveSettings::SetPortSelection(int item) {
  port_ = (item >= 0 && item < kPortCount) ? item : kNoSelection;
}

void MemoryLiveSettings::SetSpeedSelection(int item) {
  speed_ = (item >= 0 && item < kSpeedCount) ? item : kNoSelection;
}

}  // namespace quorvel
