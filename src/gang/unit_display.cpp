/*
 * Records messages and forwards them, with status and progress, under the unit's number; an
 * interrupted link silences messages and status, but progress still goes through.
 */
#include "unit_display.h"

namespace quorvel::gang {

void UnitDisplay::ShowMessage(const Message& message) {
  if (link_ && link_->Interrupted()) return;
  messages_.push_back(message);
  observer_.OnMessage(unit_, message);
}

void UnitDisplay::SetStatusText(std::string_view text) {
  if (link_ && link_->Interrupted()) return;
  observer_.OnStatus(unit_, text);
}

void UnitDisplay::SetProgressMax(int max) { progressMax_ = max; }

void UnitDisplay::SetProgressPosition(int position) {
  observer_.OnProgress(unit_, position, progressMax_);
}

}  // namespace quorvel::gang
