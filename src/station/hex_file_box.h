#pragma once

#include <QStringList>

#include "setup_section.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvel::station {

// The HEX file to program, with what info says of it.
class HexFileBox : public SetupSection {
  Q_OBJECT

 public:
  explicit HexFileBox(QWidget* parent = nullptr);

  void Show(const StationSetup& setup) override;
  void Fill(StationSetup& setup) const override;
  void SetEditable(bool editable) override;

  // As the user typing it; the caller announces the change.
  void Choose(const QString& path);
  QStringList Summary() const;
  // Why the file cannot be programmed, or empty.
  QString Problem() const;

 signals:
  void browse();

 private:
  void Refresh();

  QLineEdit* path_;
  QPushButton* browse_;
  QLabel* summary_;
  bool loaded_ = false;
};

}  // namespace quorvel::station
