#include "station_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

#include "files/atomic_file.h"
#include "job_header.h"
#include "line_control.h"
#include "line_view.h"
#include "link/serial_devices.h"
#include "operator_lock.h"
#include "records_page.h"
#include "report_view.h"
#include "run_bar.h"
#include "run_start_dialog.h"
#include "settings/settings_folder.h"
#include "setup_panel.h"
#include "tile_grid.h"

namespace quorvel::station {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

constexpr int kSetupTab = 1;
constexpr int kReportTab = 3;

QScrollArea* Scrolling(QWidget* page, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setWidget(page);
  scroll->setWidgetResizable(true);
  return scroll;
}

}  // namespace

StationWindow::StationWindow(std::filesystem::path setupFile, QWidget* parent)
    : QMainWindow(parent), setupFile_(std::move(setupFile)) {
  setWindowTitle("Quorvel Station");
  auto* central = new QWidget(this);
  setCentralWidget(central);
  bar_ = new RunBar(model_, central);
  tabs_ = new QTabWidget(central);
  line_ = new LineView(model_, tabs_);
  tabs_->addTab(line_, "Line");
  tabs_->addTab(SetupPage(), "Set-up");
  recordsPage_ = new RecordsPage(model_.Records(), tabs_);
  tabs_->addTab(recordsPage_, "Records");
  tabs_->addTab(ReportPage(), "Report");
  auto* layout = new QVBoxLayout(central);
  layout->addWidget(bar_);
  layout->addWidget(tabs_, 1);
  control_ = std::make_unique<LineControl>(model_, *setup_);
  ConnectViews();
  ConnectControls();

  resize(1024, 720);
  LoadKept();
  const StationSetup setup = setup_->Setup();
  sounds_.Choose(setup.failSound, setup.passSound);
  ShowUnits();
  model_.ShowIdle(setup_->Problem());
  RefreshHeader();
  // Without a kept set-up the caller brings one (UseSetup), and with it the records to read.
  if (!setupFile_.empty()) RefreshRecords();
}

StationWindow::~StationWindow() { control_.reset(); }

QWidget* StationWindow::SetupPage() {
  auto* page = new QWidget(tabs_);
  lock_ = new OperatorLock(page);
  setup_ = new SetupPanel;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(lock_);
  layout->addWidget(Scrolling(setup_, page), 1);
  QStringList found;
  for (const SerialDevice& device : FindSerialDevices()) found << Q(device.StableName());
  setup_->SetFoundPorts(found);
  setup_->SetSerialFormats({"u32le", "u32be", "u16le", "bcd8", "ascii8"});
  return page;
}

QWidget* StationWindow::ReportPage() {
  report_ = new ReportView(tabs_);
  connect(report_, &ReportView::saveRequested, this, &StationWindow::SavePicture);
  return Scrolling(report_, tabs_);
}

// What the model says goes to the views that the model does not reach by itself.
void StationWindow::ConnectViews() {
  connect(&model_, &LineModel::talliesChanged, this, &StationWindow::RefreshHeader);
  connect(&model_, &LineModel::nextSerialChanged, this,
          [this] { setup_->SetNextSerial(model_.NextSerial(setup_->Setup())); });
  connect(&model_, &LineModel::resultTaken, this, &StationWindow::TakeResult);
  connect(&model_, &LineModel::viewShown, this, [this](int tile, const production::UnitView& view) {
    if (watcher_) watcher_(tile, view);
  });
  connect(tabs_, &QTabWidget::currentChanged, this, [this] {
    if (tabs_->currentIndex() == kReportTab) ShowReport();
  });
  connect(&line_->Tiles(), &TileGrid::tileMenuRequested, this, &StationWindow::ShowTileMenu);
}

void StationWindow::ConnectControls() {
  connect(bar_, &RunBar::startClicked, this, [this] { RequestRun(Mode::Once); });
  connect(bar_, &RunBar::autoClicked, this, [this] { RequestRun(Mode::Auto); });
  connect(bar_, &RunBar::stopClicked, this, &StationWindow::StopRun);
  connect(lock_, &OperatorLock::leaveAsked, this, &StationWindow::LeaveOperatorMode);
  connect(new QShortcut(Qt::Key_F11, this), &QShortcut::activated, this, &StationWindow::ToggleFullScreen);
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
  connect(recordsPage_, &RecordsPage::refreshClicked, this, &StationWindow::RefreshRecords);
  connect(recordsPage_, &RecordsPage::exportClicked, this, &StationWindow::ExportAsked);
  connect(control_.get(), &LineControl::runFinished, this, &StationWindow::RunFinished);
  connect(control_.get(), &LineControl::recordsRead, this, &StationWindow::RecordsRead);
}

void StationWindow::LoadKept() {
  if (setupFile_.empty()) return;
  std::string error;
  const StationSetup kept = LoadSetup(setupFile_, error);
  setup_->SetSetup(kept);
  geometry_ = kept.windowGeometry;
  if (!geometry_.empty()) restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(geometry_)));
  if (!error.empty()) model_.ShowProblem(Q(error));
}

