#pragma once

#include <QScrollArea>

namespace quorvel::station {

class ReportView;

// The Report tab: the report, scrolled, with the dialog that saves one of its pictures.
class ReportPage : public QScrollArea {
  Q_OBJECT

 public:
  explicit ReportPage(QWidget* parent = nullptr);

  ReportView& Report() { return *report_; }

 signals:
  // A picture could not be saved: why.
  void problem(const QString& problem);

 private:
  void SavePicture(int chart);

  ReportView* report_;
};

}  // namespace quorvel::station
