/*
 * Stores each message before handing it to the observer, and drops messages and status once the
 * link is interrupted; the progress maximum only travels with the next position.
 */
#include "unit_panel.h"

namespace quorvel::gang {

void UnitPanel::ShowMessage(const Message& message) {
  if (link_ && link_->Interrupted()) return;
  messages_.push_back(message);
  observer_.OnMessage(unit_, message);
}

void UnitPanel::SetStatusText(std::string_view text) {
  if (link_ && link_->Interrupted()) return;
  observer_.OnStatus(unit_, text);
}

void UnitPanel::SetProgressMax(int max) { progressMax_ = max; }

void UnitPanel::SetProgressPosition(int position) {
  observer_.OnProgress(unit_, position, progressMax_);
}

}  // namespace quorvel::gang
