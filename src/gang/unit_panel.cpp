#include "unit_panel.h"

namespace quorvel::gang {

void UnitPanel::ShowMessage(const Message& message) {
  messages_.push_back(message);
  observer_.OnMessage(unit_, message);
}

void UnitPanel::SetProgressMax(int max) { progressMax_ = max; }

void UnitPanel::SetProgressPosition(int position) {
  observer_.OnProgress(unit_, position, progressMax_);
}

}  // namespace quorvel::gang
