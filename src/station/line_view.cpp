/*
 * Draws the line model and changes nothing in it: the model's unitsReplaced rebuilds the whole
 * grid, its unitChanged redraws one tile, and both end in ShowOn. The constructor only connects
 * and reads no units, so tiles appear with the first unitsReplaced after it. The header follows no
 * signal here; it changes when ShowHeader is called. A switch chosen in a tile's menu leaves as
 * switchAsked.
 */
#include "line_view.h"

#include <QMenu>
#include <QVBoxLayout>

#include "job_header.h"
#include "line_model.h"
#include "tile_grid.h"
#include "unit_tile.h"

namespace quorvel::station {

LineView::LineView(const LineModel& model, QWidget* parent)
    : QWidget(parent), model_(model), header_(new JobHeader(this)), grid_(new TileGrid(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(header_);
  layout->addWidget(grid_, 1);
  connect(&model, &LineModel::unitsReplaced, this, &LineView::ShowUnits);
  connect(&model, &LineModel::unitChanged, this, &LineView::ShowUnit);
  connect(grid_, &TileGrid::tileMenuRequested, this, &LineView::ShowMenu);
}

void LineView::ShowUnits() {
  std::vector<TileGrid::Unit> tiles;
  for (int tile = 0; tile < model_.Count(); ++tile) tiles.push_back({model_.At(tile).port, model_.At(tile).label});
  grid_->SetUnits(tiles);
  // The new tiles get only port and label above, so state and counts are filled in here.
  for (int tile = 0; tile < grid_->Count(); ++tile) ShowUnit(tile);
}

void LineView::ShowUnit(int tile) {
  // The tile must exist in both the grid and the model, whose counts can differ until ShowUnits
  // has run.
  if (tile < 0 || tile >= grid_->Count() || tile >= model_.Count()) return;
  UnitTile& shown = grid_->Tile(tile);
  ShowOn(shown, model_.At(tile).shown);
  // Counts are looked up by the unit's set-up name, not by its tile number.
  shown.SetCounts(model_.UnitTally(model_.At(tile).name));
}

void LineView::ShowHeader(const JobView& view, bool job) {
  header_->SetNameCaption(job ? "Job" : "File");
  header_->Show(view);
}

void LineView::ShowMenu(int tile, const QPoint& where) {
  if (tile < 0 || tile >= model_.Count()) return;
  const bool off = model_.At(tile).shown.state == UnitState::Off;
  QMenu menu(this);
  QAction* toggle = menu.addAction(off ? "Switch on" : "Switch off");
  toggle->setEnabled(!model_.Running() && !switchesLocked_);
  if (model_.Running()) menu.addAction("(after the run)")->setEnabled(false);
  // `off` doubles as the wanted state: a unit that is off gives switchAsked(tile, true).
  connect(toggle, &QAction::triggered, this, [this, tile, off] { emit switchAsked(tile, off); });
  // Blocks until the menu closes, which the menu on the stack needs to stay alive.
  menu.exec(where);
}

void LineView::ShowOn(UnitTile& tile, const UnitShown& shown) {
  if (shown.state != UnitState::Off) tile.SetChip(shown.chip);
  switch (shown.state) {
    case UnitState::Idle: tile.ShowIdle(shown.message, shown.hint); break;
    case UnitState::Offline: tile.ShowOffline(shown.message, shown.hint, shown.step); break;
    case UnitState::Waiting: tile.ShowWaiting(shown.hint); break;
    case UnitState::Programming:
      tile.ShowProgramming(shown.step);
      tile.ShowProgress(shown.position, shown.maximum);
      tile.SetSerial(shown.serial);
      break;
    case UnitState::Passed: tile.ShowPassed(shown.serial, shown.hint); break;
    case UnitState::Failed: tile.ShowFailed(shown.serial, shown.message, shown.hint); break;
    case UnitState::Stopped: tile.ShowStopped(shown.serial, shown.message); break;
    case UnitState::NotRecorded: tile.ShowNotRecorded(shown.serial, shown.message, shown.hint); break;
    case UnitState::Off: tile.ShowOff(); break;
    case UnitState::Hold: tile.ShowHold(shown.serial, shown.message); break;
  }
}

}  // namespace quorvel::station
