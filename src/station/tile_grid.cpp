#include "tile_grid.h"

#include <cmath>

#include <QGridLayout>

#include "station_setup.h"
#include "unit_tile.h"

namespace quorvel::station {

TileGrid::TileGrid(QWidget* parent) : QWidget(parent), layout_(new QGridLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(6);
}

int TileGrid::ColumnsFor(int count) {
  if (count <= 1) return 1;
  return static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
}

void TileGrid::SetPorts(const QStringList& ports) {
  for (UnitTile* tile : tiles_) delete tile;
  tiles_.clear();
  const int count = std::min<int>(static_cast<int>(ports.size()), kMostUnits);
  const int columns = ColumnsFor(count);
  for (int unit = 0; unit < count; ++unit) {
    auto* tile = new UnitTile(ports[unit], this);
    layout_->addWidget(tile, unit / columns, unit % columns);
    tiles_.push_back(tile);
  }
  // Rows and columns share the space alike, also after a grid of another shape.
  for (int i = 0; i < layout_->rowCount(); ++i) layout_->setRowStretch(i, i < (count + columns - 1) / columns ? 1 : 0);
  for (int i = 0; i < layout_->columnCount(); ++i) layout_->setColumnStretch(i, i < columns ? 1 : 0);
}

}  // namespace quorvel::station
