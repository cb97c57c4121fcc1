/*
 * Puts the report view in a scroll area and answers its save buttons by asking for a path and
 * letting the view write the picture.
 */
#include "report_page.h"

#include <QFileDialog>

#include "report_view.h"

namespace quorvel::station {

ReportPage::ReportPage(QWidget* parent) : QScrollArea(parent), report_(new ReportView(this)) {
  setWidget(report_);
  setWidgetResizable(true);
  connect(report_, &ReportView::saveRequested, this, &ReportPage::SavePicture);
}

void ReportPage::SavePicture(int chart) {
  const QString name = QString::fromStdString(report_->Charts().at(static_cast<std::size_t>(chart)).name);
  const QString file = QFileDialog::getSaveFileName(this, "Save picture", name + ".png",
                                                    "PNG picture (*.png);;SVG picture (*.svg)");
  // The ending of this path, not the filter picked in the dialog, decides between SVG and PNG.
  if (file.isEmpty()) return;
  if (const std::string error = report_->SavePicture(chart, file); !error.empty())
    emit problem(QString::fromStdString(error));
}

}  // namespace quorvel::station
