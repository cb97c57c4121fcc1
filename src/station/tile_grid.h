#pragma once

#include <vector>

#include <QStringList>
#include <QWidget>

class QGridLayout;

namespace quorvel::station {

class UnitTile;

// The tiles of every unit, one per port in the order given, laid out as a near-square grid
// that fills the space: 1 tile alone, 2 side by side, 3 and 4 in two rows, up to 16 in four.
class TileGrid : public QWidget {
  Q_OBJECT

 public:
  explicit TileGrid(QWidget* parent = nullptr);

  // Replaces the tiles; at most kMostUnits ports are shown.
  void SetPorts(const QStringList& ports);
  int Count() const { return static_cast<int>(tiles_.size()); }
  UnitTile& Tile(int unit) { return *tiles_.at(static_cast<std::size_t>(unit)); }

  // Columns for `count` tiles.
  static int ColumnsFor(int count);

 private:
  QGridLayout* layout_;
  std::vector<UnitTile*> tiles_;
};

}  // namespace quorvel::station
