#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <QElapsedTimer>
#include <QMainWindow>

#include "hex_preview.h"
#include "job.h"
#include "port_watch.h"
#include "records_model.h"
#include "result_sounds.h"
#include "station_setup.h"
#include "tally.h"
#include "ui_queue.h"
#include "run_engine.h"

class QLabel;
class QPushButton;
class QTabWidget;
class QTableView;

namespace quorvel::station {

class JobHeader;
class ReportView;
class SetupPanel;
class StationRun;
class TileGrid;

// The production station: every unit as a tile under a header that says what the line makes,
// the run controls, the set-up, the records and the report. The units' loops, the stamp and
// the records are the production layer's; this window starts and stops them and shows what
// each unit reports, never blocking on either. Between runs it watches the units' ports itself.
class StationWindow : public QMainWindow {
  Q_OBJECT

 public:
  enum class Mode { Once, Auto };

  // `setupFile`: where the set-up is kept (empty: it is not kept, as in a simulation).
  explicit StationWindow(std::filesystem::path setupFile, QWidget* parent = nullptr);
  ~StationWindow() override;

  // The set-up to show, in place of the kept one (a simulation's), and the devices behind
  // unit names that are neither COM names nor paths ("SIM1").
  void UseSetup(const StationSetup& setup, std::map<std::string, std::string> devices = {});
  SetupPanel& Setup() { return *setup_; }
  TileGrid& Tiles() { return *grid_; }
  JobHeader& Header() { return *header_; }
  RecordsModel& Records() { return records_; }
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
  bool OperatorMode() const { return operatorMode_; }
  // Leaves operator mode with the job's supervisor password (any, for a job without one);
  // false, and still locked, for a wrong one.
  bool LeaveOperatorMode(const QString& password);

  // What the Start and Auto buttons do: ask for the lot and operator (and, before a job's
  // first chip, its checksum when the job asks for it), then start.
  void RequestRun(Mode mode);
  QString Lot() const { return lot_; }
  QString OperatorName() const { return operator_; }

  // The run controls, with the lot and operator given last.
  void StartRun(Mode mode);
  void StopRun();
  bool Running() const { return run_ != nullptr; }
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
  production::Tally UnitTally(const std::string& unit) const;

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
  void ShowView(int tile, const production::UnitView& view);
  void TakeResult(int tile, const production::ChipResult& result, bool recorded);
  void ShowRecordsState(const production::UnitView& view);
  QString RunningText() const;
  void RunEnded(const production::RunSummary& summary, const std::string& problem, bool recordsFailed);
  void UnitEnded(int tile);
  void ShowProblem(const QString& problem);
  void ShowIdleState();
  void SetupChanged();
  void ShowTiles(const StationSetup& setup);
  void WatchPorts();
  void PortChanged(int tile);
  void ShowTileMenu(int tile, const QPoint& where);
  void RefreshYield();
  void RefreshHeader();
  void ShowNextSerial();
  void ShowReport();
  void JoinReader();
  bool SaveKept(const StationSetup& setup);
  production::Tally SessionTally() const;
  void ApplyLock();

  std::filesystem::path setupFile_;
  std::map<std::string, std::string> devices_;
  UiQueue queue_;
  JobHeader* header_;
  SetupPanel* setup_;
  TileGrid* grid_;
  QTabWidget* tabs_;
  QPushButton* start_;
  QPushButton* auto_;
  QPushButton* stop_;
  QLabel* runState_;
  QLabel* sessionYield_;
  QLabel* fileYield_;
  QWidget* recordsPage_;
  QTableView* table_;
  ReportView* report_;
  RecordsModel records_;
  ResultSounds sounds_;
  PortWatch watch_;
  std::vector<std::pair<std::string, std::string>> shownUnits_;  // port and label, by tile
  std::vector<std::string> tileUnits_;                          // the set-up's name, by tile
  std::vector<int> runTiles_;                                   // the tile of each unit of the run
  std::set<int> live_;                                          // tiles whose unit's loop runs
  std::map<std::string, production::Tally> unitTallies_;
  production::Tally file_;
  std::optional<std::int64_t> lastSerial_;  // the highest number in the records
  std::vector<production::ChipRecord> allRecords_;  // as read, and every result since
  std::string fileDigest_;                          // the current file's SHA-256, as read
  std::unique_ptr<StationRun> run_;
  std::thread reader_;
  QElapsedTimer runClock_;
  double ranSeconds_ = 0;        // of the runs before the one going on
  bool closeWhenEnded_ = false;  // closed in the middle of a run
  std::string closingRecordsFailure_;
  bool kiosk_ = false;
  Mode mode_ = Mode::Auto;       // of the run going on, or the last one
  int resultsThisRun_ = 0;
  // The records as the run's units last said: away, and how many results wait in the journal.
  bool recordsOffline_ = false;
  int resultsWaiting_ = 0;
  bool reading_ = false;
  bool recordsToSize_ = true;  // the table's columns fit its rows when it is next shown
  StationSetup readFor_;  // the set-up whose records were read last
  bool readAgain_ = false;
  std::string previewOf_;  // the file whose preview the header shows
  HexPreview preview_;
  std::string geometry_;  // the window's place, kept with the set-up
  std::optional<jobs::Job> job_;  // the job the station was opened with
  std::string jobPath_;
  bool operatorMode_ = false;
  bool checksumConfirmed_ = false;  // the operator typed the job checksum
  QString lot_;
  QString operator_;
  QWidget* lockBar_;
  QLabel* lockText_;
  QPushButton* unlock_;
  ViewWatcher watcher_;
};

}  // namespace quorvel::station
