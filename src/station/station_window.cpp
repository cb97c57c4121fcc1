#include "station_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "file_digest.h"
#include "files/atomic_file.h"
#include "hex_preview.h"
#include "job_file.h"
#include "job_header.h"
#include "job_rules.h"
#include "postgres_store.h"
#include "link/serial_devices.h"
#include "production_report.h"
#include "records_store.h"
#include "report_view.h"
#include "run_settings.h"
#include "run_start_dialog.h"
#include "settings/settings_folder.h"
#include "setup_panel.h"
#include "supervisor_password.h"
#include "station_run.h"
#include "tally_text.h"
#include "tile_grid.h"
#include "unit_label.h"
#include "unit_tile.h"

namespace quorvel::station {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The records as the views show them, only read: a look makes no file, no tables and no
// upgrade, switches no journal mode and never waits behind the line's writer. A records file
// that no run has made yet holds nothing to show.
std::vector<production::ChipRecord> ReadRecords(const std::string& database) {
  if (!production::IsPostgresAddress(database)) {
    const std::filesystem::path folder = SettingsFolderPath();
    if (database.empty() && folder.empty()) return {};
    const std::filesystem::path file =
        database.empty() ? folder / production::RecordsFileName(production::RecordsFor::Production)
                         : std::filesystem::path(database);
    std::error_code ignored;
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ignored))) return {};
  }
  return production::OpenRecordsStore(database, production::RecordsAccess::ReadOnly)->ChipRecords({});
}

const QString kInsertChip = "Insert a chip";
const QString kTakeChipOut = "Take the chip out";
const QString kReady = "Ready for Start or Auto";
const QString kPutAside = "Put the chip aside and call the supervisor";
constexpr int kReportTab = 3;

QPushButton* RunButton(const QString& text, const QKeySequence& key, const QString& tip, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  QFont font = button->font();
  font.setPixelSize(20);
  font.setBold(true);
  button->setFont(font);
  button->setMinimumSize(130, 44);
  button->setShortcut(key);
  button->setToolTip(tip + " (" + key.toString(QKeySequence::NativeText) + ")");
  return button;
}

bool ShowsResult(UnitTile::State state) {
  return state == UnitTile::State::Passed || state == UnitTile::State::Failed ||
         state == UnitTile::State::Stopped || state == UnitTile::State::NotRecorded;
}

// A result in no record, for what it was: "Passed, not recorded: why".
QString NotRecordedText(const production::UnitView& view) {
  const char* was = view.phase == production::UnitPhase::Stopped ? "Stopped"
                    : view.kind == OutcomeKind::Success         ? "Passed"
                                                                : "Failed";
  QString text = QString("%1, not recorded").arg(was);
  if (view.kind != OutcomeKind::Success && !view.message.empty()) text += ": " + Q(view.message);
  return text;
}

}  // namespace

