#pragma once

#include <optional>
#include <string>

#include <QFrame>

#include "job.h"

class QLabel;
class QPushButton;

namespace quorvel::station {

// Operator mode and the kiosk. A station opened with a job is in operator mode: the set-up and
// the units' switches are locked until a supervisor leaves it with the job's password. A kiosk
// stays full screen and, in operator mode with a job that has a password, closes only for the
// supervisor. It shows itself as the bar over the set-up that says who sets the station up.
class OperatorLock : public QFrame {
  Q_OBJECT

 public:
  explicit OperatorLock(QWidget* parent = nullptr);

  // Operator mode, with the job from `path`.
  void Lock(const jobs::Job& job, const std::string& path);
  // Leaves operator mode with the job's supervisor password (any, for a job without one);
  // false, and still locked, for a wrong one.
  bool Leave(const QString& password);
  bool OperatorMode() const { return operatorMode_; }

  // Shows `window` full screen for a kiosk, else as it was left (`placed`: where it was left)
  // or maximised the first time.
  void ShowAsKept(QWidget& window, bool kiosk, bool placed);
  // Full screen or not, but for a kiosk, which stays full screen.
  void ToggleFullScreen(QWidget& window) const;
  bool Kiosk() const { return kiosk_; }
  // Whether the station may close now: a kiosk in operator mode with a job that has a
  // password asks for it first. `wrongPassword`: one was typed and it was wrong.
  bool AllowsClosing(QWidget* parent, bool& wrongPassword) const;
  // Asks for the supervisor password in a dialog titled `title`; false when it was not given.
  static bool AskPassword(QWidget* parent, const QString& title, QString& password);

 signals:
  // The supervisor asked to leave operator mode and typed this password.
  void leaveAsked(const QString& password);

 private:
  void ShowState();
  bool IsSupervisor(const QString& password) const;

  std::optional<jobs::Job> job_;
  std::string jobPath_;
  bool operatorMode_ = false;
  bool kiosk_ = false;
  QLabel* text_;
  QPushButton* unlock_;
};

}  // namespace quorvel::station
