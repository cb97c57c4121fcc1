#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <QMainWindow>

#include "records_model.h"
#include "station_setup.h"
#include "ui_queue.h"
#include "run_engine.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableView;

namespace quorvel::station {

class SetupPanel;
class StationRun;
class TileGrid;

// The production station: every unit as a tile, the run controls, the set-up, the records and
// the report. The units' loops, the stamp and the records are the production layer's; this
// window starts and stops them and shows what each unit reports, never blocking on either.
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
  RecordsModel& Records() { return records_; }

  // The run controls, as the buttons do them.
  void StartRun(Mode mode);
  void StopRun();
  bool Running() const { return run_ != nullptr; }
  QString RunStateText() const;
  QString SessionYieldText() const;
  QString FileYieldText() const;
  QString ReportText() const;

  // Writes the records table as CSV; the error when it could not.
  std::string ExportCsv(const std::string& path);
  // Reads the records and the report again, off the UI thread; not while a run adds to them.
  void RefreshRecords();

  // Called on the UI thread with each unit's view as it is shown (the simulated line
  // watches its sockets through this).
  using ViewWatcher = std::function<void(int unit, const production::UnitView& view)>;
  void SetViewWatcher(ViewWatcher watcher) { watcher_ = std::move(watcher); }

 signals:
  void runEnded();
  void recordsRefreshed();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void ShowView(int unit, const production::UnitView& view);
  void TakeResult(const production::ChipResult& result);
  void RunEnded(const production::RunSummary& summary, const std::string& problem);
  void ShowProblem(const QString& problem);
  void ShowIdleState();
  void SetupChanged();
  void RefreshYield();
  void ShowNextSerial();
  void ShowReport();
  void JoinReader();

  std::filesystem::path setupFile_;
  std::map<std::string, std::string> devices_;
  UiQueue queue_;
  SetupPanel* setup_;
  TileGrid* grid_;
  QTabWidget* tabs_;
  QPushButton* start_;
  QPushButton* auto_;
  QPushButton* stop_;
  QLabel* runState_;
  QLabel* sessionYield_;
  QLabel* fileYield_;
  QTableView* table_;
  QPlainTextEdit* report_;
  RecordsModel records_;
  Yield session_;
  Yield file_;
  std::optional<std::int64_t> lastSerial_;  // the highest number in the records
  std::vector<production::ChipRecord> allRecords_;  // as read, and every result since
  std::string fileDigest_;                          // the current file's SHA-256, as read
  std::unique_ptr<StationRun> run_;
  std::thread reader_;
  bool closeWhenEnded_ = false;  // closed in the middle of a run
  Mode mode_ = Mode::Auto;       // of the run going on, or the last one
  int resultsThisRun_ = 0;
  bool reading_ = false;
  StationSetup readFor_;  // the set-up whose records were read last
  bool readAgain_ = false;
  ViewWatcher watcher_;
};

}  // namespace quorvel::station