StationWindow::StationWindow(std::filesystem::path setupFile, QWidget* parent)
    : QMainWindow(parent), setupFile_(std::move(setupFile)) {
  setWindowTitle("Quorvel Station");
  auto* central = new QWidget(this);
  setCentralWidget(central);

  start_ = RunButton("Start", Qt::Key_F5, "Program the chip in every unit that holds one, once", central);
  auto_ = RunButton("Auto", Qt::Key_F6, "Keep every unit armed: program each chip as it is inserted", central);
  stop_ = RunButton("Stop", Qt::Key_Escape,
                    "Stop every unit at its next exchange: a chip being programmed stops there, "
                    "recorded as stopped, and the unit resets",
                    central);
  runState_ = new QLabel(central);
  runState_->setTextFormat(Qt::PlainText);
  runState_->setWordWrap(true);
  sessionYield_ = new QLabel(central);
  fileYield_ = new QLabel(central);
  auto* controls = new QHBoxLayout;
  controls->addWidget(start_);
  controls->addWidget(auto_);
  controls->addWidget(stop_);
  controls->addSpacing(16);
  controls->addWidget(runState_, 1);
  auto* yields = new QVBoxLayout;
  yields->addWidget(sessionYield_);
  yields->addWidget(fileYield_);
  controls->addLayout(yields);

  tabs_ = new QTabWidget(central);
  auto* linePage = new QWidget(tabs_);
  header_ = new JobHeader(linePage);
  grid_ = new TileGrid(linePage);
  auto* lineLayout = new QVBoxLayout(linePage);
  lineLayout->setContentsMargins(0, 0, 0, 0);
  lineLayout->addWidget(header_);
  lineLayout->addWidget(grid_, 1);
  tabs_->addTab(linePage, "Line");
  setup_ = new SetupPanel;
  auto* setupPage = new QWidget(tabs_);
  lockBar_ = new QFrame(setupPage);
  lockText_ = new QLabel(lockBar_);
  lockText_->setTextFormat(Qt::PlainText);
  lockText_->setWordWrap(true);
  unlock_ = new QPushButton("Leave operator mode...", lockBar_);
  auto* lockLayout = new QHBoxLayout(lockBar_);
  lockLayout->addWidget(lockText_, 1);
  lockLayout->addWidget(unlock_);
  lockBar_->hide();
  auto* setupScroll = new QScrollArea(setupPage);
  setupScroll->setWidget(setup_);
  setupScroll->setWidgetResizable(true);
  auto* setupLayout = new QVBoxLayout(setupPage);
  setupLayout->setContentsMargins(0, 0, 0, 0);
  setupLayout->addWidget(lockBar_);
  setupLayout->addWidget(setupScroll, 1);
  tabs_->addTab(setupPage, "Set-up");

  recordsPage_ = new QWidget(tabs_);
  table_ = new QTableView(recordsPage_);
  table_->setModel(&records_);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->verticalHeader()->hide();
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  auto* exportCsv = new QPushButton("Export CSV...", recordsPage_);
  auto* refresh = new QPushButton("Refresh", recordsPage_);
  auto* recordButtons = new QHBoxLayout;
  recordButtons->addStretch(1);
  recordButtons->addWidget(refresh);
  recordButtons->addWidget(exportCsv);
  auto* recordsLayout = new QVBoxLayout(recordsPage_);
  recordsLayout->addWidget(table_);
  recordsLayout->addLayout(recordButtons);
  tabs_->addTab(recordsPage_, "Records");

  report_ = new ReportView(tabs_);
  auto* reportScroll = new QScrollArea(tabs_);
  reportScroll->setWidget(report_);
  reportScroll->setWidgetResizable(true);
  tabs_->addTab(reportScroll, "Report");
  connect(report_, &ReportView::saveRequested, this, [this](int index) {
    const QString name = QString::fromStdString(report_->Charts().at(static_cast<std::size_t>(index)).name);
    const QString file = QFileDialog::getSaveFileName(this, "Save picture", name + ".png",
                                                      "PNG picture (*.png);;SVG picture (*.svg)");
    if (file.isEmpty()) return;
    if (const std::string error = report_->SavePicture(index, file); !error.empty()) ShowProblem(Q(error));
  });

  connect(tabs_, &QTabWidget::currentChanged, this, [this] {
    if (tabs_->currentIndex() == kReportTab) ShowReport();
    // A hidden table cannot measure its rows, so its columns are fitted once it shows.
    if (tabs_->currentWidget() == recordsPage_ && recordsToSize_) {
      table_->resizeColumnsToContents();
      recordsToSize_ = false;
    }
  });

  auto* layout = new QVBoxLayout(central);
  layout->addLayout(controls);
  layout->addWidget(tabs_, 1);

  QStringList found;
  for (const SerialDevice& device : FindSerialDevices()) found << Q(device.StableName());
  setup_->SetFoundPorts(found);
  QStringList formats;
  for (const char* name : {"u32le", "u32be", "u16le", "bcd8", "ascii8"}) formats << name;
  setup_->SetSerialFormats(formats);

  connect(start_, &QPushButton::clicked, this, [this] { RequestRun(Mode::Once); });
  connect(auto_, &QPushButton::clicked, this, [this] { RequestRun(Mode::Auto); });
  connect(unlock_, &QPushButton::clicked, this, [this] {
    bool ok = false;
    const QString password = QInputDialog::getText(this, "Leave operator mode", "Supervisor password:",
                                                   QLineEdit::Password, {}, &ok);
    if (ok) LeaveOperatorMode(password);
  });
  connect(stop_, &QPushButton::clicked, this, &StationWindow::StopRun);
  auto* fullScreen = new QShortcut(Qt::Key_F11, this);
  connect(fullScreen, &QShortcut::activated, this, &StationWindow::ToggleFullScreen);
  connect(grid_, &TileGrid::tileMenuRequested, this, &StationWindow::ShowTileMenu);
  connect(&watch_, &PortWatch::changed, this, &StationWindow::PortChanged);
  connect(setup_, &SetupPanel::setupChanged, this, &StationWindow::SetupChanged);
  connect(setup_, &SetupPanel::browseHexFile, this, [this] {
    const QString file = QFileDialog::getOpenFileName(this, "HEX file", {}, "Intel HEX file (*.hex)");
    if (!file.isEmpty()) setup_->ChooseHexFile(file);
  });
  connect(setup_, &SetupPanel::browseDatabase, this, [this] {
    const QString file = QFileDialog::getSaveFileName(this, "Records file", {}, "SQLite database (*.db)",
                                                      nullptr, QFileDialog::DontConfirmOverwrite);
    if (!file.isEmpty()) setup_->ChooseDatabase(file);
  });
  connect(refresh, &QPushButton::clicked, this, &StationWindow::RefreshRecords);
  connect(exportCsv, &QPushButton::clicked, this, [this] {
    const QString file = QFileDialog::getSaveFileName(this, "Export records", "records.csv", "CSV (*.csv)");
    if (file.isEmpty()) return;
    if (const std::string error = ExportCsv(file.toStdString()); !error.empty()) ShowProblem(Q(error));
  });

  resize(1024, 720);
  if (!setupFile_.empty()) {
    std::string error;
    const StationSetup kept = LoadSetup(setupFile_, error);
    setup_->SetSetup(kept);
    geometry_ = kept.windowGeometry;
    if (!geometry_.empty()) restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(geometry_)));
    if (!error.empty()) ShowProblem(Q(error));
  }
  const StationSetup setup = setup_->Setup();
  sounds_.Choose(setup.failSound, setup.passSound);
  ShowTiles(setup);
  ShowIdleState();
  RefreshYield();
  RefreshHeader();
  // Without a kept set-up the caller brings one (UseSetup), and with it the records to read.
  if (!setupFile_.empty()) RefreshRecords();
}

