/*
 * Turns chip records into up to four charts and a text report. Show builds the chart data, keeps
 * it in charts_, and gives each view a new chart made by ChartOf; views_ and charts_ share their
 * indices. A save button only emits its index: the receiver finds a path and calls SavePicture,
 * which draws SVG from the kept data or grabs the view as PNG.
 */
#include "report_view.h"

#include <algorithm>
#include <cmath>

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QDateTime>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScatterSeries>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>

#include "chart_svg.h"
#include "files/atomic_file.h"
#include "local_time.h"
#include "production_report.h"
#include "report_text.h"

namespace quorvel::station {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// A chart with a cumulative line is red whatever its label; of the rest, yield is green and others
// are blue. The label is compared literally, so rewording it where the charts are built changes
// the colour here.
QColor BarColour(const production::ReportChart& chart) {
  if (!chart.cumulative.empty()) return QColor("#c62828");
  return QColor(chart.yLabel == "Yield %" ? "#2e7d32" : "#1565c0");
}

// The same picture ChartSvg draws, with Qt Charts.
QChart* ChartOf(const production::ReportChart& data) {
  auto* chart = new QChart;
  chart->setTitle(Q(data.title));
  chart->legend()->hide();
  chart->setAnimationOptions(QChart::NoAnimation);
  auto* bars = new QBarSet(Q(data.yLabel));
  bars->setColor(BarColour(data));
  for (double value : data.values) *bars << value;
  auto* series = new QBarSeries;
  series->append(bars);
  series->setBarWidth(0.7);
  chart->addSeries(series);
  auto* categories = new QBarCategoryAxis;
  for (const std::string& category : data.categories) categories->append(Q(category));
  categories->setTitleText(data.note.empty() ? Q(data.xLabel) : Q(data.xLabel + ": " + data.note));
  // Many bars: their labels stand upright, a line apart, in a smaller type; each bar's whole
  // label and value in its tooltip.
  if (data.categories.size() > 24) {
    categories->setLabelsAngle(-90);
    QFont small = categories->labelsFont();
    small.setPixelSize(9);
    categories->setLabelsFont(small);
  } else if (data.categories.size() > 6) {
    // Seven to 24 categories get slanted labels; six or fewer stay level.
    categories->setLabelsAngle(-40);
  }
  // The lambda copies data, because it lives as long as the chart while the vector behind the
  // reference is replaced by the next Show.
  QObject::connect(series, &QBarSeries::hovered, chart, [data](bool over, int index, QBarSet*) {
    // The hover signal also comes when the pointer leaves a bar, with over false; that hides the
    // tooltip.
    if (!over || index < 0 || index >= static_cast<int>(data.categories.size())) return QToolTip::hideText();
    QToolTip::showText(QCursor::pos(), QString("%1: %2").arg(Q(data.categories[static_cast<std::size_t>(index)]))
                                           .arg(data.values[static_cast<std::size_t>(index)]));
  });
  chart->addAxis(categories, Qt::AlignBottom);
  series->attachAxis(categories);
  auto* values = new QValueAxis;
  values->setTitleText(Q(data.yLabel));
  // The Pareto's tallest bar and its line's 100 % stand below the top, their marks whole.
  const bool pareto = !data.cumulative.empty();
  // Both value axes are stretched by the same factor, so 100 % on the right stays level with the
  // rounded top on the left: with a top of 25 they run to 110 and 27.5.
  const double headroom = pareto ? 1.1 : 1.0;
  if (data.yLabel == "Chips") {
    // Whole chips: a tick each up to ten, else steps of a fifth of a round top.
    const int most = std::max(1, static_cast<int>(std::ceil(data.yMax)));
    // Rounds up to a multiple of five, so a fifth of it is a whole number: 23 gives 27 / 5 * 5 =
    // 25 with a tick every 5, and 11 gives 15 with a tick every 3.
    const int top = most <= 10 ? most : (most + 4) / 5 * 5;
    values->setRange(0, top * headroom);
    // Dynamic ticks count up from the anchor by the interval, so headroom adds no odd labels: an
    // axis to 27.5 with interval 5 has its last tick at 25.
    values->setTickType(QValueAxis::TicksDynamic);
    values->setTickAnchor(0);
    values->setTickInterval(most <= 10 ? 1 : top / 5);
    values->setLabelFormat("%d");
  } else {
    // With nothing above zero the axis runs to 1, so that it keeps a height.
    values->setRange(0, data.yMax > 0 ? data.yMax : 1);
  }
  chart->addAxis(values, Qt::AlignLeft);
  series->attachAxis(values);
  if (pareto) {
    auto* line = new QLineSeries;
    line->setColor(QColor("#ef6c00"));
    line->setPointsVisible(true);
    // On a category axis bar i is centred at x = i, which puts each point over the middle of its
    // bar.
    for (std::size_t i = 0; i < data.cumulative.size(); ++i) line->append(static_cast<double>(i), data.cumulative[i]);
    chart->addSeries(line);
    auto* share = new QValueAxis;
    share->setRange(0, 100 * headroom);
    share->setTickType(QValueAxis::TicksDynamic);
    share->setTickAnchor(0);
    share->setTickInterval(25);
    share->setTitleText(Q(data.shareLabel));
    share->setTitleBrush(QColor("#ef6c00"));
    share->setLabelFormat("%d %%");
    share->setLabelsColor(QColor("#ef6c00"));
    chart->addAxis(share, Qt::AlignRight);
    // The line shares the categories with the bars but has its own percent scale. Series and axis
    // must both be in the chart before they are attached.
    line->attachAxis(categories);
    line->attachAxis(share);
  }
  return chart;
}

}  // namespace

