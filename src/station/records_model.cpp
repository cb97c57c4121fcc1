/*
 * Holds the newest chip results in a deque, newest at the front, and serves them to Qt views as a
 * flat table. SetRecords replaces all rows; after that StartRun sets the facts of a run and
 * AddResult joins them to each result, so StartRun has to come before the first result of its run.
 * Both ways in keep at most kMostRows rows. ToCsv writes those same rows, not the whole database.
 */
#include "records_model.h"

#include <QBrush>
#include <QColor>

#include "local_time.h"
#include "record_fields.h"

namespace quorvel::station {

namespace {

QString ResultText(production::ChipResultState state) {
  switch (state) {
    case production::ChipResultState::Passed: return "PASS";
    case production::ChipResultState::Failed: return "FAIL";
    case production::ChipResultState::Stopped: return "stopped";
    case production::ChipResultState::Taken: return "taken";
  }
  // The switch has no default, so a compiler that warns of unhandled enumerators points here when
  // a state is added.
  return {};
}

}  // namespace

void RecordsModel::SetRecords(const std::vector<production::ChipRecord>& records) {
  beginResetModel();
  rows_.clear();
  // Walks from the back because the records come oldest first: of 1500 records the last 1000 are
  // kept, and the very last becomes row 0.
  for (auto it = records.rbegin(); it != records.rend() && rows_.size() < kMostRows; ++it)
    rows_.push_back(*it);
  endResetModel();
}

// Affects later rows only; each row holds its own copy of the facts, so those already shown keep
// theirs.
void RecordsModel::StartRun(std::string jobName, std::string lot, std::string operatorName) {
  run_.jobName = std::move(jobName);
  run_.lot = std::move(lot);
  run_.operatorName = std::move(operatorName);
}

void RecordsModel::AddResult(const production::ChipResult& result) {
  // Views must hear of the new row before the deque changes and again after it, or their selection
  // and scrolling lose track of the rows.
  beginInsertRows({}, 0, 0);
  production::ChipRecord record = run_;
  record.result = result;
  rows_.push_front(std::move(record));
  endInsertRows();
  // Trimmed as a second announced step, so the row count agrees with what views were told at each
  // end call: 1000 rows become 1001, then row 1000 goes.
  if (rows_.size() > kMostRows) {
    beginRemoveRows({}, kMostRows, static_cast<int>(rows_.size()) - 1);
    rows_.resize(kMostRows);
    endRemoveRows();
  }
}

int RecordsModel::rowCount(const QModelIndex& parent) const {
  // A flat table has no children, so any valid parent has no rows; the same holds for columns.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RecordsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant RecordsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const production::ChipRecord& record = rows_.at(static_cast<std::size_t>(index.row()));
  const production::ChipResult& row = record.result;
  // Only PASS and FAIL are coloured; the other states return nothing and the view uses its usual
  // text colour.
  if (role == Qt::ForegroundRole && index.column() == kResult) {
    if (row.state == production::ChipResultState::Passed) return QBrush(QColor("#2e7d32"));
    if (row.state == production::ChipResultState::Failed) return QBrush(QColor("#c62828"));
    return {};
  }
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case kTime: return LocalTimeText(row.time);
    case kPort: return QString::fromStdString(row.port);
    case kChip: return QString::fromStdString(row.chip);
    // A result without a serial leaves the cell empty rather than showing 0.
    case kSerial: return row.serial ? QVariant(static_cast<qlonglong>(*row.serial)) : QVariant();
    case kResult: return ResultText(row.state);
    case kJob: return QString::fromStdString(record.jobName);
    case kLot: return QString::fromStdString(record.lot);
    case kOperator: return QString::fromStdString(record.operatorName);
    case kMessage: return QString::fromStdString(row.message);
  }
  return {};
}

QVariant RecordsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  // Indexed by Column, so the titles must keep the order of that enum. A new column needs a title
  // here and a case in data; ToCsv lists its fields separately.
  static const char* const kHeaders[kColumns] = {"Time", "Port", "Chip", "Serial", "Result", "Job", "Lot", "Operator", "Message"};
  return section >= 0 && section < kColumns ? QString(kHeaders[section]) : QVariant();
}

std::string RecordsModel::ToCsv() const {
  std::string csv = "time (UTC),port,chip,serial,result,job,lot,operator,message\r\n";
  for (const production::ChipRecord& record : rows_) {
    const production::ChipResult& row = record.result;
    csv += production::CsvField(row.time) + ',' + production::CsvField(row.port) + ',' + production::CsvField(row.chip) + ',' +
           (row.serial ? std::to_string(*row.serial) : std::string()) + ',' +
           std::string(production::StateName(row.state)) + ',' + production::CsvField(record.jobName) + ',' +
           production::CsvField(record.lot) + ',' + production::CsvField(record.operatorName) + ',' +
           production::CsvField(row.message) + "\r\n";
  }
  return csv;
}

}  // namespace quorvel::station
