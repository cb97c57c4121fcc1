/*
 * Shows the records model in a table and exports it as CSV. Refresh is only passed on as a signal,
 * while the export is done here: ExportAsked gets the path from the user, ExportCsv writes the
 * file, and a failure leaves as problem. Column fitting waits in toSize_ while the page is hidden;
 * it starts true, so the first showing fits the columns.
 */
#include "records_page.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "files/atomic_file.h"
#include "records_model.h"

namespace quorvel::station {

RecordsPage::RecordsPage(RecordsModel& records, QWidget* parent) : QWidget(parent), records_(records), table_(new QTableView(this)) {
  table_->setModel(&records);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->verticalHeader()->hide();
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  auto* exportCsv = new QPushButton("Export CSV...", this);
  auto* refresh = new QPushButton("Refresh", this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(refresh);
  buttons->addWidget(exportCsv);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(table_);
  layout->addLayout(buttons);
  connect(refresh, &QPushButton::clicked, this, &RecordsPage::refreshClicked);
  connect(exportCsv, &QPushButton::clicked, this, &RecordsPage::ExportAsked);
}

// The table is a child widget, deleted after this body by the QWidget base. Detaching it here ends
// its ties to a model the page does not own.
RecordsPage::~RecordsPage() { table_->setModel(nullptr); }

void RecordsPage::FitColumns() {
  if (isVisible()) {
    table_->resizeColumnsToContents();
    toSize_ = false;
  } else {
    toSize_ = true;
  }
}

std::string RecordsPage::ExportCsv(const std::string& path) {
  if (const std::error_code error = WriteFileAtomically(path, records_.ToCsv())) return path + ": " + error.message();
  return {};
}

void RecordsPage::ExportAsked() {
  const QString file = QFileDialog::getSaveFileName(this, "Export records", "records.csv", "CSV (*.csv)");
  // An empty name means the dialog was cancelled.
  if (file.isEmpty()) return;
  if (const std::string error = ExportCsv(file.toStdString()); !error.empty()) emit problem(QString::fromStdString(error));
}

void RecordsPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!toSize_) return;
  table_->resizeColumnsToContents();
  toSize_ = false;
}

}  // namespace quorvel::station
