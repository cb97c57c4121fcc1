#pragma once

#include <QWidget>

class QTableView;

namespace quorvel::station {

class RecordsModel;

// The Records tab: the records table with Refresh and Export CSV.
class RecordsPage : public QWidget {
  Q_OBJECT

 public:
  RecordsPage(RecordsModel& records, QWidget* parent = nullptr);
  ~RecordsPage() override;

  // The table's columns fit its rows now when it shows, or once it is next shown (a hidden
  // table cannot measure its rows).
  void FitColumns();

 signals:
  void refreshClicked();
  void exportClicked();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QTableView* table_;
  bool toSize_ = true;
};

}  // namespace quorvel::station
