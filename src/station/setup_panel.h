#pragma once

#include <cstdint>
#include <optional>

#include <QStringList>
#include <QWidget>

#include "station_setup.h"

class QLabel;

namespace quorvel::station {

class HexFileBox;
class ProgrammingBox;
class RecordsBox;
class SerialNumbersBox;
class SetupSection;
class SoundsBox;
class UnitsBox;

// The station's set-up: the HEX file with what info says of it, the units and the station's
// speed, the protection, Auto Verify, serial numbering, the database and the sounds, each in a
// box of its own. Every change the user makes is announced with setupChanged(); the window
// keeps it in the settings folder.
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
  // The sound devices the results play on, by name (by default this machine's, as they come
  // and go); with none, the panel says the sounds will be silent.
  void SetSoundDevices(const QStringList& devices);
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
  void Changed();
  // After the panel has changed the set-up itself, as the user would.
  void Announce();

  HexFileBox* hexFile_;
  UnitsBox* units_;
  ProgrammingBox* programming_;
  SoundsBox* sounds_;
  SerialNumbersBox* serial_;
  RecordsBox* records_;
  QList<SetupSection*> sections_;  // as shown, from the top
  QLabel* problem_;
  bool loading_ = false;
};

}  // namespace quorvel::station
