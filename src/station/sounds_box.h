#pragma once

#include <QStringList>

#include "setup_section.h"

class QCheckBox;
class QComboBox;
class QLabel;

namespace quorvel::station {

// What the station sounds like: a sound on each FAIL, the PASS sound, and a word when this
// machine has no sound device to play them on.
class SoundsBox : public SetupSection {
  Q_OBJECT

 public:
  // Shows whether this machine has a sound device, and follows its devices as they come and go.
  explicit SoundsBox(QWidget* parent = nullptr);

  void Show(const StationSetup& setup) override;
  void Fill(StationSetup& setup) const override;
  void SetEditable(bool editable) override;

  // The sound devices to play on, by name.
  void SetDevices(const QStringList& devices);

 private:
  QCheckBox* failSound_;
  QComboBox* passSound_;
  QLabel* silent_;
};

}  // namespace quorvel::station
