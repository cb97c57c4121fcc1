#pragma once

#include <QWidget>

namespace quorvel::station {

class JobHeader;
class LineModel;
class TileGrid;
class UnitTile;
struct UnitShown;

// The Line tab: the header over a tile for each unit, showing the line model as it changes.
class LineView : public QWidget {
  Q_OBJECT

 public:
  LineView(const LineModel& model, QWidget* parent = nullptr);

  JobHeader& Header() { return *header_; }
  TileGrid& Tiles() { return *grid_; }

  // Puts what the model holds of a unit on its tile.
  static void ShowOn(UnitTile& tile, const UnitShown& shown);

 private:
  void ShowUnits();
  void ShowUnit(int tile);

  const LineModel& model_;
  JobHeader* header_;
  TileGrid* grid_;
};

}  // namespace quorvel::station
