#include "station_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

#include "job_setup.h"
#include "line_control.h"
#include "line_view.h"
#include "operator_lock.h"
#include "records_page.h"
#include "report_page.h"
#include "report_view.h"
#include "run_bar.h"
#include "run_start_dialog.h"
#include "stop_question.h"
#include "setup_page.h"
#include "setup_panel.h"

namespace quorvel::station {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

constexpr int kSetupTab = 1;
constexpr int kReportTab = 3;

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
  auto* setupPage = new SetupPage(tabs_);
  setup_ = &setupPage->Panel();
  lock_ = &setupPage->Lock();
  tabs_->addTab(setupPage, "Set-up");
  recordsPage_ = new RecordsPage(model_.Records(), tabs_);
  tabs_->addTab(recordsPage_, "Records");
  auto* reportPage = new ReportPage(tabs_);
  report_ = &reportPage->Report();
  tabs_->addTab(reportPage, "Report");
  connect(reportPage, &ReportPage::problem, &model_, &LineModel::ShowProblem);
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
  connect(line_, &LineView::switchAsked, this, &StationWindow::SetUnitOn);
}

void StationWindow::ConnectControls() {
  connect(bar_, &RunBar::startClicked, this, [this] { RequestRun(Mode::Once); });
  connect(bar_, &RunBar::autoClicked, this, [this] { RequestRun(Mode::Auto); });
  connect(bar_, &RunBar::stopClicked, this, &StationWindow::StopRun);
  connect(lock_, &OperatorLock::leaveAsked, this, &StationWindow::LeaveOperatorMode);
  connect(new QShortcut(Qt::Key_F11, this), &QShortcut::activated, this, &StationWindow::ToggleFullScreen);
  connect(setup_, &SetupPanel::setupChanged, this, &StationWindow::SetupChanged);
  connect(recordsPage_, &RecordsPage::refreshClicked, this, &StationWindow::RefreshRecords);
  connect(recordsPage_, &RecordsPage::problem, &model_, &LineModel::ShowProblem);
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

void StationWindow::ShowAsKept(bool kiosk) { lock_->ShowAsKept(*this, kiosk, !geometry_.empty()); }
void StationWindow::ToggleFullScreen() { lock_->ToggleFullScreen(*this); }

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
  sounds_.Announce(result.state, recorded);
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
  line_->ShowHeader(view, model_.Job().has_value());
  setWindowTitle(view.name.isEmpty() ? QString("Quorvel Station") : view.name + " - Quorvel Station");
}

// The report over the records read and the results since; built when it is looked at.
void StationWindow::ShowReport() { report_->Show(model_.AllRecords()); }

QString StationWindow::RunStateText() const { return bar_->RunStateText(); }
QString StationWindow::SessionYieldText() const { return bar_->SessionYieldText(); }
QString StationWindow::FileYieldText() const { return bar_->FileYieldText(); }
QString StationWindow::ReportText() const { return report_->Text(); }

std::string StationWindow::ExportCsv(const std::string& path) { return recordsPage_->ExportCsv(path); }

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

void StationWindow::closeEvent(QCloseEvent* event) {
  // A kiosk with a job that has a supervisor password closes only for the supervisor.
  bool wrongPassword = false;
  if (!closeWhenEnded_ && !lock_->AllowsClosing(this, wrongPassword)) {
    if (wrongPassword) model_.ShowProblem("Wrong password: the station stays open.");
    event->ignore();
    return;
  }
  // Chips are in the sockets: closing stops them part way, so the operator decides. Told to
  // stop and close meanwhile (StopAndClose), the question's answer does not count.
  if (Running() && !closeWhenEnded_) {
    const bool stop = AskToStopAndClose(this);
    if (!closeWhenEnded_ && (!stop || !Running())) {
      event->ignore();
      return;
    }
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
  StationSetup setup = setup_->Setup();
  if (!SetupForJob(job, setup, error)) return false;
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
void StationWindow::ApplyLock() {
  setup_->SetEditable(!Running() && !OperatorMode());
  line_->SetSwitchesLocked(OperatorMode());
}

void StationWindow::RequestRun(Mode mode) {
  if (Running()) return;
  if (!setup_->Problem().isEmpty() || !model_.SerialsUsedUp().isEmpty()) {
    StartRun(mode);  // which says what is wrong
    return;
  }
  if (RunStartDialog::AskFor(model_, this)) StartRun(mode);
}

}  // namespace quorvel::station
