/*
 * Centres a window through an event filter: KeepAtDesktopCentre attaches a DesktopCentre that the
 * window owns, and it moves the client area to the middle of the primary screen on each show the
 * program itself asks for.
 */
#include "placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace quorvel {
namespace {

class DesktopCentre : public QObject {
 public:
  explicit DesktopCentre(QWidget& window) : QObject(&window), window_(window) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::Show && !event->spontaneous()) {
      if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect placed(QPoint(), window_.size());
        // A 400 by 300 window on a free area of 1920 by 1080 from (0, 0) lands at (760, 390).
        placed.moveCenter(screen->availableGeometry().center());
        window_.setGeometry(placed);  // the client area, whatever the frame
      }
    }
    return false;
  }

 private:
  QWidget& window_;
};

}  // namespace

void KeepAtDesktopCentre(QWidget& window) { window.installEventFilter(new DesktopCentre(window)); }

}  // namespace quorvel