StationWindow::~StationWindow() {
  run_.reset();  // stops and joins the units before anything they report to goes
  JoinReader();
  table_->setModel(nullptr);
}

void StationWindow::ShowAsKept(bool kiosk) {
  kiosk_ = kiosk;
  if (kiosk)
    showFullScreen();
  else if (geometry_.empty())
    showMaximized();  // the first time: a line's screen is the station's
  else
    show();
}

void StationWindow::ToggleFullScreen() {
  if (kiosk_) return;  // a kiosk stays full screen
  if (isFullScreen())
    showNormal();
  else
    showFullScreen();
}

void StationWindow::UseSetup(const StationSetup& setup, std::map<std::string, std::string> devices) {
  devices_ = std::move(devices);
  setup_->SetSetup(setup);
  SetupChanged();
}

bool StationWindow::SaveKept(const StationSetup& setup) {
  if (setupFile_.empty() || job_) return true;  // a job's set-up is the job's, not the kept one
  StationSetup kept = setup;
  kept.windowGeometry = geometry_;
  std::string error;
  if (SaveSetup(setupFile_, kept, error)) return true;
  ShowProblem(Q(error));
  return false;
}

void StationWindow::SetupChanged() {
  const StationSetup setup = setup_->Setup();
  sounds_.Choose(setup.failSound, setup.passSound);
  if (!Running()) ShowTiles(setup);
  SaveKept(setup);
  if (!Running()) ShowIdleState();
  RefreshHeader();
  // The records are read again only for another database or file, not for every setting.
  if (setup.database != readFor_.database || setup.hexFile != readFor_.hexFile) RefreshRecords();
}

// New tiles only for another list of units: switching one off or on keeps the others' results.
void StationWindow::ShowTiles(const StationSetup& setup) {
  std::vector<std::pair<std::string, std::string>> units;
  for (const std::string& unit : setup.units) {
    const auto label = setup.unitLabels.find(unit);
    units.emplace_back(unit, label != setup.unitLabels.end() ? label->second
                                                             : DefaultUnitLabel(Q(unit)).toStdString());
  }
  if (units != shownUnits_) {
    shownUnits_ = units;
    tileUnits_ = setup.units;
    std::vector<TileGrid::Unit> tiles;
    for (const auto& [port, label] : units) tiles.push_back({Q(port), Q(label)});
    grid_->SetUnits(tiles);
    for (int tile = 0; tile < grid_->Count(); ++tile) grid_->Tile(tile).SetCounts(UnitTally(tileUnits_[tile]));
  }
  for (int tile = 0; tile < grid_->Count(); ++tile) {
    UnitTile& shown = grid_->Tile(tile);
    const bool off = setup.unitsOff.contains(tileUnits_[tile]);
    if (off && shown.CurrentState() != UnitTile::State::Off) shown.ShowOff();
    if (!off && shown.CurrentState() == UnitTile::State::Off) shown.ShowIdle();
  }
  WatchPorts();
}

