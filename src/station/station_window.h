#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <QMainWindow>

#include "job.h"
#include "line_model.h"
#include "result_sounds.h"
#include "station_setup.h"
#include "tally.h"
#include "run_engine.h"

class QTabWidget;

namespace quorvel::station {

class JobHeader;
class LineControl;
class LineView;
class OperatorLock;
class RecordsPage;
class ReportView;
class RunBar;
class SetupPanel;
class TileGrid;

// The production station: every unit as a tile under a header that says what the line makes,
// the run controls, the set-up, the records and the report. The line model holds what the
// station knows, the line control runs the line and feeds it, the views show it; the window
// only wires them, and asks the operator what only a dialog can.
class StationWindow : public QMainWindow {
  Q_OBJECT

 public:
  using Mode = LineModel::Mode;

  // `setupFile`: where the set-up is kept (empty: it is not kept, as in a simulation).
  explicit StationWindow(std::filesystem::path setupFile, QWidget* parent = nullptr);
  ~StationWindow() override;

  // The set-up to show, in place of the kept one (a simulation's), and the devices behind
  // unit names that are neither COM names nor paths ("SIM1").
  void UseSetup(const StationSetup& setup, std::map<std::string, std::string> devices = {});
  SetupPanel& Setup() { return *setup_; }
  TileGrid& Tiles();
  JobHeader& Header();
  RecordsModel& Records() { return model_.Records(); }
  // What the station knows of the line, as the views show it.
  LineModel& Line() { return model_; }
  ResultSounds& Sounds() { return sounds_; }
  ReportView& Report() { return *report_; }

  // Shows the window as it was left: where it was, or maximised the first time; `kiosk`:
  // full screen, for a line's own screen.
  void ShowAsKept(bool kiosk);
  void ToggleFullScreen();

  // Opens the station with the job's set-up, in operator mode: the set-up is locked until a
  // supervisor leaves it. The job's image goes to the private settings folder, from where
  // each run loads it. False, and why in `error`, when the image could not be put there.
  bool UseJob(const jobs::Job& job, const std::string& path, std::string& error);
  bool OperatorMode() const;
  // Leaves operator mode with the job's supervisor password (any, for a job without one);
  // false, and still locked, for a wrong one.
  bool LeaveOperatorMode(const QString& password);

  // What the Start and Auto buttons do: ask for the lot and operator (and, before a job's
  // first chip, its checksum when the job asks for it), then start.
  void RequestRun(Mode mode);
  QString Lot() const { return model_.Lot(); }
  QString OperatorName() const { return model_.OperatorName(); }

  // The run controls, with the lot and operator given last.
  void StartRun(Mode mode);
  void StopRun();
  bool Running() const;
  // Ends as closing the window does, without asking and leaving any question unanswered:
  // how a signal stops the station.
  void StopAndClose();
  // What the run the window's closing stopped found wrong with the records as it ended; empty
  // when nothing: the station's exit status and last words.
  const std::string& ClosingRecordsFailure() const { return closingRecordsFailure_; }
  // A unit switched off is left out of every run until it is switched on (its tile's menu).
  void SetUnitOn(int unit, bool on);
  QString RunStateText() const;
  QString SessionYieldText() const;
  QString FileYieldText() const;
  QString ReportText() const;
  // Each unit's counts since the window opened, by its name in the set-up.
  production::Tally UnitTally(const std::string& unit) const { return model_.UnitTally(unit); }

  // Writes the records table as CSV; the error when it could not.
  std::string ExportCsv(const std::string& path);
  // Reads the records and the report again, off the UI thread; not while a run adds to them.
  void RefreshRecords();

  // Called on the UI thread with each unit's view as it is shown, by tile (the simulated
  // line watches its sockets through this).
  using ViewWatcher = std::function<void(int unit, const production::UnitView& view)>;
  void SetViewWatcher(ViewWatcher watcher) { watcher_ = std::move(watcher); }

 signals:
  void runEnded();
  void recordsRefreshed();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void ConnectViews();
  void ConnectControls();
  void LoadKept();
  void RunFinished(const std::string& problem, bool recordsFailed);
  void RecordsRead(const QString& error);
  void TakeResult(const production::ChipResult& result, bool recorded);
  void SetupChanged();
  void ShowUnits();
  void RefreshHeader();
  void ShowReport();
  bool SaveKept(const StationSetup& setup);
  void ApplyLock();
  void StopBeforeClosing();

  std::filesystem::path setupFile_;
  LineModel model_;
  ResultSounds sounds_;
  RunBar* bar_;
  QTabWidget* tabs_;
  LineView* line_;
  SetupPanel* setup_;
  OperatorLock* lock_;
  RecordsPage* recordsPage_;
  ReportView* report_;
  std::unique_ptr<LineControl> control_;
  bool closeWhenEnded_ = false;  // closed in the middle of a run
  std::string closingRecordsFailure_;
  std::string geometry_;  // the window's place, kept with the set-up
  ViewWatcher watcher_;
};

}  // namespace quorvel::station
