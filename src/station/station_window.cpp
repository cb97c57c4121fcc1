#include "station_window.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "file_digest.h"
#include "files/atomic_file.h"
#include "link/serial_devices.h"
#include "production_report.h"
#include "records_store.h"
#include "report_text.h"
#include "run_settings.h"
#include "setup_panel.h"
#include "station_run.h"
#include "tile_grid.h"
#include "unit_tile.h"

namespace quorvel::station {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

const QString kInsertChip = "Insert a chip";
const QString kTakeChipOut = "Take the chip out";

QStringList PortsOf(const StationSetup& setup) {
  QStringList ports;
  for (const std::string& unit : setup.units) ports << Q(unit);
  return ports;
}

QPushButton* RunButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  QFont font = button->font();
  font.setPixelSize(20);
  font.setBold(true);
  button->setFont(font);
  button->setMinimumSize(130, 44);
  return button;
}

}  // namespace

StationWindow::StationWindow(std::filesystem::path setupFile, QWidget* parent)
    : QMainWindow(parent), setupFile_(std::move(setupFile)) {
  setWindowTitle("Quorvel Station");
  auto* central = new QWidget(this);
  setCentralWidget(central);

  start_ = RunButton("Start", central);
  start_->setToolTip("Program the chip in every unit that holds one, once");
  auto_ = RunButton("Auto", central);
  auto_->setToolTip("Keep every unit armed: program each chip as it is inserted");
  stop_ = RunButton("Stop", central);
  stop_->setToolTip("Stop every unit at its next exchange: a chip being programmed stops there, recorded as stopped, and the unit resets");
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
  grid_ = new TileGrid(tabs_);
  tabs_->addTab(grid_, "Line");
  setup_ = new SetupPanel;
  auto* setupScroll = new QScrollArea(tabs_);
  setupScroll->setWidget(setup_);
  setupScroll->setWidgetResizable(true);
  tabs_->addTab(setupScroll, "Set-up");

  auto* recordsPage = new QWidget(tabs_);
  table_ = new QTableView(recordsPage);
  table_->setModel(&records_);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->verticalHeader()->hide();
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  auto* exportCsv = new QPushButton("Export CSV...", recordsPage);
  auto* refresh = new QPushButton("Refresh", recordsPage);
  auto* recordButtons = new QHBoxLayout;
  recordButtons->addStretch(1);
  recordButtons->addWidget(refresh);
  recordButtons->addWidget(exportCsv);
  auto* recordsLayout = new QVBoxLayout(recordsPage);
  recordsLayout->addWidget(table_);
  recordsLayout->addLayout(recordButtons);
  tabs_->addTab(recordsPage, "Records");

  report_ = new QPlainTextEdit(tabs_);
  report_->setReadOnly(true);
  report_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  tabs_->addTab(report_, "Report");

  connect(tabs_, &QTabWidget::currentChanged, this, [this] {
    if (tabs_->currentWidget() == report_) ShowReport();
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

  connect(start_, &QPushButton::clicked, this, [this] { StartRun(Mode::Once); });
  connect(auto_, &QPushButton::clicked, this, [this] { StartRun(Mode::Auto); });
  connect(stop_, &QPushButton::clicked, this, &StationWindow::StopRun);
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

  if (!setupFile_.empty()) {
    std::string error;
    const StationSetup kept = LoadSetup(setupFile_, error);
    setup_->SetSetup(kept);
    if (!error.empty()) ShowProblem(Q(error));
  }
  grid_->SetPorts(PortsOf(setup_->Setup()));
  ShowIdleState();
  RefreshYield();
  // Without a kept set-up the caller brings one (UseSetup), and with it the records to read.
  if (!setupFile_.empty()) RefreshRecords();
  resize(1024, 720);
}

StationWindow::~StationWindow() {
  run_.reset();  // stops and joins the units before anything they report to goes
  JoinReader();
  table_->setModel(nullptr);
}

void StationWindow::UseSetup(const StationSetup& setup, std::map<std::string, std::string> devices) {
  devices_ = std::move(devices);
  setup_->SetSetup(setup);
  SetupChanged();
}

void StationWindow::SetupChanged() {
  const StationSetup setup = setup_->Setup();
  if (!Running()) grid_->SetPorts(PortsOf(setup));
  if (!setupFile_.empty()) {
    std::string error;
    if (!SaveSetup(setupFile_, setup, error)) ShowProblem(Q(error));
  }
  if (!Running()) ShowIdleState();
  // The records are read again only for another database or file, not for every setting.
  if (setup.database != readFor_.database || setup.hexFile != readFor_.hexFile) RefreshRecords();
}

void StationWindow::StartRun(Mode mode) {
  if (Running()) return;
  if (const QString problem = setup_->Problem(); !problem.isEmpty()) {
    ShowProblem(problem);
    tabs_->setCurrentIndex(1);
    return;
  }
  const StationSetup setup = setup_->Setup();
  grid_->SetPorts(PortsOf(setup));
  for (int unit = 0; unit < grid_->Count(); ++unit) grid_->Tile(unit).ShowWaiting("Looking for a chip");
  setup_->SetEditable(false);
  start_->setEnabled(false);
  auto_->setEnabled(false);
  stop_->setEnabled(true);
  runState_->setStyleSheet({});
  runState_->setText(mode == Mode::Auto ? "Auto: every unit programs each chip as it is inserted"
                                        : "Programming the chip in every unit that holds one");
  tabs_->setCurrentIndex(0);

  mode_ = mode;
  resultsThisRun_ = 0;
  RunEvents events;
  events.unitChanged = [this](int unit, const production::UnitView& view) { ShowView(unit, view); };
  events.result = [this](int, const production::ChipResult& result) { TakeResult(result); };
  events.ended = [this](const production::RunSummary& summary, const std::string& problem) {
    RunEnded(summary, problem);
  };
  run_ = std::make_unique<StationRun>(RunRequestFor(setup, mode == Mode::Once, devices_),
                                      setup.hexFile, setup.database, queue_, std::move(events));
}

void StationWindow::StopRun() {
  if (!Running()) return;
  run_->Stop();
  stop_->setEnabled(false);
  runState_->setText("Stopping: every unit stops at its next exchange, resets and stops");
}

void StationWindow::ShowView(int unit, const production::UnitView& view) {
  if (unit < 0 || unit >= grid_->Count()) return;
  UnitTile& tile = grid_->Tile(unit);
  tile.SetChip(Q(view.chip));
  tile.SetCounts(view.passed, view.failed);
  const QString serial = view.serial ? QString::number(*view.serial) : QString();
  using production::UnitPhase;
  switch (view.phase) {
    case UnitPhase::Offline: tile.ShowOffline(Q(view.message)); break;
    case UnitPhase::Waiting: tile.ShowWaiting(kInsertChip); break;
    case UnitPhase::Programming:
      tile.ShowProgramming(Q(view.step));
      tile.ShowProgress(view.position, view.max);
      tile.SetSerial(serial);
      break;
    case UnitPhase::Passed:
    case UnitPhase::Failed:
    case UnitPhase::Stopped:
      // The kind of the unit's own outcome decides, as the core reported it.
      if (view.kind == OutcomeKind::Success)
        tile.ShowPassed(serial, kTakeChipOut);
      else
        tile.ShowFailed(serial, Q(view.message), kTakeChipOut);
      break;
    case UnitPhase::Ended:
      // A result stays in view until the next run: the chip is still to be taken out.
      if (tile.CurrentState() != UnitTile::State::Passed &&
          tile.CurrentState() != UnitTile::State::Failed)
        tile.ShowIdle();
      break;
  }
  if (watcher_) watcher_(unit, view);
}

void StationWindow::TakeResult(const production::ChipResult& result) {
  ++resultsThisRun_;
  records_.AddResult(result);
  production::ChipRecord record;
  record.filePath = std::filesystem::absolute(setup_->Setup().hexFile).string();
  record.fileSha256 = fileDigest_;
  record.result = result;
  allRecords_.push_back(std::move(record));
  if (tabs_->currentWidget() == report_) ShowReport();
  if (result.serial) {
    lastSerial_ = std::max(lastSerial_.value_or(0), *result.serial);
    ShowNextSerial();
  }
  session_.Add(result.state);
  file_.Add(result.state);
  RefreshYield();
}

void StationWindow::RunEnded(const production::RunSummary&, const std::string& problem) {
  run_.reset();
  // Nothing is live any more; a result stays in view until the next run.
  for (int unit = 0; unit < grid_->Count(); ++unit) {
    UnitTile& tile = grid_->Tile(unit);
    if (tile.CurrentState() != UnitTile::State::Passed && tile.CurrentState() != UnitTile::State::Failed)
      tile.ShowIdle();
  }
  setup_->SetEditable(true);
  ShowIdleState();
  if (!problem.empty())
    ShowProblem(Q(problem));
  else if (mode_ == Mode::Once && resultsThisRun_ == 0)
    runState_->setText("Start found no chip in any socket: insert the chips, then press Start");
  emit runEnded();
  if (closeWhenEnded_) {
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
}

// The report over the records read and the results since; built when it is looked at.
void StationWindow::ShowReport() {
  report_->setPlainText(Q(production::ReportText(production::BuildReport(allRecords_))));
}

void StationWindow::RefreshYield() {
  sessionYield_->setText("Since the window opened: " + session_.Text());
  fileYield_->setText("This file: " + file_.Text());
}

QString StationWindow::RunStateText() const { return runState_->text(); }
QString StationWindow::SessionYieldText() const { return sessionYield_->text(); }
QString StationWindow::FileYieldText() const { return fileYield_->text(); }
QString StationWindow::ReportText() const { return report_->toPlainText(); }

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
      records = production::OpenRecordsStore(database)->ChipRecords({});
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
        report_->setPlainText(Q(error));
      } else {
        records_.SetRecords(records);
        table_->resizeColumnsToContents();  // once here, not on every result
        allRecords_ = records;
        fileDigest_ = digest;
        lastSerial_.reset();
        for (const auto& record : records)
          if (record.result.serial) lastSerial_ = std::max(lastSerial_.value_or(0), *record.result.serial);
        ShowNextSerial();
        file_ = {};
        for (const auto& record : records)
          if (!digest.empty() && record.fileSha256 == digest) file_.Add(record.result.state);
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

void StationWindow::closeEvent(QCloseEvent* event) {
  // The units stop at their next exchange and commit what they did; the window stays
  // responsive meanwhile and closes once the last of them has ended.
  if (run_) {
    closeWhenEnded_ = true;
    StopRun();
    runState_->setText("Stopping every unit, then the window closes");
    event->ignore();
    return;
  }
  JoinReader();
  event->accept();
}

}  // namespace quorvel::station
