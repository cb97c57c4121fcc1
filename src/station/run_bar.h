#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace quorvel::station {

class LineModel;

// The run controls over the tabs: Start, Auto and Stop, what the run is doing, and the
// session's and the file's yields, as the line model says them.
class RunBar : public QWidget {
  Q_OBJECT

 public:
  RunBar(const LineModel& model, QWidget* parent = nullptr);

  QString RunStateText() const;
  QString SessionYieldText() const;
  QString FileYieldText() const;

 signals:
  void startClicked();
  void autoClicked();
  void stopClicked();

 private:
  void ShowRunState();
  void ShowYields();

  const LineModel& model_;
  QPushButton* start_;
  QPushButton* auto_;
  QPushButton* stop_;
  QLabel* runState_;
  QLabel* sessionYield_;
  QLabel* fileYield_;
};

}  // namespace quorvel::station
