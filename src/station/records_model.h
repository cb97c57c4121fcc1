#pragma once

#include <deque>
#include <string>
#include <vector>

#include <QAbstractTableModel>

#include "records_store.h"

namespace quorvel::station {

// The latest chip results, newest first: those of the database when the window opened, then
// each result as the run commits it, with the job, lot and operator of its run. Time (the
// station's own, with its zone), port, chip, serial, result, job, lot, operator, message.
class RecordsModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kMostRows = 1000;
  enum Column { kTime, kPort, kChip, kSerial, kResult, kJob, kLot, kOperator, kMessage, kColumns };

  using QAbstractTableModel::QAbstractTableModel;

  // The database's records, oldest first, as ChipRecords gives them.
  void SetRecords(const std::vector<production::ChipRecord>& records);
  // The job, lot and operator of the run whose results come next.
  void StartRun(std::string jobName, std::string lot, std::string operatorName);
  // Those facts, as each new row carries them.
  const production::ChipRecord& RunFacts() const { return run_; }
  void AddResult(const production::ChipResult& result);
  const production::ChipResult& Row(int row) const { return rows_.at(static_cast<std::size_t>(row)).result; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // The rows as CSV, newest first, with a header line; every field quoted where it needs to be.
  // Its times stay in UTC as the records keep them, and its header says so.
  std::string ToCsv() const;

 private:
  std::deque<production::ChipRecord> rows_;
  production::ChipRecord run_;  // the facts of the run whose results come next
};

}  // namespace quorvel::station
