#pragma once

#include <string>
#include <vector>

#include <QString>
#include <QWidget>

#include "records_store.h"
#include "report_charts.h"

class QChartView;
class QPlainTextEdit;

namespace quorvel::station {

// The Report tab: the report's four pictures (yield per hour, yield per unit, failures by
// message as a Pareto chart, time per chip as a histogram), each with a button that saves it
// as PNG or SVG, and the report's text figures below them.
class ReportView : public QWidget {
  Q_OBJECT

 public:
  explicit ReportView(QWidget* parent = nullptr);

  // The report over these records, oldest first.
  void Show(const std::vector<production::ChipRecord>& records);
  // Shows why there is no report.
  void ShowProblem(const QString& problem);

  QString Text() const;
  const std::vector<production::ReportChart>& Charts() const { return charts_; }
  // Saves picture `index` as PNG (as the window shows it) or SVG (as quorvel-cli report
  // --plot draws it), by the path's extension; the error when it could not.
  std::string SavePicture(int index, const QString& path);

 signals:
  void saveRequested(int index);

 private:
  std::vector<production::ReportChart> charts_;
  std::vector<QChartView*> views_;
  QPlainTextEdit* text_;
};

}  // namespace quorvel::station
