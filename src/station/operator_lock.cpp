/*
 * Decides what an open job locks, from the job, the operator mode flag and the kiosk flag. Lock
 * sets the job and the mode, and Leave ends the mode but keeps the job, so the bar stays and
 * changes to its supervisor wording. The bar's button only asks for a password and emits
 * leaveAsked; the mode changes in Leave alone.
 */
#include "operator_lock.h"

#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>

#include "dialog_title.h"
#include "job_file.h"
#include "supervisor_password.h"

namespace quorvel::station {

OperatorLock::OperatorLock(QWidget* parent)
    : QFrame(parent), text_(new QLabel(this)), unlock_(new QPushButton("Leave operator mode...", this)) {
  text_->setTextFormat(Qt::PlainText);
  text_->setWordWrap(true);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(text_, 1);
  layout->addWidget(unlock_);
  hide();
  connect(unlock_, &QPushButton::clicked, this, [this] {
    QString password;
    if (AskPassword(this, "Leave operator mode", password)) emit leaveAsked(password);
  });
}

void OperatorLock::Lock(const jobs::Job& job, const std::string& path) {
  job_ = job;
  jobPath_ = path;
  operatorMode_ = true;
  ShowState();
}

bool OperatorLock::Leave(const QString& password) {
  if (!operatorMode_) return true;
  if (!IsSupervisor(password)) return false;
  operatorMode_ = false;
  ShowState();
  return true;
}

// With no job, or a job without a password, any text passes, even an empty one. The order matters:
// the last test dereferences what the first two have found present.
bool OperatorLock::IsSupervisor(const QString& password) const {
  return !job_ || !job_->supervisorPassword ||
         jobs::VerifyPassword(password.toStdString(), *job_->supervisorPassword);
}

void OperatorLock::ShowAsKept(QWidget& window, bool kiosk, bool placed) {
  // Kept for ToggleFullScreen and AllowsClosing, which treat the station as no kiosk until this
  // has run.
  kiosk_ = kiosk;
  if (kiosk)
    window.showFullScreen();
  else if (!placed)
    window.showMaximized();  // the first time: a line's screen is the station's
  else
    window.show();
}

void OperatorLock::ToggleFullScreen(QWidget& window) const {
  if (kiosk_) return;
  if (window.isFullScreen())
    window.showNormal();
  else
    window.showFullScreen();
}

bool OperatorLock::AllowsClosing(QWidget* parent, bool& wrongPassword) const {
  wrongPassword = false;
  if (!kiosk_ || !operatorMode_ || !job_ || !job_->supervisorPassword) return true;
  QString password;
  // A cancelled dialog also refuses the closing, but leaves wrongPassword false, so the caller can
  // tell it from a wrong password.
  if (!AskPassword(parent, "Close the station", password)) return false;
  wrongPassword = !IsSupervisor(password);
  return !wrongPassword;
}

bool OperatorLock::AskPassword(QWidget* parent, const QString& title, QString& password) {
  QInputDialog ask(parent);
  ask.setWindowTitle(title);
  ask.setLabelText("Supervisor password:");
  ask.setTextEchoMode(QLineEdit::Password);
  WidenForTitle(ask);
  // On cancel `password` keeps what the caller had in it.
  if (ask.exec() != QDialog::Accepted) return false;
  password = ask.textValue();
  return true;
}

void OperatorLock::ShowState() {
  setVisible(job_.has_value());
  unlock_->setVisible(operatorMode_);
  if (job_)
    text_->setText(QString::fromStdString(
        (operatorMode_ ? "Operator mode: the job " : "Supervisor mode: the job ") + jobs::JobName(jobPath_) +
        " (job checksum " + job_->checksum + ") sets this station up" +
        (operatorMode_ ? "; only a supervisor may change it." : "; changes are not kept.")));
}

}  // namespace quorvel::station
