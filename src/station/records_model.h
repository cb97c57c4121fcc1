#pragma once

#include <deque>
#include <string>
#include <vector>

#include <QAbstractTableModel>

#include "records_store.h"

namespace quorvel::station {

// The latest chip results, newest first: those of the database when the window opened, then
// each result as the run commits it. Time, port, chip, serial, result, message.
class RecordsModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kMostRows = 1000;
  enum Column { kTime, kPort, kChip, kSerial, kResult, kMessage, kColumns };

  using QAbstractTableModel::QAbstractTableModel;

  // The database's records, oldest first, as ChipRecords gives them.
  void SetRecords(const std::vector<production::ChipRecord>& records);
  void AddResult(const production::ChipResult& result);
  const production::ChipResult& Row(int row) const { return rows_.at(static_cast<std::size_t>(row)); }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // The rows as CSV, newest first, with a header line; every field quoted where it needs to be.
  std::string ToCsv() const;

 private:
  std::deque<production::ChipResult> rows_;
};

}  // namespace quorvel::station
