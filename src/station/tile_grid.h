#pragma once

#include <vector>

#include <QSize>
#include <QString>
#include <QWidget>

namespace quorvel::station {

class UnitTile;

// The tiles of every unit, one per unit in the order given, in the grid that gives each tile
// the most room in the space there is: the columns follow the window's shape, so sixty-four
// units on a wide screen take more columns than rows.
class TileGrid : public QWidget {
  Q_OBJECT

 public:
  struct Unit {
    QString port;
    QString label;
  };

  explicit TileGrid(QWidget* parent = nullptr);

  // Replaces the tiles; at most kMostUnits are shown.
  void SetUnits(const std::vector<Unit>& units);
  int Count() const { return static_cast<int>(tiles_.size()); }
  UnitTile& Tile(int unit) { return *tiles_.at(static_cast<std::size_t>(unit)); }

  // Columns for `count` tiles in `space`: the most room for a tile of a tile's shape.
  static int ColumnsFor(int count, const QSize& space);

 signals:
  // The user asked for a tile's menu (a right-click), at `where` on the screen.
  void tileMenuRequested(int unit, const QPoint& where);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Place();

  std::vector<UnitTile*> tiles_;
};

}  // namespace quorvel::station