// Every unit that no run uses and that is switched on.
void StationWindow::WatchPorts() {
  const StationSetup setup = setup_->Setup();
  std::map<int, PortWatch::Port> ports;
  if (static_cast<int>(setup.units.size()) == grid_->Count()) {
    const production::RunRequest all = RunRequestFor(setup, true, devices_);
    for (int tile = 0; tile < grid_->Count(); ++tile) {
      if (live_.contains(tile) || setup.unitsOff.contains(tileUnits_[tile])) continue;
      ports[tile] = {all.units[static_cast<std::size_t>(tile)].port,
                     all.units[static_cast<std::size_t>(tile)].devicePath};
    }
  }
  watch_.Watch(std::move(ports));
}

void StationWindow::PortChanged(int tile) {
  if (tile < 0 || tile >= grid_->Count() || live_.contains(tile)) return;
  UnitTile& shown = grid_->Tile(tile);
  if (const auto problem = watch_.ProblemOf(tile))
    shown.ShowOffline(Q(problem->why), Q(problem->hint));
  else if (shown.CurrentState() == UnitTile::State::Offline)
    shown.ShowWaiting(kReady);
}

void StationWindow::ShowTileMenu(int tile, const QPoint& where) {
  if (tile < 0 || tile >= grid_->Count()) return;
  const bool off = grid_->Tile(tile).CurrentState() == UnitTile::State::Off;
  QMenu menu(this);
  QAction* toggle = menu.addAction(off ? "Switch on" : "Switch off");
  toggle->setEnabled(!Running() && !operatorMode_);
  if (Running()) menu.addAction("(after the run)")->setEnabled(false);
  connect(toggle, &QAction::triggered, this, [this, tile, off] { SetUnitOn(tile, off); });
  menu.exec(where);
}

void StationWindow::SetUnitOn(int unit, bool on) {
  if (Running() || operatorMode_ || unit < 0 || unit >= grid_->Count()) return;
  setup_->SetUnitOn(Q(tileUnits_[static_cast<std::size_t>(unit)]), on);
}

void StationWindow::StartRun(Mode mode) {
  if (Running()) return;
  if (const QString problem = setup_->Problem(); !problem.isEmpty()) {
    ShowProblem(problem);
    tabs_->setCurrentIndex(1);
    return;
  }
  const StationSetup setup = setup_->Setup();
  ShowTiles(setup);
  // The units switched off are left out of the run; the others keep their tiles.
  StationSetup run = setup;
  run.units.clear();
  runTiles_.clear();
  for (int tile = 0; tile < static_cast<int>(setup.units.size()); ++tile) {
    if (setup.unitsOff.contains(setup.units[static_cast<std::size_t>(tile)])) continue;
    run.units.push_back(setup.units[static_cast<std::size_t>(tile)]);
    runTiles_.push_back(tile);
  }
  if (runTiles_.empty()) {
    ShowProblem("Every unit is switched off: switch one on with a right-click on its tile.");
    return;
  }
  if (job_) {
    const char* missing = job_->confirmChecksum && !checksumConfirmed_ ? "its job checksum typed"
                          : job_->requireLot && jobs::IsBlank(lot_.toStdString()) ? "the lot"
                          : job_->requireOperator && jobs::IsBlank(operator_.toStdString()) ? "the operator"
                                                                                          : nullptr;
    if (missing) {
      ShowProblem(QString("This job needs %1 before the run: press Start or Auto.").arg(missing));
      return;
    }
  }
  live_ = std::set<int>(runTiles_.begin(), runTiles_.end());
  WatchPorts();
  for (int tile : runTiles_) grid_->Tile(tile).ShowWaiting("Looking for a chip");
  setup_->SetEditable(false);
  start_->setEnabled(false);
  auto_->setEnabled(false);
  stop_->setEnabled(true);
  mode_ = mode;
  recordsOffline_ = false;
  resultsWaiting_ = 0;
  runState_->setStyleSheet({});
  runState_->setText(RunningText());
  tabs_->setCurrentIndex(0);

  resultsThisRun_ = 0;
  runClock_.start();
  RunEvents events;
  events.unitChanged = [this](int unit, const production::UnitView& view) {
    if (unit >= 0 && unit < static_cast<int>(runTiles_.size())) ShowView(runTiles_[static_cast<std::size_t>(unit)], view);
  };
  events.result = [this](int unit, const production::ChipResult& result, bool recorded) {
    if (unit >= 0 && unit < static_cast<int>(runTiles_.size()))
      TakeResult(runTiles_[static_cast<std::size_t>(unit)], result, recorded);
  };
  events.ended = [this](const production::RunSummary& summary, const std::string& problem, bool recordsFailed) {
    RunEnded(summary, problem, recordsFailed);
  };
  production::RunRequest request = RunRequestFor(run, mode == Mode::Once, devices_);
  request.lot = lot_.toStdString();
  request.operatorName = operator_.toStdString();
  if (job_) {
    // The records name the job; every unit must hold its chip.
    request.jobName = jobs::JobName(jobPath_);
    request.jobChecksum = job_->checksum;
    request.expectedChip = job_->chip;
    if (job_->serial)
      request.sequence = {job_->serial->sequence, job_->serial->start, job_->serial->step, job_->serial->last};
  }
  run_ = std::make_unique<StationRun>(std::move(request), setup.hexFile, setup.database, queue_,
                                      std::move(events));
}

