#pragma once

#include "setup_section.h"

class QCheckBox;
class QComboBox;

namespace quorvel::station {

// What the station sounds like: a sound on each FAIL, and the PASS sound.
class SoundsBox : public SetupSection {
  Q_OBJECT

 public:
  explicit SoundsBox(QWidget* parent = nullptr);

  void Show(const StationSetup& setup) override;
  void Fill(StationSetup& setup) const override;
  void SetEditable(bool editable) override;

 private:
  QCheckBox* failSound_;
  QComboBox* passSound_;
};

}  // namespace quorvel::station
