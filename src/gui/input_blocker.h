#pragma once

#include <QObject>

class QEvent;
class QWidget;

namespace quorvel {

// Keeps a window from taking input (mouse, keys, shortcuts, wheel, context menus) without
// greying it out as disabling would, so the status text and progress bar the user watches
// while a worker runs stay readable. Other windows (the worker's message boxes) are left alone.
class InputBlocker : public QObject {
 public:
  explicit InputBlocker(QWidget& window);

  void SetBlocked(bool blocked);
  bool Blocked() const { return blocked_; }

  bool eventFilter(QObject* receiver, QEvent* event) override;

 private:
  bool BelongsToWindow(QObject* receiver) const;

  QWidget& window_;
  bool blocked_ = false;
};

}  // namespace quorvel