void StationWindow::StopRun() {
  if (!Running()) return;
  run_->Stop();
  stop_->setEnabled(false);
  runState_->setText("Stopping: every unit stops at its next exchange, resets and stops");
}

void StationWindow::ShowView(int tile, const production::UnitView& view) {
  if (tile < 0 || tile >= grid_->Count()) return;
  UnitTile& shown = grid_->Tile(tile);
  shown.SetChip(Q(view.chip));
  const QString serial = view.serial ? QString::number(*view.serial) : QString();
  using production::UnitPhase;
  switch (view.phase) {
    case UnitPhase::Offline: {
      const PortProblem problem = SplitPortFailure(view.message);
      shown.ShowOffline(Q(problem.why), Q(problem.hint));
      break;
    }
    case UnitPhase::Waiting: shown.ShowWaiting(kInsertChip); break;
    case UnitPhase::Programming:
      shown.ShowProgramming(Q(view.step));
      shown.ShowProgress(view.position, view.max);
      shown.SetSerial(serial);
      break;
    case UnitPhase::Passed:
    case UnitPhase::Failed:
      // The kind of the unit's own outcome decides, as the core reported it.
      if (!view.recorded)
        shown.ShowNotRecorded(serial, NotRecordedText(view), kPutAside);
      else if (view.kind == OutcomeKind::Success)
        shown.ShowPassed(serial, kTakeChipOut);
      else
        shown.ShowFailed(serial, Q(view.message), kTakeChipOut);
      break;
    // A stop cut the chip short: neither passed nor failed.
    case UnitPhase::Stopped:
      if (view.recorded)
        shown.ShowStopped(serial, Q(view.message));
      else
        shown.ShowNotRecorded(serial, NotRecordedText(view), kPutAside);
      break;
    case UnitPhase::Ended: UnitEnded(tile); break;
  }
  ShowRecordsState(view);
  if (watcher_) watcher_(tile, view);
}

// While the records are away the run state says so with the results waiting, as every face
// does; once they are back it says what the run does again.
void StationWindow::ShowRecordsState(const production::UnitView& view) {
  if (!Running() || (view.recordsOffline == recordsOffline_ && view.resultsWaiting == resultsWaiting_)) return;
  recordsOffline_ = view.recordsOffline;
  resultsWaiting_ = view.resultsWaiting;
  if (!stop_->isEnabled()) return;  // stopping, and saying so
  if (!recordsOffline_) {
    runState_->setStyleSheet({});
    runState_->setText(RunningText());
    return;
  }
  QString text = Q(std::string(production::kRecordsOffline));
  if (resultsWaiting_ > 0)
    text += resultsWaiting_ == 1 ? QString(": 1 result waiting") : QString(": %1 results waiting").arg(resultsWaiting_);
  ShowProblem(text + "; no new chip starts until the records answer");
}

QString StationWindow::RunningText() const {
  return mode_ == Mode::Auto ? "Auto: every unit programs each chip as it is inserted"
                             : "Programming the chip in every unit that holds one";
}

// The unit's loop has ended: a result stays in view (its chip is still to be taken out), and
// the station watches its port from now on.
void StationWindow::UnitEnded(int tile) {
  live_.erase(tile);
  UnitTile& shown = grid_->Tile(tile);
  if (!ShowsResult(shown.CurrentState()) && shown.CurrentState() != UnitTile::State::Offline) shown.ShowIdle();
  WatchPorts();
}

