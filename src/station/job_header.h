#pragma once

#include <QFrame>
#include <QString>

#include "job_view.h"

class QLabel;

namespace quorvel::station {

// The header over the tiles: the job or file, the file's checksum and the job's, the chip, the
// lot and operator, the next serial number, and the count against its target with the time
// left, each a caption over a value that reads from a step back; a job's description under.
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
  // A field and its caption, shown or hidden together.
  void SetFieldVisible(QLabel* value, bool visible);

  QLabel* nameCaption_;
  QLabel* name_;
  QLabel* fileChecksum_;
  QLabel* jobChecksum_;
  QLabel* chip_;
  QLabel* lot_;
  QLabel* operator_;
  QLabel* next_;
  QLabel* count_;
  QLabel* description_;
  JobView shown_;
};

}  // namespace quorvel::station
