#pragma once

#include <QGroupBox>

#include "station_setup.h"

namespace quorvel::station {

// One box of the set-up panel: it shows its part of the set-up, puts back what the user made
// of it, and says when the user changed it (never while it is being shown a set-up).
class SetupSection : public QGroupBox {
  Q_OBJECT

 public:
  using QGroupBox::QGroupBox;

  virtual void Show(const StationSetup& setup) = 0;
  virtual void Fill(StationSetup& setup) const = 0;
  // Locked while a run uses the set-up.
  virtual void SetEditable(bool editable) = 0;

 signals:
  void changed();
};

}  // namespace quorvel::station