TileGrid& StationWindow::Tiles() { return line_->Tiles(); }
JobHeader& StationWindow::Header() { return line_->Header(); }
bool StationWindow::OperatorMode() const { return lock_->OperatorMode(); }
bool StationWindow::Running() const { return control_->Running(); }

void StationWindow::ShowAsKept(bool kiosk) {
  lock_->SetKiosk(kiosk);
  if (kiosk)
    showFullScreen();
  else if (geometry_.empty())
    showMaximized();  // the first time: a line's screen is the station's
  else
    show();
}

void StationWindow::ToggleFullScreen() {
  if (lock_->Kiosk()) return;  // a kiosk stays full screen
  if (isFullScreen())
    showNormal();
  else
    showFullScreen();
}

void StationWindow::UseSetup(const StationSetup& setup, std::map<std::string, std::string> devices) {
  control_->SetDevices(std::move(devices));
  setup_->SetSetup(setup);
  SetupChanged();
}

bool StationWindow::SaveKept(const StationSetup& setup) {
  if (setupFile_.empty() || model_.Job()) return true;  // a job's set-up is the job's, not the kept one
  StationSetup kept = setup;
  kept.windowGeometry = geometry_;
  std::string error;
  if (SaveSetup(setupFile_, kept, error)) return true;
  model_.ShowProblem(Q(error));
  return false;
}

void StationWindow::SetupChanged() {
  const StationSetup setup = setup_->Setup();
  sounds_.Choose(setup.failSound, setup.passSound);
  if (!Running()) ShowUnits();
  SaveKept(setup);
  if (!Running()) model_.ShowIdle(setup_->Problem());
  RefreshHeader();
  // The records are read again only for another database or file, not for every setting.
  control_->RefreshRecordsIfOther(setup);
}

void StationWindow::ShowUnits() { control_->ShowUnits(setup_->Setup()); }

void StationWindow::ShowTileMenu(int tile, const QPoint& where) {
  if (tile < 0 || tile >= model_.Count()) return;
  const bool off = model_.At(tile).shown.state == UnitState::Off;
  QMenu menu(this);
  QAction* toggle = menu.addAction(off ? "Switch on" : "Switch off");
  toggle->setEnabled(!Running() && !OperatorMode());
  if (Running()) menu.addAction("(after the run)")->setEnabled(false);
  connect(toggle, &QAction::triggered, this, [this, tile, off] { SetUnitOn(tile, off); });
  menu.exec(where);
}

void StationWindow::SetUnitOn(int unit, bool on) {
  if (Running() || OperatorMode() || unit < 0 || unit >= model_.Count()) return;
  setup_->SetUnitOn(model_.At(unit).port, on);
}

void StationWindow::StartRun(Mode mode) {
  if (Running()) return;
  if (const QString problem = setup_->Problem(); !problem.isEmpty()) {
    model_.ShowProblem(problem);
    tabs_->setCurrentIndex(kSetupTab);
    return;
  }
  ShowUnits();
  if (!control_->Start(mode)) return;
  setup_->SetEditable(false);
  tabs_->setCurrentIndex(0);
}

void StationWindow::StopRun() { control_->Stop(); }

void StationWindow::TakeResult(const production::ChipResult& result, bool recorded) {
  if (recorded && tabs_->currentIndex() == kReportTab) ShowReport();
  if (!recorded || result.state == production::ChipResultState::Failed) sounds_.Failed();
  if (recorded && result.state == production::ChipResultState::Passed) sounds_.Passed();
}

void StationWindow::RunFinished(const std::string& problem, bool recordsFailed) {
  ApplyLock();
  emit runEnded();
  if (closeWhenEnded_) {
    // The window that would show it goes: the station's exit says it instead.
    if (recordsFailed) closingRecordsFailure_ = problem;
    close();
    return;
  }
  RefreshRecords();
}

void StationWindow::RefreshHeader() {
  const JobView view = model_.Header(setup_->Setup());
  Header().SetNameCaption(model_.Job() ? "Job" : "File");
  Header().Show(view);
  setWindowTitle(view.name.isEmpty() ? QString("Quorvel Station") : view.name + " - Quorvel Station");
}

// The report over the records read and the results since; built when it is looked at.
void StationWindow::ShowReport() { report_->Show(model_.AllRecords()); }

void StationWindow::SavePicture(int chart) {
  const QString name = Q(report_->Charts().at(static_cast<std::size_t>(chart)).name);
  const QString file = QFileDialog::getSaveFileName(this, "Save picture", name + ".png",
                                                    "PNG picture (*.png);;SVG picture (*.svg)");
  if (file.isEmpty()) return;
  if (const std::string error = report_->SavePicture(chart, file); !error.empty()) model_.ShowProblem(Q(error));
}

