#include "unit_panel.h"

namespace quorvel::gang {

void UnitPanel::ShowMessage(std::string_view text, std::string_view caption) {
  messages_.push_back({std::string(text), std::string(caption)});
  observer_.OnMessage(unit_, text, caption);
}

void UnitPanel::SetProgressMax(int max) { progressMax_ = max; }

void UnitPanel::SetProgressPosition(int position) {
  observer_.OnProgress(unit_, position, progressMax_);
}

}  // namespace quorvel::gang
