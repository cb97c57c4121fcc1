#pragma once

#include <string_view>
#include <vector>

#include "common/display.h"
#include "link/serial_link.h"

namespace quorvel::production {

class RunObserver;

// What one unit's command shows: its status texts and progress passed on to the run's
// observer under the unit's number as they come, and every message kept in order. The messages
// are not passed on: a face is told the chip's result only once it is kept (RunObserver's
// OnResult), so no success can be seen before it is.
class UnitDisplay : public Display {
 public:
  // `also`, when given, is shown every call as well (a face's own display of the command).
  UnitDisplay(int unit, RunObserver& observer, Display* also = nullptr)
      : unit_(unit), observer_(observer), also_(also) {}

  const std::vector<Message>& Messages() const { return messages_; }

  // Once `link` has refused an exchange to a stop, what the command still says is what the
  // stop made it say: it is neither kept nor passed on.
  void WatchInterruption(const SerialLink* link) { link_ = link; }

  void ShowMessage(const Message& message) override;
  void SetStatusText(std::string_view text) override;
  void SetProgressMax(int max) override;
  void SetProgressPosition(int position) override;

 private:
  int unit_;
  RunObserver& observer_;
  Display* also_;
  std::vector<Message> messages_;
  int progressMax_ = 100;
  const SerialLink* link_ = nullptr;
};

}  // namespace quorvel::production
