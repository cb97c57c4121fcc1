#pragma once

#include "setup_section.h"

class QButtonGroup;
class QCheckBox;
class QRadioButton;
class QSpinBox;

namespace quorvel::station {

// How each chip is programmed: the protection and Auto Verify, as the main window offers
// them, and how many chips to make.
class ProgrammingBox : public SetupSection {
  Q_OBJECT

 public:
  explicit ProgrammingBox(QWidget* parent = nullptr);

  void Show(const StationSetup& setup) override;
  void Fill(StationSetup& setup) const override;
  void SetEditable(bool editable) override;

 private:
  void RefreshLevels();

  QCheckBox* protectionFromHex_;
  QRadioButton* levels_[4];
  QButtonGroup* levelGroup_;
  QCheckBox* autoVerify_;
  QSpinBox* target_;
};

}  // namespace quorvel::station
