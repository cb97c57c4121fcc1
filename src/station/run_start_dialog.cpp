/*
 * Asks for the lot, the operator and, where the job wants it, the job checksum before a run.
 * AskFor() takes the questions from the line, shows the dialog modally and gives the answers back
 * only when it was accepted. Problem() is the one test of the fields: Refresh() runs it at every
 * edit to show the reason and switch Start, and Next() runs it before Enter in the last field
 * accepts.
 */
#include "run_start_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialog_title.h"
#include "job_rules.h"
#include "line_model.h"

namespace quorvel::station {

RunStartDialog::RunStartDialog(const Asked& asked, QWidget* parent) : QDialog(parent), asked_(asked) {
  setWindowTitle("Start the run");
  auto* form = new QFormLayout;
  lot_ = new QLineEdit(asked.lot, this);
  lot_->setObjectName("lot");
  lot_->setPlaceholderText(asked.lotRequired ? "required" : "optional");
  operator_ = new QLineEdit(asked.operatorName, this);
  operator_->setObjectName("operator");
  operator_->setPlaceholderText(asked.operatorRequired ? "required" : "optional");
  form->addRow("Lot or work order:", lot_);
  form->addRow("Operator:", operator_);
  // With no checksum to ask for, checksum_ stays null, and the methods below test that pointer to
  // know whether the field exists.
  if (!asked.checksum.isEmpty()) {
    checksum_ = new QLineEdit(this);
    checksum_->setObjectName("checksum");
    checksum_->setPlaceholderText("from the work order");
    form->addRow("Job checksum:", checksum_);
  }
  problem_ = new QLabel(this);
  problem_->setTextFormat(Qt::PlainText);
  problem_->setStyleSheet("color: #c62828;");
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
  start_ = buttons->addButton("Start", QDialogButtonBox::AcceptRole);
  // Enter belongs to the fields (a scanner's end of code), never to a button.
  for (QAbstractButton* button : buttons->buttons())
    if (auto* push = qobject_cast<QPushButton*>(button)) push->setAutoDefault(false);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(problem_);
  layout->addWidget(buttons);

  // A scanner ends each code with Enter: on to the next field, and from the last one, start.
  for (QLineEdit* field : {lot_, operator_, checksum_}) {
    if (!field) continue;
    connect(field, &QLineEdit::returnPressed, this, [this, field] { Next(field); });
    connect(field, &QLineEdit::textChanged, this, &RunStartDialog::Refresh);
  }
  lot_->setFocus();
  lot_->selectAll();
  // Run once by hand: the texts given to the fields' constructors came before the connections, so
  // an empty required lot would otherwise show no reason and leave Start enabled.
  Refresh();
  WidenForTitle(*this);
}

// A field passes on the Enter it took: the dialog would press its default button with it (the
// button box makes Start one when shown) and start the run before the next field is filled.
void RunStartDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void RunStartDialog::Next(QLineEdit* field) {
  // Without a checksum field operator_ leads to a null checksum_, so Enter there already counts as
  // the last field.
  QLineEdit* next = field == lot_ ? operator_ : field == operator_ ? checksum_ : nullptr;
  if (next) {
    next->setFocus();
    next->selectAll();
  } else if (Problem().isEmpty()) {
    accept();
  }
}

QString RunStartDialog::Lot() const { return lot_->text().trimmed(); }
QString RunStartDialog::OperatorName() const { return operator_->text().trimmed(); }

QString RunStartDialog::Problem() const {
  if (asked_.lotRequired && jobs::IsBlank(Lot().toStdString())) return "This job needs the lot.";
  if (asked_.operatorRequired && jobs::IsBlank(OperatorName().toStdString())) return "This job needs the operator.";
  // Outer spaces and case do not count: " 1A2B " typed matches "1a2b" asked.
  if (checksum_ && checksum_->text().trimmed().compare(asked_.checksum, Qt::CaseInsensitive) != 0)
    return checksum_->text().trimmed().isEmpty() ? "Type the job checksum from the work order."
                                                 : "That is not this job's checksum.";
  return {};
}

void RunStartDialog::Refresh() {
  const QString problem = Problem();
  problem_->setText(problem);
  // The button box is wired straight to accept(), which tests nothing itself, so the disabled
  // button is what keeps a click from starting a run with a problem left.
  start_->setEnabled(problem.isEmpty());
}

bool RunStartDialog::AskFor(LineModel& line, QWidget* parent) {
  Asked asked;
  asked.lot = line.Lot();
  asked.operatorName = line.OperatorName();
  if (const std::optional<jobs::Job>& job = line.Job()) {
    asked.lotRequired = job->requireLot;
    asked.operatorRequired = job->requireOperator;
    // Left empty once the line has the checksum confirmed, so later runs do not ask for it again.
    if (job->confirmChecksum && !line.ChecksumConfirmed()) asked.checksum = QString::fromStdString(job->checksum);
  }
  RunStartDialog ask(asked, parent);
  if (ask.exec() != QDialog::Accepted) return false;
  line.SetLotAndOperator(ask.Lot(), ask.OperatorName());
  // Both ways to accept need an empty Problem(), so here the typed checksum has matched.
  if (!asked.checksum.isEmpty()) line.ConfirmChecksum();
  return true;
}

}  // namespace quorvel::station