QString StationWindow::RunStateText() const { return bar_->RunStateText(); }
QString StationWindow::SessionYieldText() const { return bar_->SessionYieldText(); }
QString StationWindow::FileYieldText() const { return bar_->FileYieldText(); }
QString StationWindow::ReportText() const { return report_->Text(); }

std::string StationWindow::ExportCsv(const std::string& path) {
  if (const std::error_code error = WriteFileAtomically(path, Records().ToCsv())) return path + ": " + error.message();
  return {};
}

void StationWindow::ExportAsked() {
  const QString file = QFileDialog::getSaveFileName(this, "Export records", "records.csv", "CSV (*.csv)");
  if (file.isEmpty()) return;
  if (const std::string error = ExportCsv(file.toStdString()); !error.empty()) model_.ShowProblem(Q(error));
}

void StationWindow::RefreshRecords() { control_->RefreshRecords(); }

void StationWindow::RecordsRead(const QString& error) {
  if (!error.isEmpty()) {
    report_->ShowProblem(error);
  } else {
    recordsPage_->FitColumns();
    ShowReport();
  }
  emit recordsRefreshed();
}

void StationWindow::StopAndClose() {
  closeWhenEnded_ = true;
  if (QWidget* asking = QApplication::activeModalWidget()) asking->close();
  // While the window asks, it is already closing and close() does nothing: the run is told
  // to stop here, and the window closes when it has ended.
  if (Running())
    StopBeforeClosing();
  else
    close();
}

void StationWindow::StopBeforeClosing() {
  closeWhenEnded_ = true;
  StopRun();
  model_.SayRunState("Stopping every unit, then the window closes");
}

// Chips are in the sockets: closing stops them part way, so the operator decides. Told to
// stop and close meanwhile (StopAndClose), the question's answer does not count.
bool StationWindow::AskToStop() {
  QMessageBox ask(QMessageBox::Question, "Quorvel Station",
                  "Chips are being programmed. Stop every unit and close the window, or go on "
                  "with the run?",
                  QMessageBox::NoButton, this);
  QPushButton* stopAndClose = ask.addButton("Stop and close", QMessageBox::DestructiveRole);
  QPushButton* goOn = ask.addButton("Go on", QMessageBox::RejectRole);
  ask.setDefaultButton(goOn);
  ask.setEscapeButton(goOn);
  ask.exec();
  return closeWhenEnded_ || (ask.clickedButton() == stopAndClose && Running());
}

void StationWindow::closeEvent(QCloseEvent* event) {
  // A kiosk with a job that has a supervisor password closes only for the supervisor.
  if (lock_->CloseNeedsPassword() && !closeWhenEnded_) {
    QString password;
    const bool ok = OperatorLock::AskPassword(this, "Close the station", password);
    if (!ok || !lock_->IsSupervisor(password)) {
      if (ok) model_.ShowProblem("Wrong password: the station stays open.");
      event->ignore();
      return;
    }
  }
  if (Running() && !closeWhenEnded_ && !AskToStop()) {
    event->ignore();
    return;
  }
  // The units stop at their next exchange and commit what they did; the window stays
  // responsive meanwhile and closes once the last of them has ended.
  if (Running()) {
    StopBeforeClosing();
    event->ignore();
    return;
  }
  if (!lock_->Kiosk()) geometry_ = saveGeometry().toBase64().toStdString();  // maximised or not, as left
  SaveKept(setup_->Setup());
  control_->JoinReader();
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
  model_.UseJob(job, path);
  lock_->Lock(job, path);
  setup_->SetSetup(setup);
  SetupChanged();
  ApplyLock();
  return true;
}

bool StationWindow::LeaveOperatorMode(const QString& password) {
  if (!lock_->Leave(password)) {
    model_.ShowProblem("Wrong password: the set-up stays locked.");
    return false;
  }
  ApplyLock();
  model_.ShowIdle(setup_->Problem());
  return true;
}

// Operator mode locks the set-up and the units' switches; a run locks the set-up too.
void StationWindow::ApplyLock() { setup_->SetEditable(!Running() && !OperatorMode()); }

void StationWindow::RequestRun(Mode mode) {
  if (Running()) return;
  if (!setup_->Problem().isEmpty()) {
    StartRun(mode);  // which says what is wrong
    return;
  }
  RunStartDialog::Asked asked;
  asked.lot = model_.Lot();
  asked.operatorName = model_.OperatorName();
  if (const std::optional<jobs::Job>& job = model_.Job()) {
    asked.lotRequired = job->requireLot;
    asked.operatorRequired = job->requireOperator;
    if (job->confirmChecksum && !model_.ChecksumConfirmed()) asked.checksum = Q(job->checksum);
  }
  RunStartDialog ask(asked, this);
  if (ask.exec() != QDialog::Accepted) return;
  model_.SetLotAndOperator(ask.Lot(), ask.OperatorName());
  if (!asked.checksum.isEmpty()) model_.ConfirmChecksum();
  StartRun(mode);
}

}  // namespace quorvel::station
