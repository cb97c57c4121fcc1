#pragma once

#include <QStringList>

#include "setup_section.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace quorvel::station {

// The station's units, each switched on or off and with its label, and the station's speed.
class UnitsBox : public SetupSection {
  Q_OBJECT

 public:
  explicit UnitsBox(QWidget* parent = nullptr);

  void Show(const StationSetup& setup) override;
  void Fill(StationSetup& setup) const override;
  void SetEditable(bool editable) override;

  // The serial devices found on this machine, offered for adding.
  void SetFoundPorts(const QStringList& ports);
  // Adds a unit, or says why it cannot (refused()).
  bool Add(const QString& port);
  void SetOn(const QString& port, bool on);
  int Count() const;

 signals:
  void refused(const QString& why);

 private:
  QString WhyNotAdd(const QString& port) const;
  void AddRow(const QString& port, const QString& label, bool on);

  QTableWidget* units_;  // on, port, label
  QComboBox* foundPorts_;
  QPushButton* addFound_;
  QLineEdit* unitPath_;
  QPushButton* addPath_;
  QPushButton* removeUnit_;
  QComboBox* baud_;
  bool adding_ = false;
};

}  // namespace quorvel::station
