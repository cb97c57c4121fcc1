/*
 * Relays status and progress to the optional second display, then to the observer, while messages
 * are only stored; an interrupted link silences messages and status.
 */
#include "unit_display.h"

#include "run_observer.h"

namespace quorvel::production {

void UnitDisplay::ShowMessage(const Message& message) {
  if (link_ && link_->Interrupted()) return;
  messages_.push_back(message);
}

void UnitDisplay::SetStatusText(std::string_view text) {
  if (link_ && link_->Interrupted()) return;
  if (also_) also_->SetStatusText(text);
  observer_.OnStatus(unit_, text);
}

void UnitDisplay::SetProgressMax(int max) {
  // Kept because the observer learns the maximum only with the next position.
  progressMax_ = max;
  if (also_) also_->SetProgressMax(max);
}

void UnitDisplay::SetProgressPosition(int position) {
  if (also_) also_->SetProgressPosition(position);
  observer_.OnProgress(unit_, position, progressMax_);
}

}  // namespace quorvel::production
