#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/display.h"
#include "link/serial_link.h"

namespace quorvel::gang {

// What one unit of a gang run shows, as it happens. Called from that unit's worker thread;
// an implementation shared by several units does its own locking.
class UnitObserver {
 public:
  virtual ~UnitObserver() = default;
  virtual void OnStatus(int unit, std::string_view text) = 0;
  virtual void OnProgress(int unit, int position, int max) = 0;
  virtual void OnMessage(int unit, const Message& message) = 0;
};

// Passes nothing on, for a panel whose kept messages are all its user wants.
class SilentObserver : public UnitObserver {
 public:
  void OnStatus(int, std::string_view) override {}
  void OnProgress(int, int, int) override {}
  void OnMessage(int, const Message&) override {}
};

// What one unit of a production line shows, passed on to the observer under the unit's
// number, and every message kept in order.
class UnitDisplay : public Display {
 public:
  UnitDisplay(int unit, UnitObserver& observer) : unit_(unit), observer_(observer) {}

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
  UnitObserver& observer_;
  std::vector<Message> messages_;
  int progressMax_ = 100;
  const SerialLink* link_ = nullptr;
};

}  // namespace quorvel::gang
