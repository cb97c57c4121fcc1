/*
 * Shows the run controls and mirrors the line model's state beside them. A click only leaves as a
 * signal and changes nothing here; the buttons and labels follow when the model reports a change
 * and ShowRunState or ShowYields reads it again. The bar keeps a reference to the model, which
 * therefore has to outlive it.
 */
#include "run_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "line_model.h"

namespace quorvel::station {

namespace {

QPushButton* RunButton(const QString& text, const QKeySequence& key, const QString& tip, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  QFont font = button->font();
  font.setPixelSize(20);
  font.setBold(true);
  button->setFont(font);
  button->setMinimumSize(130, 44);
  // Set after the text, because setting a button's text resets its shortcut. The tooltip names the
  // same key, so the two cannot drift apart.
  button->setShortcut(key);
  button->setToolTip(tip + " (" + key.toString(QKeySequence::NativeText) + ")");
  return button;
}

}  // namespace

RunBar::RunBar(const LineModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      start_(RunButton("Start", Qt::Key_F5, "Program the chip in every unit that holds one, once", this)),
      auto_(RunButton("Auto", Qt::Key_F6, "Keep every unit armed: program each chip as it is inserted", this)),
      stop_(RunButton("Stop", Qt::Key_Escape,
                      "Stop every unit at its next exchange: a chip being programmed stops there, "
                      "recorded as stopped, and the unit resets",
                      this)),
      runState_(new QLabel(this)),
      sessionYield_(new QLabel(this)),
      fileYield_(new QLabel(this)) {
  // Without this the label would guess the format and could render a message that looks like
  // markup as rich text.
  runState_->setTextFormat(Qt::PlainText);
  runState_->setWordWrap(true);
  auto* controls = new QHBoxLayout(this);
  controls->setContentsMargins(0, 0, 0, 0);
  controls->addWidget(start_);
  controls->addWidget(auto_);
  controls->addWidget(stop_);
  controls->addSpacing(16);
  controls->addWidget(runState_, 1);
  auto* yields = new QVBoxLayout;
  yields->addWidget(sessionYield_);
  yields->addWidget(fileYield_);
  controls->addLayout(yields);
  connect(start_, &QPushButton::clicked, this, &RunBar::startClicked);
  connect(auto_, &QPushButton::clicked, this, &RunBar::autoClicked);
  connect(stop_, &QPushButton::clicked, this, &RunBar::stopClicked);
  connect(&model, &LineModel::runStateChanged, this, &RunBar::ShowRunState);
  connect(&model, &LineModel::talliesChanged, this, &RunBar::ShowYields);
  // The signals tell only of changes, so the first state has to be read here.
  ShowRunState();
  ShowYields();
}

void RunBar::ShowRunState() {
  // No Start is offered that would stop again at once for want of serial numbers.
  const bool mayStart = !model_.Running() && model_.SerialsUsedUp().isEmpty();
  start_->setEnabled(mayStart);
  auto_->setEnabled(mayStart);
  // While a run is stopping all three buttons are disabled: Start and Auto because it still runs,
  // Stop because it has been asked already.
  stop_->setEnabled(model_.Running() && !model_.Stopping());
  // The empty style sheet takes the red off again once the problem is over.
  runState_->setStyleSheet(model_.RunStateIsProblem() ? "color: #c62828; font-weight: bold;" : "");
  runState_->setText(model_.RunStateText());
}

void RunBar::ShowYields() {
  sessionYield_->setText(model_.SessionYieldText());
  fileYield_->setText(model_.FileYieldText());
}

// These read the labels back, so they give what the window shows rather than asking the model
// anew.
QString RunBar::RunStateText() const { return runState_->text(); }
QString RunBar::SessionYieldText() const { return sessionYield_->text(); }
QString RunBar::FileYieldText() const { return fileYield_->text(); }

}  // namespace quorvel::station
