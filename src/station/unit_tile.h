#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QProgressBar;

namespace quorvel::station {

// One programmer unit at a glance, readable from a few metres away: its port and chip, what it
// is doing (idle, waiting for a chip, programming with the step and progress, PASS in green or
// FAIL in red), the serial number stamped, why it failed, and its passed and failed counts.
// It shows what it is told and decides nothing: the run tells it what the core reported.
class UnitTile : public QFrame {
  Q_OBJECT

 public:
  enum class State { Idle, Offline, Waiting, Programming, Passed, Failed };

  explicit UnitTile(const QString& port, QWidget* parent = nullptr);

  void SetChip(const QString& chip);
  // Not armed: the unit does nothing until the next Start or Auto.
  void ShowIdle();
  // The unit cannot be reached (its port, or no answer); `why` as the core said it.
  void ShowOffline(const QString& why);
  // Armed, socket empty; `hint` says what the unit waits for ("Insert a chip").
  void ShowWaiting(const QString& hint);
  void ShowProgramming(const QString& step);
  void ShowProgress(int position, int maximum);
  // The chip's result. `serial` may be empty (no numbering, or none taken); `message` is what
  // the core said when it failed. `hint` stays under it ("Take the chip out").
  void ShowPassed(const QString& serial, const QString& hint);
  void ShowFailed(const QString& serial, const QString& message, const QString& hint);
  void SetHint(const QString& hint);
  // The number stamped into the chip being programmed, once it has one.
  void SetSerial(const QString& serial);
  void SetCounts(int passed, int failed);

  State CurrentState() const { return state_; }
  QString Port() const;
  QString Chip() const;
  QString StateText() const;
  QString StepText() const;
  QString SerialText() const;
  QString MessageText() const;
  QString CountsText() const;
  int ProgressValue() const;
  bool ProgressVisible() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Enter(State state, const QString& stateText);
  void FitFonts();

  State state_ = State::Idle;
  bool styled_ = false;
  QLabel* port_;
  QLabel* chip_;
  QLabel* state_text_;
  QLabel* step_;
  QProgressBar* progress_;
  QLabel* serial_;
  QLabel* message_;
  QLabel* counts_;
};

}  // namespace quorvel::station
