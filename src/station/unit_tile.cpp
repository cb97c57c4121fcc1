#include "unit_tile.h"

#include <algorithm>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <QVBoxLayout>

namespace quorvel::station {

namespace {

struct Look {
  const char* background;
  const char* text;
};

// Colours a line worker tells apart at a glance and in poor light: green and red only for the
// two results, a calm blue while busy, greys for the rest.
Look LookOf(UnitTile::State state) {
  switch (state) {
    case UnitTile::State::Idle: return {"#d5d8dc", "#2c3e50"};
    case UnitTile::State::Offline: return {"#9e9e9e", "#ffffff"};
    case UnitTile::State::Waiting: return {"#eceff1", "#263238"};
    case UnitTile::State::Programming: return {"#1565c0", "#ffffff"};
    case UnitTile::State::Passed: return {"#2e7d32", "#ffffff"};
    case UnitTile::State::Failed: return {"#c62828", "#ffffff"};
  }
  return {"#ffffff", "#000000"};
}

QLabel* NewLabel(QWidget* parent, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
  auto* label = new QLabel(parent);
  label->setAlignment(alignment);
  label->setTextFormat(Qt::PlainText);  // a port name or a message is never markup
  return label;
}

}  // namespace

UnitTile::UnitTile(const QString& port, QWidget* parent) : QFrame(parent) {
  setObjectName("UnitTile");
  setAutoFillBackground(true);
  setFrameShape(QFrame::Box);
  setLineWidth(1);
  setMinimumSize(160, 120);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

  port_ = NewLabel(this);
  port_->setText(port);
  chip_ = NewLabel(this, Qt::AlignRight | Qt::AlignVCenter);
  state_text_ = NewLabel(this, Qt::AlignCenter);
  step_ = NewLabel(this, Qt::AlignCenter);
  progress_ = new QProgressBar(this);
  progress_->setTextVisible(false);
  serial_ = NewLabel(this, Qt::AlignCenter);
  message_ = NewLabel(this, Qt::AlignCenter);
  message_->setWordWrap(true);
  counts_ = NewLabel(this, Qt::AlignCenter);

  auto* header = new QHBoxLayout;
  header->addWidget(port_, 1);
  header->addWidget(chip_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 6, 8, 6);
  layout->setSpacing(2);
  layout->addLayout(header);
  layout->addStretch(1);
  layout->addWidget(state_text_);
  layout->addWidget(message_);  // why it failed, right under FAIL
  layout->addWidget(step_);
  layout->addWidget(progress_);
  layout->addWidget(serial_);
  layout->addStretch(1);
  layout->addWidget(counts_);

  SetCounts(0, 0);
  ShowIdle();
}

void UnitTile::Enter(State state, const QString& stateText) {
  // Colours change only with the state, not on each of the hundreds of progress reports of a
  // chip; a palette (not a style sheet) keeps even sixteen tiles changing at once cheap.
  const bool restyle = state != state_ || !styled_;
  state_ = state;
  styled_ = true;
  if (state_text_->text() != stateText) {
    state_text_->setText(stateText);
    FitFonts();
  }
  if (!restyle) return;
  const Look look = LookOf(state);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, QColor(look.background));
  colours.setColor(QPalette::WindowText, QColor(look.text));
  setPalette(colours);
  progress_->setVisible(state == State::Programming);
}

void UnitTile::SetChip(const QString& chip) { chip_->setText(chip); }

void UnitTile::ShowIdle() {
  Enter(State::Idle, "IDLE");
  step_->clear();
  message_->clear();
}

void UnitTile::ShowOffline(const QString& why) {
  Enter(State::Offline, "OFFLINE");
  step_->clear();
  message_->setText(why);
}

void UnitTile::ShowWaiting(const QString& hint) {
  Enter(State::Waiting, "WAITING");
  step_->setText(hint);
  serial_->clear();
  message_->clear();
}

void UnitTile::ShowProgramming(const QString& step) {
  if (state_ != State::Programming) {
    progress_->setRange(0, 1);
    progress_->setValue(0);
    serial_->clear();
    message_->clear();
  }
  Enter(State::Programming, "PROGRAMMING");
  step_->setText(step);
}

void UnitTile::ShowProgress(int position, int maximum) {
  progress_->setRange(0, std::max(maximum, 1));
  progress_->setValue(std::clamp(position, 0, std::max(maximum, 1)));
}

void UnitTile::ShowPassed(const QString& serial, const QString& hint) {
  Enter(State::Passed, "PASS");
  SetSerial(serial);
  message_->clear();
  step_->setText(hint);
}

void UnitTile::ShowFailed(const QString& serial, const QString& message, const QString& hint) {
  Enter(State::Failed, "FAIL");
  SetSerial(serial);
  message_->setText(message);
  step_->setText(hint);
}

void UnitTile::SetHint(const QString& hint) { step_->setText(hint); }

void UnitTile::SetSerial(const QString& serial) {
  serial_->setText(serial.isEmpty() ? QString() : "S/N " + serial);
}

void UnitTile::SetCounts(int passed, int failed) {
  counts_->setText(QString("Passed %1    Failed %2").arg(passed).arg(failed));
}

QString UnitTile::Port() const { return port_->text(); }
QString UnitTile::Chip() const { return chip_->text(); }
QString UnitTile::StateText() const { return state_text_->text(); }
QString UnitTile::StepText() const { return step_->text(); }
QString UnitTile::SerialText() const { return serial_->text(); }
QString UnitTile::MessageText() const { return message_->text(); }
QString UnitTile::CountsText() const { return counts_->text(); }
int UnitTile::ProgressValue() const { return progress_->value(); }
bool UnitTile::ProgressVisible() const { return !progress_->isHidden(); }

void UnitTile::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  FitFonts();
}

// The state word takes up to a quarter of the tile's height and never more than its width,
// so that PASS and FAIL read across a room on a 16-unit grid and PROGRAMMING still fits.
void UnitTile::FitFonts() {
  constexpr int kReference = 100;
  QFont stateFont = font();
  stateFont.setBold(true);
  stateFont.setPixelSize(kReference);
  const int wordWidth = std::max(1, QFontMetrics(stateFont).horizontalAdvance(state_text_->text()));
  const int room = std::max(1, width() - 24);
  const int big = std::max(12, std::min(height() / 4, kReference * room / wordWidth));
  stateFont.setPixelSize(big);
  state_text_->setFont(stateFont);
  const int small = std::max(9, std::min(height() / 14, room / 22));
  QFont lineFont = font();
  lineFont.setPixelSize(small);
  for (QLabel* label : {step_, counts_}) label->setFont(lineFont);
  QFont strongFont = lineFont;
  strongFont.setBold(true);
  for (QLabel* label : {port_, chip_, serial_}) label->setFont(strongFont);
  QFont reasonFont = strongFont;
  reasonFont.setPixelSize(small * 4 / 3);
  message_->setFont(reasonFont);
  progress_->setFixedHeight(std::max(8, small));
}

}  // namespace quorvel::station
