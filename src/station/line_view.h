#pragma once

#include <QWidget>

namespace quorvel::station {

class JobHeader;
class LineModel;
class TileGrid;
class UnitTile;
struct JobView;
struct UnitShown;

// The Line tab: the header over a tile for each unit, showing the line model as it changes.
class LineView : public QWidget {
  Q_OBJECT

 public:
  LineView(const LineModel& model, QWidget* parent = nullptr);

  JobHeader& Header() { return *header_; }
  TileGrid& Tiles() { return *grid_; }

  // Puts what the model holds of a unit on its tile.
  // The header's facts; `job`: a job is open, else a file.
  void ShowHeader(const JobView& view, bool job);
  static void ShowOn(UnitTile& tile, const UnitShown& shown);
  // Switching units off and on from their tiles' menus: not during a run, and not at all
  // when `locked`.
  void SetSwitchesLocked(bool locked) { switchesLocked_ = locked; }

 signals:
  // The tile's menu asked to switch its unit on or off.
  void switchAsked(int tile, bool on);

 private:
  void ShowUnits();
  void ShowUnit(int tile);
  void ShowMenu(int tile, const QPoint& where);

  const LineModel& model_;
  JobHeader* header_;
  TileGrid* grid_;
  bool switchesLocked_ = false;
};

}  // namespace quorvel::station
