/*
 * Moves work to the queue's own thread: Post appends under the lock, Drain swaps the list out and
 * runs it unlocked, so a change may itself Post.
 */
#include "ui_queue.h"

#include <QMetaObject>

namespace quorvel::station {

void UiQueue::Post(std::function<void()> change) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    wake = pending_.empty();
    pending_.push_back(std::move(change));
  }
  if (wake) QMetaObject::invokeMethod(this, &UiQueue::Drain, Qt::QueuedConnection);
}

void UiQueue::Drain() {
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(pending_);
  }
  for (auto& change : batch) change();
}

}  // namespace quorvel::station
