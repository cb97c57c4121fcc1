#pragma once

#include <cstdint>
#include <optional>

#include <QStringList>
#include <QWidget>

#include "station_setup.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;

namespace quorvel::station {

// The station's set-up: the HEX file with what info says of it, the units and the station's
// speed, the protection, Auto Verify, serial numbering and the database. Every change the user
// makes is announced with setupChanged(); the window keeps it in the settings folder.
class SetupPanel : public QWidget {
  Q_OBJECT

 public:
  explicit SetupPanel(QWidget* parent = nullptr);

  StationSetup Setup() const;
  void SetSetup(const StationSetup& setup);

  // The serial devices found on this machine, offered for adding as units.
  void SetFoundPorts(const QStringList& ports);
  // The stamp formats offered, by name.
  void SetSerialFormats(const QStringList& formats);
  // The number the database hands out next; nothing when it is not known.
  void SetNextSerial(std::optional<std::int64_t> next);
  // Locked while a run uses the set-up.
  void SetEditable(bool editable);

  // Why the set-up cannot start a run, or empty.
  QString Problem() const;
  QStringList HexSummary() const;
  QString NextSerialText() const;
  // Why the records cannot be opened as given, or empty.
  QString DatabaseProblem() const;

  // For the window's file dialogs and the tests: the same as the user typing and adding.
  void ChooseHexFile(const QString& path);
  bool AddUnit(const QString& port);
  // A unit switched off is shown but left out of every run (the Line view's tile menu).
  void SetUnitOn(const QString& port, bool on);
  void ChooseDatabase(const QString& target);

 signals:
  void setupChanged();
  void browseHexFile();
  void browseDatabase();

 private:
  void RefreshHexSummary();
  void RefreshProtection();
  void AddUnitRow(const QString& port, const QString& label, bool on);

  QLineEdit* hexFile_;
  QLabel* hexSummary_;
  bool hexLoaded_ = false;
  QTableWidget* units_;  // on, port, label
  QComboBox* foundPorts_;
  QLineEdit* unitPath_;
  QPushButton* removeUnit_;
  QComboBox* baud_;
  QCheckBox* protectionFromHex_;
  QRadioButton* levels_[4];
  QButtonGroup* levelGroup_;
  QCheckBox* autoVerify_;
  QGroupBox* serial_;
  QLineEdit* serialAddress_;
  QComboBox* serialFormat_;
  QLineEdit* serialStart_;
  QLabel* nextSerial_;
  QSpinBox* target_;
  QCheckBox* failSound_;
  QComboBox* passSound_;
  QRadioButton* sqlite_;
  QRadioButton* postgres_;
  QLineEdit* database_;
  QLabel* problem_;
  QList<QWidget*> editors_;
  bool loading_ = false;
};

}  // namespace quorvel::station
