/*
 * Keeps a bounded list of chip results for a table view, with the newest at the front. SetRecords
 * replaces the whole list under a model reset, while AddResult puts one row on top and trims the
 * end, announcing each step to the views. The display texts and the CSV are both made from these
 * same rows.
 */
#include "records_model.h"

#include <QBrush>
#include <QColor>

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
  return {};
}

}  // namespace

void RecordsModel::SetRecords(const std::vector<production::ChipRecord>& records) {
  beginResetModel();
  rows_.clear();
  // Walks from the back because the records come oldest first; whatever is older than the newest
  // kMostRows is left out.
  for (auto it = records.rbegin(); it != records.rend() && rows_.size() < kMostRows; ++it)
    rows_.push_back(it->result);
  endResetModel();
}

void RecordsModel::AddResult(const production::ChipResult& result) {
  // Views must hear of the row before the deque changes, and the insertion must end before the
  // removal below begins.
  beginInsertRows({}, 0, 0);
  rows_.push_front(result);
  endInsertRows();
  if (rows_.size() > kMostRows) {
    // With 1001 rows this removes row 1000 alone, the oldest.
    beginRemoveRows({}, kMostRows, static_cast<int>(rows_.size()) - 1);
    rows_.resize(kMostRows);
    endRemoveRows();
  }
}

int RecordsModel::rowCount(const QModelIndex& parent) const {
  // Cells of a table have no children, so a valid parent has no rows.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RecordsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant RecordsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const production::ChipResult& row = Row(index.row());
  if (role == Qt::ForegroundRole && index.column() == kResult) {
    if (row.state == production::ChipResultState::Passed) return QBrush(QColor("#2e7d32"));
    if (row.state == production::ChipResultState::Failed) return QBrush(QColor("#c62828"));
    return {};
  }
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case kTime: return QString::fromStdString(row.time);
    case kPort: return QString::fromStdString(row.port);
    case kChip: return QString::fromStdString(row.chip);
    // Passed on as a number and not as text; a chip without a serial leaves the cell empty.
    case kSerial: return row.serial ? QVariant(static_cast<qlonglong>(*row.serial)) : QVariant();
    case kResult: return ResultText(row.state);
    case kMessage: return QString::fromStdString(row.message);
  }
  return {};
}

QVariant RecordsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const kHeaders[kColumns] = {"Time", "Port", "Chip", "Serial", "Result", "Message"};
  return section >= 0 && section < kColumns ? QString(kHeaders[section]) : QVariant();
}

std::string RecordsModel::ToCsv() const {
  std::string csv = "time,port,chip,serial,result,message\r\n";
  for (const production::ChipResult& row : rows_) {
    // The state is written by StateName, not with the table's wording, and a missing serial leaves
    // its field empty between the commas.
    csv += production::CsvField(row.time) + ',' + production::CsvField(row.port) + ',' + production::CsvField(row.chip) + ',' +
           (row.serial ? std::to_string(*row.serial) : std::string()) + ',' +
           std::string(production::StateName(row.state)) + ',' + production::CsvField(row.message) + "\r\n";
  }
  return csv;
}

}  // namespace quorvel::station