void StationWindow::TakeResult(int tile, const production::ChipResult& result, bool recorded) {
  ++resultsThisRun_;
  // A number handed out is spent, recorded or not.
  if (result.serial) {
    lastSerial_ = std::max(lastSerial_.value_or(0), *result.serial);
    ShowNextSerial();
  }
  production::Tally& unit = unitTallies_[result.port];
  if (recorded) {
    records_.AddResult(result);
    production::ChipRecord record;
    record.filePath = std::filesystem::absolute(setup_->Setup().hexFile).string();
    record.fileSha256 = fileDigest_;
    record.result = result;
    allRecords_.push_back(std::move(record));
    if (tabs_->currentIndex() == kReportTab) ShowReport();
    unit.Add(result.state, result.kind);
    file_.Add(result.state, result.kind);
  } else {
    // In no record: counted apart, and in neither the records' table nor the file's yield.
    unit.AddNotRecorded(result.state);
  }
  if (tile >= 0 && tile < grid_->Count()) grid_->Tile(tile).SetCounts(unit);
  if (!recorded || result.state == production::ChipResultState::Failed) sounds_.Failed();
  if (recorded && result.state == production::ChipResultState::Passed) sounds_.Passed();
  RefreshYield();
  RefreshHeader();
}

void StationWindow::RunEnded(const production::RunSummary&, const std::string& problem, bool recordsFailed) {
  run_.reset();
  ranSeconds_ += runClock_.elapsed() / 1000.0;
  runClock_.invalidate();
  // Nothing is live any more; a result stays in view until the next run.
  for (int tile : std::set<int>(live_)) UnitEnded(tile);
  live_.clear();
  WatchPorts();
  ApplyLock();
  ShowIdleState();
  if (!problem.empty())
    ShowProblem(Q(problem));
  else if (mode_ == Mode::Once && resultsThisRun_ == 0)
    runState_->setText("Start found no chip in any socket: insert the chips, then press Start");
  RefreshHeader();
  emit runEnded();
  if (closeWhenEnded_) {
    // The window that would show it goes: the station's exit says it instead.
    if (recordsFailed) closingRecordsFailure_ = problem;
    close();
    return;
  }
  RefreshRecords();
}

void StationWindow::ShowProblem(const QString& problem) {
  runState_->setStyleSheet("color: #c62828; font-weight: bold;");
  runState_->setText(problem);
}

void StationWindow::ShowIdleState() {
  start_->setEnabled(true);
  auto_->setEnabled(true);
  stop_->setEnabled(false);
  const QString problem = setup_->Problem();
  if (problem.isEmpty()) {
    runState_->setStyleSheet({});
    runState_->setText("Stopped: press Start to program the chips in the sockets, or Auto");
  } else {
    ShowProblem(problem);
  }
}

// The database hands out the number after the last one it recorded, or the first number of
// the set-up when it has handed out none.
void StationWindow::ShowNextSerial() {
  setup_->SetNextSerial(lastSerial_ ? *lastSerial_ + 1
                                    : static_cast<std::int64_t>(setup_->Setup().serialStart));
  RefreshHeader();
}

void StationWindow::RefreshHeader() {
  const StationSetup setup = setup_->Setup();
  JobView view;
  const QString file = Q(setup.hexFile);
  view.name = job_ ? Q(jobs::JobName(jobPath_)) : QFileInfo(file).fileName();
  view.lot = lot_;
  view.operatorName = operator_;
  if (!file.isEmpty()) {
    // Read once per file, not on every result.
    if (previewOf_ != setup.hexFile) {
      preview_ = PreviewHexFile(setup.hexFile);
      previewOf_ = setup.hexFile;
    }
    view.checksum = Q(preview_.checksum);
    view.chip = Q(preview_.chip);
  }
  if (job_) {
    view.checksum = Q(job_->checksum);
    view.chip = Q(job_->chip);
  }
  if (setup.serialEnabled)
    view.nextSerial = lastSerial_ ? *lastSerial_ + 1 : static_cast<std::int64_t>(setup.serialStart);
  const production::Tally session = SessionTally();
  view.count = session.passed;
  view.target = setup.target;
  const double seconds = ranSeconds_ + (runClock_.isValid() ? runClock_.elapsed() / 1000.0 : 0.0);
  if (session.passed > 0 && view.target > view.count && seconds > 0)
    view.secondsLeft = (view.target - view.count) * seconds / session.passed;
  header_->SetNameCaption(job_ ? "Job" : "File");
  header_->Show(view);
  setWindowTitle(view.name.isEmpty() ? QString("Quorvel Station") : view.name + " - Quorvel Station");
}

