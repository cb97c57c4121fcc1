#pragma once

#include <string>

#include <QWidget>

class QTableView;

namespace quorvel::station {

class RecordsModel;

// The Records tab: the records table with Refresh and Export CSV (its dialog too).
class RecordsPage : public QWidget {
  Q_OBJECT

 public:
  RecordsPage(RecordsModel& records, QWidget* parent = nullptr);
  ~RecordsPage() override;

  // The table's columns fit its rows now when it shows, or once it is next shown (a hidden
  // table cannot measure its rows).
  void FitColumns();
  // Writes the records table as CSV; the error when it could not.
  std::string ExportCsv(const std::string& path);

 signals:
  void refreshClicked();
  // The records could not be exported: why.
  void problem(const QString& problem);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ExportAsked();

  RecordsModel& records_;
  QTableView* table_;
  bool toSize_ = true;
};

}  // namespace quorvel::station
