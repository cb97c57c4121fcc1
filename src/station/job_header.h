#pragma once

#include <cstdint>
#include <optional>

#include <QFrame>
#include <QString>

class QLabel;

namespace quorvel::station {

// What the line is making, as the header of the Line view shows it.
struct JobView {
  QString name;      // the job's name, or the HEX file's
  QString checksum;  // the job checksum, or the file's checksum record
  QString chip;
  QString lot;
  QString operatorName;
  std::optional<std::int64_t> nextSerial;  // none: no numbering, or not known yet
  int count = 0;   // chips passed since the window opened
  int target = 0;  // chips to make; 0: no target
  std::optional<double> secondsLeft;  // at the pace so far, once there is one

  bool operator==(const JobView&) const = default;
};

// The header over the tiles: the job or file, its checksum and chip, the lot and operator, the
// next serial number, and the count against its target with the time left, each a caption
// over a value that reads from a step back.
class JobHeader : public QFrame {
  Q_OBJECT

 public:
  explicit JobHeader(QWidget* parent = nullptr);

  void Show(const JobView& view);
  // "Job" when a job is open, else "File".
  void SetNameCaption(const QString& caption);
  // Each caption and value, "File: fan.hex", for the tests and the screenshots.
  QString Value(const QString& caption) const;

  // "about 12 min left", "about 40 s left".
  static QString TimeLeftText(double seconds);

 private:
  QLabel* AddField(const QString& caption, int stretch);

  QLabel* nameCaption_;
  QLabel* name_;
  QLabel* checksum_;
  QLabel* chip_;
  QLabel* lot_;
  QLabel* operator_;
  QLabel* next_;
  QLabel* count_;
  JobView shown_;
};

}  // namespace quorvel::station
