#pragma once

#include <cstdint>
#include <optional>

#include <QStringList>

#include "setup_section.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace quorvel::station {

// Serial numbering, switched on by the box's own check: where the number is stamped, in which
// format, the first number, and the number the database hands out next.
class SerialNumbersBox : public SetupSection {
  Q_OBJECT

 public:
  explicit SerialNumbersBox(QWidget* parent = nullptr);

  void Show(const StationSetup& setup) override;
  void Fill(StationSetup& setup) const override;
  void SetEditable(bool editable) override;

  // The stamp formats offered, by name; the one chosen stays.
  void SetFormats(const QStringList& formats);
  // Nothing when it is not known.
  void SetNextSerial(std::optional<std::int64_t> next);
  QString NextSerialText() const;
  // Why the numbering as given cannot be stamped, or empty (also when it is off).
  QString Problem() const;

 private:
  void ChooseFormat(const QString& format);

  QLineEdit* address_;
  QComboBox* format_;
  QLineEdit* start_;
  QLabel* next_;
};

}  // namespace quorvel::station