ReportView::ReportView(QWidget* parent) : QWidget(parent) {
  auto* pictures = new QGridLayout;
  for (int index = 0; index < 4; ++index) {
    auto* view = new QChartView(this);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(360, 260);
    auto* save = new QPushButton("Save picture...", this);
    save->setObjectName(QString("save%1").arg(index));
    connect(save, &QPushButton::clicked, this, [this, index] { emit saveRequested(index); });
    auto* cell = new QVBoxLayout;
    cell->addWidget(view, 1);
    cell->addWidget(save, 0, Qt::AlignRight);
    // Fills a two by two grid row by row: index 2 goes to row 1, column 0.
    pictures->addLayout(cell, index / 2, index % 2);
    views_.push_back(view);
  }
  text_ = new QPlainTextEdit(this);
  text_->setReadOnly(true);
  text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(pictures, 3);
  layout->addWidget(text_, 1);
  // Goes through the usual path with no records, so the view starts out with a report rather than
  // blank.
  Show({});
}

void ReportView::Show(const std::vector<production::ChipRecord>& records) {
  // The hours in the station's own time, named by the zone of the latest.
  production::ReportClock clock;
  // Takes the last record as the latest, so the callers' order matters; with no records the
  // present UTC time picks the zone.
  clock.zone = LocalZoneAt(records.empty() ? QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString()
                                           : records.back().result.time)
                   .toStdString();
  clock.local = LocalTimeOf;
  charts_ = production::BuildReportCharts(records, clock);
  for (std::size_t i = 0; i < views_.size() && i < charts_.size(); ++i) {
    QChart* old = views_[i]->chart();
    views_[i]->setChart(ChartOf(charts_[i]));
    // setChart takes ownership of the new chart and hands the old one back, so it has to be
    // deleted here, once the view no longer uses it.
    delete old;
  }
  const production::ProductionReport report = production::BuildReport(records);
  // Pending ones are added to Chips() so that records with nothing but pending ones still get a
  // full report.
  text_->setPlainText(report.total.Chips() + report.total.pending == 0 ? QString("no chips yet")
                                                                        : Q(production::ReportText(report)));
}

// Replaces the text only; the charts stay as the last Show left them.
void ReportView::ShowProblem(const QString& problem) { text_->setPlainText(problem); }

QString ReportView::Text() const { return text_->toPlainText(); }

// Returns an empty string on success, otherwise a message to show. An ending of .svg in any case
// gives SVG; any other path gets PNG data.
std::string ReportView::SavePicture(int index, const QString& path) {
  if (index < 0 || index >= static_cast<int>(charts_.size())) return "no such picture";
  std::string contents;
  if (path.endsWith(".svg", Qt::CaseInsensitive)) {
    contents = production::ChartSvg(charts_[static_cast<std::size_t>(index)]);
  } else {
    QByteArray png;
    // Encoded in memory first, so a picture that cannot be made leaves the file at the path
    // untouched.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!views_[static_cast<std::size_t>(index)]->grab().save(&buffer, "PNG")) return "the picture could not be made";
    contents = png.toStdString();
  }
  if (const std::error_code error = WriteFileAtomically(path.toStdString(), contents))
    return path.toStdString() + ": " + error.message();
  return {};
}

}  // namespace quorvel::station