// The report over the records read and the results since; built when it is looked at.
void StationWindow::ShowReport() {
  report_->Show(allRecords_);
}

production::Tally StationWindow::UnitTally(const std::string& unit) const {
  const auto found = unitTallies_.find(unit);
  return found == unitTallies_.end() ? production::Tally{} : found->second;
}

// The header's count is the sum of the tiles' counts, by construction.
production::Tally StationWindow::SessionTally() const {
  production::Tally sum;
  for (const auto& [unit, tally] : unitTallies_) sum.Add(tally);
  return sum;
}

void StationWindow::RefreshYield() {
  sessionYield_->setText("Since the window opened: " + TallyText(SessionTally()));
  fileYield_->setText("This file: " + TallyText(file_));
}

QString StationWindow::RunStateText() const { return runState_->text(); }
QString StationWindow::SessionYieldText() const { return sessionYield_->text(); }
QString StationWindow::FileYieldText() const { return fileYield_->text(); }
QString StationWindow::ReportText() const { return report_->Text(); }

std::string StationWindow::ExportCsv(const std::string& path) {
  if (const std::error_code error = WriteFileAtomically(path, records_.ToCsv()))
    return path + ": " + error.message();
  return {};
}

void StationWindow::RefreshRecords() {
  if (Running()) return;
  if (reading_) {
    readAgain_ = true;
    return;
  }
  const StationSetup setup = setup_->Setup();
  if (!setup_->DatabaseProblem().isEmpty()) return;
  readFor_ = setup;
  reading_ = true;
  reader_ = std::thread([this, database = setup.database, file = setup.hexFile] {
    std::vector<production::ChipRecord> records;
    std::string digest, error;
    try {
      digest = production::FileSha256(file);
      records = ReadRecords(database);
    } catch (const std::exception& failure) {
      error = failure.what();
    } catch (...) {
      error = "the records could not be read: an unknown error";
    }
    queue_.Post([this, records = std::move(records), digest, error] {
      JoinReader();  // it has nothing left to do but return
      reading_ = false;
      // The set-up changed while this was read: what it read is of the old one.
      if (readAgain_) {
        readAgain_ = false;
        RefreshRecords();
        return;
      }
      if (!error.empty()) {
        report_->ShowProblem(Q(error));
      } else {
        records_.SetRecords(records);
        if (tabs_->currentWidget() == recordsPage_)
          table_->resizeColumnsToContents();
        else
          recordsToSize_ = true;
        allRecords_ = records;
        fileDigest_ = digest;
        lastSerial_.reset();
        for (const auto& record : records)
          if (record.result.serial) lastSerial_ = std::max(lastSerial_.value_or(0), *record.result.serial);
        ShowNextSerial();
        file_ = {};
        for (const auto& record : records)
          if (!digest.empty() && record.fileSha256 == digest) file_.Add(record.result.state, record.result.kind);
        ShowReport();
      }
      RefreshYield();
      emit recordsRefreshed();
    });
  });
}

void StationWindow::JoinReader() {
  if (reader_.joinable()) reader_.join();
}

void StationWindow::StopAndClose() {
  closeWhenEnded_ = true;
  if (QWidget* asking = QApplication::activeModalWidget()) asking->close();
  // While the window asks, it is already closing and close() does nothing: the run is told
  // to stop here, and the window closes when it has ended.
  if (Running()) {
    StopRun();
    runState_->setText("Stopping every unit, then the window closes");
  } else {
    close();
  }
}

