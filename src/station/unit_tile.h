#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include "tally.h"
#include "tile_layout.h"
#include "unit_state.h"

namespace quorvel::station {

// One programmer unit at a glance, readable from a few metres away: its label and chip, what
// it is doing (idle, waiting for a chip, programming with the step and progress, PASS in green,
// FAIL in red, STOPPED, NOT RECORDED, HOLD while the records are away, OFFLINE with the
// reason, or switched off), the serial number stamped, why it failed, and its counts. It shows what it is told and decides nothing: the run tells
// it what the core reported. It paints its texts itself, each in a place of its own, so
// sixty-four tiles stay cheap and no text ever runs over another. Its accessible name and
// description say the same, so a screen reader reads the tile as a person sees it.
class UnitTile : public QWidget {
  Q_OBJECT

 public:
  using State = UnitState;

  struct Look {
    QColor background;
    QColor text;
  };
  // The colours of a state's tile.
  static Look LookOf(State state);

  // `port`: the unit's name in the set-up; `label`: what the tile calls it.
  UnitTile(const QString& port, const QString& label, QWidget* parent = nullptr);

  void SetChip(const QString& chip);
  // Not armed: the unit does nothing until the next Start or Auto; `why` when it cannot
  // either, `hint` what became of its chip.
  void ShowIdle(const QString& why = {}, const QString& hint = {});
  // The unit cannot be reached: `why` as the station says it, `hint` what to do about it,
  // `chip` what became of the chip it last held when that still matters.
  void ShowOffline(const QString& why, const QString& hint = {}, const QString& chip = {});
  // The chip in the socket waits for the records, which are away: `why` says so.
  void ShowHold(const QString& serial, const QString& why);
  // Armed (or ready), socket empty; `hint` says what the unit waits for ("Insert a chip").
  void ShowWaiting(const QString& hint);
  void ShowProgramming(const QString& step);
  void ShowProgress(int position, int maximum);
  // The chip's result. `serial` may be empty (no numbering, or none taken); `message` is what
  // the core said. `hint` stays under it ("Take the chip out").
  void ShowPassed(const QString& serial, const QString& hint);
  void ShowFailed(const QString& serial, const QString& message, const QString& hint);
  // A stop ended the chip part way: it neither passed nor failed. `message` says where.
  void ShowStopped(const QString& serial, const QString& message);
  // A result that went into neither the records nor their journal: never shown as a plain
  // one. `message` says what the result was and why it is in no record.
  void ShowNotRecorded(const QString& serial, const QString& message, const QString& hint);
  // Switched off: left out of every run until it is switched on again.
  void ShowOff();
  // The number stamped into the chip being programmed, once it has one.
  void SetSerial(const QString& serial);
  // The unit's counts since the window opened.
  void SetCounts(const production::Tally& tally);

  State CurrentState() const { return state_; }
  QString Port() const { return port_; }
  QString Label() const { return texts_.label; }
  QString Chip() const { return texts_.chip; }
  QString StateText() const { return texts_.state; }
  QString StepText() const { return texts_.step; }
  QString SerialText() const { return texts_.serial; }
  QString MessageText() const { return texts_.message; }
  QString HintText() const { return texts_.detail; }
  QString CountsText() const { return texts_.counts.value(0); }
  int ProgressValue() const { return position_; }
  bool ProgressVisible() const { return texts_.progress; }
  // Where each text goes at the tile's size, as it is painted.
  const TileLayout& Layout();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Enter(State state, const QString& word);
  void Changed();
  void TellAssistiveTechnology();

  QString port_;
  State state_ = State::Idle;
  TileTexts texts_;
  int position_ = 0;
  int maximum_ = 1;
  TileLayout layout_;
  bool laidOut_ = false;
  QSize laidOutFor_;
};

}  // namespace quorvel::station
