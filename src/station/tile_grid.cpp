/*
 * Keeps one child tile per unit and lays them out row by row. SetUnits rebuilds the tiles and a
 * resize moves them; both end in Place, which asks ColumnsFor for the column count and gives every
 * tile the same size.
 */
#include "tile_grid.h"

#include <algorithm>

#include "station_setup.h"
#include "unit_tile.h"

namespace quorvel::station {

namespace {

constexpr int kSpacing = 6;
// A tile reads best about twice as wide as it is high: the label, the word and the reason are
// lines of text.
constexpr double kTileShape = 2.0;

}  // namespace

TileGrid::TileGrid(QWidget* parent) : QWidget(parent) {}

int TileGrid::ColumnsFor(int count, const QSize& space) {
  if (count <= 1) return 1;
  int best = 1;
  double bestRoom = -1;
  for (int columns = 1; columns <= count; ++columns) {
    // Rounds up: 7 tiles in 3 columns need 3 rows.
    const int rows = (count + columns - 1) / columns;
    const double width = (space.width() - kSpacing * (columns - 1)) / static_cast<double>(columns);
    const double height = (space.height() - kSpacing * (rows - 1)) / static_cast<double>(rows);
    // The largest tile of a tile's shape that fits the cell.
    const double room = std::min(width / kTileShape, height);
    // The margin keeps the fewer columns on a tie. Four tiles in 800x400 give room 95.5, 197,
    // 131.3 and 97.75 for one to four columns, so two win.
    if (room > bestRoom + 1e-9) {
      bestRoom = room;
      best = columns;
    }
  }
  return best;
}

void TileGrid::SetUnits(const std::vector<Unit>& units) {
  // References got from Tile() earlier are dead after this.
  for (UnitTile* tile : tiles_) delete tile;
  tiles_.clear();
  const int count = std::min<int>(static_cast<int>(units.size()), kMostUnits);
  for (int unit = 0; unit < count; ++unit) {
    auto* tile = new UnitTile(units[unit].port, units[unit].label, this);
    tile->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tile, &QWidget::customContextMenuRequested, this,
            [this, tile, unit](const QPoint& at) { emit tileMenuRequested(unit, tile->mapToGlobal(at)); });
    tiles_.push_back(tile);
    // A child added to a window already on screen stays hidden until it is shown.
    tile->show();
  }
  Place();
}

void TileGrid::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Place();
}

void TileGrid::Place() {
  const int count = Count();
  if (count == 0) return;
  const int columns = ColumnsFor(count, size());
  const int rows = (count + columns - 1) / columns;
  // Whole pixels, so a few may stay unused at the right; never below 1, however small the window.
  const int width = std::max(1, (this->width() - kSpacing * (columns - 1)) / columns);
  const int height = std::max(1, (this->height() - kSpacing * (rows - 1)) / rows);
  for (int unit = 0; unit < count; ++unit) {
    const int column = unit % columns;
    const int row = unit / columns;
    tiles_[static_cast<std::size_t>(unit)]->setGeometry(column * (width + kSpacing), row * (height + kSpacing),
                                                        width, height);
  }
}

}  // namespace quorvel::station