void StationWindow::closeEvent(QCloseEvent* event) {
  // A kiosk with a job that has a supervisor password closes only for the supervisor.
  if (kiosk_ && operatorMode_ && job_ && job_->supervisorPassword && !closeWhenEnded_) {
    bool ok = false;
    const QString password = QInputDialog::getText(this, "Close the station", "Supervisor password:",
                                                   QLineEdit::Password, {}, &ok);
    if (!ok || !jobs::VerifyPassword(password.toStdString(), *job_->supervisorPassword)) {
      if (ok) ShowProblem("Wrong password: the station stays open.");
      event->ignore();
      return;
    }
  }
  if (run_ && !closeWhenEnded_) {
    // Chips are in the sockets: closing stops them part way, so the operator decides.
    QMessageBox ask(QMessageBox::Question, "Quorvel Station",
                    "Chips are being programmed. Stop every unit and close the window, or go on "
                    "with the run?",
                    QMessageBox::NoButton, this);
    QPushButton* stopAndClose = ask.addButton("Stop and close", QMessageBox::DestructiveRole);
    QPushButton* goOn = ask.addButton("Go on", QMessageBox::RejectRole);
    ask.setDefaultButton(goOn);
    ask.setEscapeButton(goOn);
    ask.exec();
    // Told to stop and close meanwhile (StopAndClose), the question's answer does not count.
    if (!closeWhenEnded_ && (ask.clickedButton() != stopAndClose || !run_)) {
      event->ignore();
      return;
    }
  }
  // The units stop at their next exchange and commit what they did; the window stays
  // responsive meanwhile and closes once the last of them has ended.
  if (run_) {
    closeWhenEnded_ = true;
    StopRun();
    runState_->setText("Stopping every unit, then the window closes");
    event->ignore();
    return;
  }
  if (!kiosk_) geometry_ = saveGeometry().toBase64().toStdString();  // maximised or not, as left
  SaveKept(setup_->Setup());
  JoinReader();
  event->accept();
}

bool StationWindow::UseJob(const jobs::Job& job, const std::string& path, std::string& error) {
  const std::filesystem::path folder = PrivateSettingsFolder(error);
  if (folder.empty()) return false;
  // The run loads its image from a file of the station's own, written from the job's bytes.
  const std::string image = (folder / ("job-" + job.checksum + ".hex")).string();
  if (const std::error_code failure = WriteFileAtomically(image, job.image.text, 0600)) {
    error = image + ": " + failure.message();
    return false;
  }
  static constexpr const char* kLevels[] = {"unprotected", "factory", "field", "full"};
  StationSetup setup = setup_->Setup();
  setup.hexFile = image;
  setup.protectionFromHex = job.protection == "hex";
  for (int level = 0; level < 4; ++level)
    if (job.protection == kLevels[level]) setup.protectionLevel = level;
  setup.autoVerify = job.autoVerify;
  setup.serialEnabled = job.serial.has_value();
  if (job.serial) {
    setup.serialAddress = static_cast<std::uint32_t>(job.serial->stamp.address);
    setup.serialFormat = job.serial->stamp.format.Name();
    setup.serialStart = static_cast<std::uint64_t>(job.serial->start);
  }
  job_ = job;
  jobPath_ = path;
  operatorMode_ = true;
  checksumConfirmed_ = false;
  setup_->SetSetup(setup);
  SetupChanged();
  ApplyLock();
  return true;
}

bool StationWindow::LeaveOperatorMode(const QString& password) {
  if (!operatorMode_) return true;
  if (job_ && job_->supervisorPassword &&
      !jobs::VerifyPassword(password.toStdString(), *job_->supervisorPassword)) {
    ShowProblem("Wrong password: the set-up stays locked.");
    return false;
  }
  operatorMode_ = false;
  ApplyLock();
  ShowIdleState();
  return true;
}

// Operator mode locks the set-up and the units' switches; a run locks the set-up too.
void StationWindow::ApplyLock() {
  setup_->SetEditable(!Running() && !operatorMode_);
  lockBar_->setVisible(job_.has_value());
  unlock_->setVisible(operatorMode_);
  if (job_)
    lockText_->setText(QString::fromStdString(
        (operatorMode_ ? "Operator mode: the job " : "Supervisor mode: the job ") + jobs::JobName(jobPath_) +
        " (job checksum " + job_->checksum + ") sets this station up" +
        (operatorMode_ ? "; only a supervisor may change it." : "; changes are not kept.")));
}

void StationWindow::RequestRun(Mode mode) {
  if (Running()) return;
  if (!setup_->Problem().isEmpty()) {
    StartRun(mode);  // which says what is wrong
    return;
  }
  RunStartDialog::Asked asked;
  asked.lot = lot_;
  asked.operatorName = operator_;
  if (job_) {
    asked.lotRequired = job_->requireLot;
    asked.operatorRequired = job_->requireOperator;
    if (job_->confirmChecksum && !checksumConfirmed_) asked.checksum = Q(job_->checksum);
  }
  RunStartDialog ask(asked, this);
  if (ask.exec() != QDialog::Accepted) return;
  lot_ = ask.Lot();
  operator_ = ask.OperatorName();
  if (!asked.checksum.isEmpty()) checksumConfirmed_ = true;
  RefreshHeader();
  StartRun(mode);
}

}  // namespace quorvel::station
