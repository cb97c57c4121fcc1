#include "unit_tile.h"

#include <algorithm>

#include <QAccessible>
#include <QPainter>

#include "tally_text.h"

namespace quorvel::station {

namespace {

// A line of the tile as it reads inside a sentence: "Take the chip out" becomes "take the chip
// out", while "S/N 9" and "OFFLINE" stay as they are.
QString InSentence(const QString& text) {
  if (text.size() > 1 && text[0].isUpper() && text[1].isLower()) return text[0].toLower() + text.mid(1);
  return text;
}

}  // namespace

// Colours a line worker tells apart at a glance and in poor light: green and red only for the
// two results, amber for a chip a stop cut short, orange for a chip held for the records,
// purple for a result in no record (it calls for the supervisor), a calm blue while busy,
// greys for the rest; each text on its ground at
// 4.5:1 at least, as the small lines need.
UnitTile::Look UnitTile::LookOf(State state) {
  switch (state) {
    case State::Idle: return {"#d5d8dc", "#2c3e50"};
    case State::Offline: return {"#5f6368", "#ffffff"};
    case State::Waiting: return {"#eceff1", "#263238"};
    case State::Programming: return {"#1565c0", "#ffffff"};
    case State::Passed: return {"#2e7d32", "#ffffff"};
    case State::Failed: return {"#c62828", "#ffffff"};
    case State::Stopped: return {"#f9a825", "#212121"};
    case State::NotRecorded: return {"#6a1b9a", "#ffffff"};
    case State::Off: return {"#37474f", "#b0bec5"};
    case State::Hold: return {"#ef6c00", "#000000"};
  }
  return {"#ffffff", "#000000"};
}

UnitTile::UnitTile(const QString& port, const QString& label, QWidget* parent)
    : QWidget(parent), port_(port) {
  setObjectName("UnitTile");
  // Qt then does not clear the widget before painting, so paintEvent has to fill the whole
  // rectangle itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setToolTip(port);
  texts_.label = label;
  // Fills the bottom line with zero counts, so it is there before the first chip.
  SetCounts({});
  ShowIdle();
}

// Sets only the state, its word and whether there is a bar. The caller must replace or clear the
// other texts, or those of the state before stay on the tile, and then call Changed.
void UnitTile::Enter(State state, const QString& word) {
  state_ = state;
  texts_.state = word;
  texts_.progress = state == State::Programming;
}

void UnitTile::Changed() {
  laidOut_ = false;
  update();
  TellAssistiveTechnology();
}

// What the tile shows, as a person reads it: "SIM3: PASS, S/N 9, take the chip out" for its
// name, and with the chip and the counts for its description.
void UnitTile::TellAssistiveTechnology() {
  QString line = texts_.label + ": " + texts_.state;
  for (const QString* text : {&texts_.serial, &texts_.message, &texts_.detail, &texts_.step})
    if (!text->isEmpty()) line += ", " + InSentence(*text);
  QString description = line;
  if (!texts_.chip.isEmpty()) description += "; chip " + texts_.chip;
  if (!CountsText().isEmpty()) description += "; " + CountsText();
  if (line == accessibleName() && description == accessibleDescription()) return;
  setAccessibleName(line);
  setAccessibleDescription(description);
  QAccessibleEvent named(this, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&named);
  QAccessibleEvent described(this, QAccessible::DescriptionChanged);
  QAccessible::updateAccessibility(&described);
}

void UnitTile::SetChip(const QString& chip) {
  if (texts_.chip == chip) return;
  texts_.chip = chip;
  Changed();
}

void UnitTile::ShowIdle(const QString& why, const QString& hint) {
  Enter(State::Idle, "IDLE");
  texts_.step.clear();
  texts_.serial.clear();
  texts_.message = why;
  texts_.detail = hint;
  Changed();
}

void UnitTile::ShowOffline(const QString& why, const QString& hint, const QString& chip) {
  if (state_ == State::Offline && texts_.message == why && texts_.detail == hint && texts_.step == chip) return;
  Enter(State::Offline, "OFFLINE");
  texts_.step = chip;
  texts_.serial.clear();
  texts_.message = why;
  texts_.detail = hint;
  Changed();
}

void UnitTile::ShowHold(const QString& serial, const QString& why) {
  Enter(State::Hold, "HOLD");
  SetSerial(serial);
  texts_.step.clear();
  texts_.message = why;
  texts_.detail.clear();
  Changed();
}

void UnitTile::ShowWaiting(const QString& hint) {
  if (state_ == State::Waiting && texts_.step == hint) return;
  Enter(State::Waiting, "WAITING");
  texts_.step = hint;
  texts_.serial.clear();
  texts_.message.clear();
  texts_.detail.clear();
  Changed();
}

void UnitTile::ShowProgramming(const QString& step) {
  // Coming from another state means a new chip: the bar starts empty at 0 of 1, and the last
  // chip's serial and reason go.
  if (state_ != State::Programming) {
    position_ = 0;
    maximum_ = 1;
    texts_.serial.clear();
    texts_.message.clear();
    texts_.detail.clear();
  } else if (texts_.step == step) {
    return;  // hundreds of reports a chip say the same step; only the bar moves
  }
  Enter(State::Programming, "PROGRAMMING");
  texts_.step = step;
  Changed();
}

void UnitTile::ShowProgress(int position, int maximum) {
  // At least 1, because paintEvent divides by it. A position of 300 with a maximum of 256 becomes
  // 256, a full bar.
  maximum = std::max(maximum, 1);
  position = std::clamp(position, 0, maximum);
  if (position == position_ && maximum == maximum_) return;
  position_ = position;
  maximum_ = maximum;
  // The bar's place does not depend on the position, so the layout stays good. When it is already
  // dropped, Changed has asked for a full repaint that will draw the new position.
  if (laidOut_ && !layout_.progress.isEmpty()) update(layout_.progress);
}

void UnitTile::ShowPassed(const QString& serial, const QString& hint) {
  Enter(State::Passed, "PASS");
  // This may call Changed as well as the call below; nothing is painted in between, so the tile is
  // still laid out once.
  SetSerial(serial);
  texts_.message.clear();
  texts_.detail.clear();
  texts_.step = hint;
  Changed();
}

void UnitTile::ShowFailed(const QString& serial, const QString& message, const QString& hint) {
  Enter(State::Failed, "FAIL");
  SetSerial(serial);
  texts_.message = message;
  texts_.detail.clear();
  // After a result the hint goes in the step line, which LayOutTile gives room before the serial
  // and the further lines of the reason; only the offline and off states use `detail`.
  texts_.step = hint;
  Changed();
}

void UnitTile::ShowStopped(const QString& serial, const QString& message) {
  Enter(State::Stopped, "STOPPED");
  SetSerial(serial);
  texts_.message = message;
  texts_.detail.clear();
  texts_.step.clear();
  Changed();
}

void UnitTile::ShowNotRecorded(const QString& serial, const QString& message, const QString& hint) {
  Enter(State::NotRecorded, "NOT RECORDED");
  SetSerial(serial);
  texts_.message = message;
  texts_.detail.clear();
  texts_.step = hint;
  Changed();
}

void UnitTile::ShowOff() {
  Enter(State::Off, "OFF");
  // The other states leave the chip name in place; here it goes too, while the counts stay.
  texts_.chip.clear();
  texts_.serial.clear();
  texts_.message.clear();
  texts_.detail = "Switched off: right-click to switch it on";
  texts_.step.clear();
  Changed();
}

void UnitTile::SetSerial(const QString& serial) {
  // An empty serial stays empty rather than a bare "S/N ", so it takes no line in the layout.
  const QString text = serial.isEmpty() ? QString() : "S/N " + serial;
  if (texts_.serial == text) return;
  texts_.serial = text;
  Changed();
}

void UnitTile::SetCounts(const production::Tally& tally) {
  const QStringList forms = TileCountsTexts(tally);
  if (texts_.counts == forms) return;
  texts_.counts = forms;
  Changed();
}

const TileLayout& UnitTile::Layout() {
  // Comparing the size catches a resize without a handler of its own. The bar's progress is not
  // checked, as it is applied at paint time.
  if (!laidOut_ || laidOutFor_ != size()) {
    layout_ = LayOutTile(size(), texts_, font());
    laidOut_ = true;
    laidOutFor_ = size();
  }
  return layout_;
}

void UnitTile::paintEvent(QPaintEvent*) {
  const Look look = LookOf(state_);
  const QColor background = look.background;
  const QColor ink = look.text;
  QPainter painter(this);
  painter.fillRect(rect(), background);
  painter.setPen(background.darker(140));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  const TileLayout& layout = Layout();
  painter.setPen(ink);
  for (const PlacedText& text : layout.texts) {
    painter.setFont(text.font);
    painter.drawText(text.rect, static_cast<int>(text.alignment), text.text);
  }
  if (!layout.progress.isEmpty()) {
    const QRect bar = layout.progress;
    painter.fillRect(bar, background.darker(130));
    const int done = static_cast<int>(static_cast<long long>(bar.width()) * position_ / maximum_);
    painter.fillRect(QRect(bar.left(), bar.top(), done, bar.height()), ink);
    painter.setPen(ink);
    painter.drawRect(bar.adjusted(0, 0, -1, -1));
  }
}

}  // namespace quorvel::station
