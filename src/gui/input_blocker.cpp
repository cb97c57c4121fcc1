/*
 * Swallows input for one window through an event filter on the whole application. An event is
 * stopped when blocking is on, its type counts as input and its receiver belongs to the window.
 * Other types, such as paint, timer and close events, pass through, so the window keeps redrawing.
 */
#include "input_blocker.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace quorvel {
namespace {

bool IsInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}

}  // namespace

InputBlocker::InputBlocker(QWidget& window) : QObject(&window), window_(window) {}

void InputBlocker::SetBlocked(bool blocked) {
  // Blocking is not counted: one SetBlocked(false) undoes several SetBlocked(true) calls.
  if (blocked == blocked_) return;
  blocked_ = blocked;
  if (blocked) {
    qApp->installEventFilter(this);
    window_.setCursor(Qt::BusyCursor);
  } else {
    qApp->removeEventFilter(this);
    window_.unsetCursor();
  }
}

bool InputBlocker::BelongsToWindow(QObject* receiver) const {
  // window() is the nearest top-level widget, so a dialog counts as its own window even when this
  // one is its parent.
  if (auto* widget = qobject_cast<QWidget*>(receiver)) return widget->window() == &window_;
  // A menu item's shortcut goes to the action, which the window owns.
  if (qobject_cast<QAction*>(receiver)) {
    for (QObject* owner = receiver->parent(); owner; owner = owner->parent())
      if (owner == &window_) return true;
  }
  return false;
}

bool InputBlocker::eventFilter(QObject* receiver, QEvent* event) {
  return blocked_ && IsInput(event->type()) && BelongsToWindow(receiver);
}

}  // namespace quorvel
