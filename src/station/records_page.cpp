#include "records_page.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "records_model.h"

namespace quorvel::station {

RecordsPage::RecordsPage(RecordsModel& records, QWidget* parent) : QWidget(parent), table_(new QTableView(this)) {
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
  connect(exportCsv, &QPushButton::clicked, this, &RecordsPage::exportClicked);
}

RecordsPage::~RecordsPage() { table_->setModel(nullptr); }

void RecordsPage::FitColumns() {
  if (isVisible()) {
    table_->resizeColumnsToContents();
    toSize_ = false;
  } else {
    toSize_ = true;
  }
}

void RecordsPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!toSize_) return;
  table_->resizeColumnsToContents();
  toSize_ = false;
}

}  // namespace quorvel::station
