#include "job_header.h"

#include <cmath>

#include <QGridLayout>
#include <QLabel>
#include <QPainter>

namespace quorvel::station {

namespace {

constexpr const char* kNone = "\u2014";

QString OrNone(const QString& text) { return text.isEmpty() ? QString(kNone) : text; }

// A value that may be longer than its room (a file, lot or operator name): both its ends stay.
class ElidedValue : public QLabel {
 public:
  using QLabel::QLabel;
  // Six average characters are enough to lay the label out, so a long name cannot force the window
  // wider.
  QSize minimumSizeHint() const override {
    return {fontMetrics().averageCharWidth() * 6, QLabel::minimumSizeHint().height()};
  }
  // The preferred width ignores the text too; extra room comes from the column's stretch.
  QSize sizeHint() const override { return minimumSizeHint(); }

 protected:
  // The text is shortened only while painting, so text() and Value still give it whole.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect room = contentsRect();
    painter.drawText(room, static_cast<int>(alignment()),
                     fontMetrics().elidedText(text(), Qt::ElideMiddle, room.width()));
  }
};

}  // namespace

JobHeader::JobHeader(QWidget* parent) : QFrame(parent) {
  setObjectName("JobHeader");
  setFrameShape(QFrame::StyledPanel);
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(10, 4, 10, 4);
  layout->setHorizontalSpacing(24);
  layout->setVerticalSpacing(0);
  name_ = AddField("File", 4);
  nameCaption_ = qobject_cast<QLabel*>(layout->itemAtPosition(0, 0)->widget());
  fileChecksum_ = AddField("File checksum", 0);
  jobChecksum_ = AddField("Job checksum", 0);
  chip_ = AddField("Chip", 0);
  lot_ = AddField("Lot", 2);
  operator_ = AddField("Operator", 2);
  next_ = AddField("Next serial", 0);
  count_ = AddField("Count", 0);
  // The job's description, under the fields, from one end to the other.
  description_ = new QLabel(this);
  description_->setObjectName("Description");
  description_->setTextFormat(Qt::PlainText);
  description_->setWordWrap(true);
  QFont descriptionFont = description_->font();
  descriptionFont.setPixelSize(14);
  description_->setFont(descriptionFont);
  layout->addWidget(description_, 2, 0, 1, layout->columnCount());
  shown_.name = "-";  // so the first Show fills every field
  Show({});
}

QLabel* JobHeader::AddField(const QString& caption, int stretch) {
  auto* layout = static_cast<QGridLayout*>(this->layout());
  // An empty QGridLayout already reports one column, so the first field needs the check to land in
  // column 0 and not 1.
  const int column = layout->columnCount() == 1 && !layout->itemAtPosition(0, 0) ? 0 : layout->columnCount();
  auto* captionLabel = new QLabel(caption, this);
  QFont small = captionLabel->font();
  small.setPixelSize(12);
  captionLabel->setFont(small);
  // The names stretch and elide; the figures take the room they need.
  auto* value = stretch > 0 ? new ElidedValue(this) : new QLabel(this);
  value->setTextFormat(Qt::PlainText);  // a file or lot name is never markup
  // The name stays as first given: after SetNameCaption("Job") the value is still found under
  // "File".
  value->setObjectName(caption);
  QFont big = value->font();
  big.setPixelSize(20);
  big.setBold(true);
  value->setFont(big);
  layout->addWidget(captionLabel, 0, column);
  layout->addWidget(value, 1, column);
  layout->setColumnStretch(column, stretch);
  return value;
}

QString JobHeader::TimeLeftText(double seconds) {
  // Never shows 0 s: 0.2 becomes 1. From 90 s on it counts minutes, and 90 s itself rounds from
  // 1.5 to 2 min.
  if (seconds < 90) return QString("about %1 s left").arg(std::max(1, static_cast<int>(std::lround(seconds))));
  if (seconds < 90 * 60) return QString("about %1 min left").arg(std::lround(seconds / 60));
  return QString("about %1 h %2 min left")
      .arg(static_cast<long>(seconds / 3600))
      .arg(std::lround(std::fmod(seconds, 3600) / 60));
}

void JobHeader::Show(const JobView& view) {
  if (view == shown_) return;
  shown_ = view;
  name_->setText(OrNone(view.name));
  name_->setToolTip(view.name);
  fileChecksum_->setText(OrNone(view.fileChecksum));
  // Without a job there is no job checksum to name, nor a description.
  jobChecksum_->setText(view.jobChecksum);
  SetFieldVisible(jobChecksum_, !view.jobChecksum.isEmpty());
  description_->setText(view.description);
  description_->setVisible(!view.description.isEmpty());
  chip_->setText(OrNone(view.chip));
  lot_->setText(OrNone(view.lot));
  operator_->setText(OrNone(view.operatorName));
  next_->setText(view.nextSerial ? QString::number(*view.nextSerial) : QString(kNone));
  QString count = view.target > 0 ? QString("%1 of %2").arg(view.count).arg(view.target)
                                  : QString::number(view.count);
  if (view.target > 0 && view.count >= view.target)
    count += ", done";
  else if (view.target > 0 && view.secondsLeft)
    count += ", " + TimeLeftText(*view.secondsLeft);
  count_->setText(count);
}

void JobHeader::SetFieldVisible(QLabel* value, bool visible) {
  auto* layout = static_cast<QGridLayout*>(this->layout());
  int row = 0, column = 0, rows = 0, columns = 0;
  layout->getItemPosition(layout->indexOf(value), &row, &column, &rows, &columns);
  layout->itemAtPosition(0, column)->widget()->setVisible(visible);
  value->setVisible(visible);
}

void JobHeader::SetNameCaption(const QString& caption) { nameCaption_->setText(caption); }

QString JobHeader::Value(const QString& caption) const {
  if (const auto* value = findChild<QLabel*>(caption)) return value->text();
  return {};
}

}  // namespace quorvel::station
