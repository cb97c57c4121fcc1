#pragma once

#include "setup_section.h"

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace quorvel::station {

// Where the records are kept: an SQLite file, or a PostgreSQL database for several stations.
class RecordsBox : public SetupSection {
  Q_OBJECT

 public:
  explicit RecordsBox(QWidget* parent = nullptr);

  void Show(const StationSetup& setup) override;
  void Fill(StationSetup& setup) const override;
  void SetEditable(bool editable) override;

  // A file or an address, as the user typing it; the caller announces the change.
  void Choose(const QString& target);
  // Why the records cannot be opened as given, or empty.
  QString Problem() const;

 signals:
  void browse();

 private:
  QRadioButton* sqlite_;
  QRadioButton* postgres_;
  QLineEdit* database_;
  QPushButton* browse_;
};

}  // namespace quorvel::station
