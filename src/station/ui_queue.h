#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include <QObject>

namespace quorvel::station {

// Carries what the unit workers report to the UI thread, in the order they report it, without
// ever making a worker wait for the window: a worker appends and, when the queue was empty,
// posts one wake-up; the UI thread then runs everything queued so far in one go. Sixteen units
// reporting every block cost the event loop one wake-up per batch, not one per block.
class UiQueue : public QObject {
  Q_OBJECT

 public:
  explicit UiQueue(QObject* parent = nullptr) : QObject(parent) {}

  // From any thread. `change` runs on the thread this queue lives in.
  void Post(std::function<void()> change);
  // Runs what is queued now; for the window before it reads the final state.
  void Drain();

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> pending_;
};

}  // namespace quorvel::station
