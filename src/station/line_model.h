#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include "hex_preview.h"
#include "job.h"
#include "job_view.h"
#include "port_watch.h"
#include "records_model.h"
#include "run_observer.h"
#include "station_setup.h"
#include "tally.h"
#include "unit_state.h"

namespace quorvel::station {

// The line as the station knows it, without a widget: each unit with what its tile shows and
// its counts, the session's and the file's tallies, what the run is doing, the job with the
// lot and operator, and the records as read with every result since. The run's reports and
// the port watch feed it on the UI thread; the views only show it, through its signals.
class LineModel : public QObject {
  Q_OBJECT

 public:
  enum class Mode { Once, Auto };

  struct Unit {
    std::string name;  // in the set-up
    QString port;
    QString label;
    UnitShown shown;
  };

  explicit LineModel(QObject* parent = nullptr);

  // The set-up's units: new ones (Idle) only for another list of units or labels, so that
  // switching one off or on keeps the others' results.
  void SetUnits(const StationSetup& setup);
  int Count() const { return static_cast<int>(units_.size()); }
  const Unit& At(int tile) const { return units_.at(static_cast<std::size_t>(tile)); }
  // Each unit's counts since the station opened, by its name in the set-up.
  production::Tally UnitTally(const std::string& unit) const;
  // The sum of the units' counts, by construction.
  production::Tally SessionTally() const;
  const production::Tally& FileTally() const { return file_; }
  QString SessionYieldText() const;
  QString FileYieldText() const;
  // Tiles whose unit's loop runs.
  const std::set<int>& LiveTiles() const { return live_; }

  bool Running() const { return running_; }
  // Stop was pressed and the units are still ending.
  bool Stopping() const { return running_ && stopping_; }
  Mode RunMode() const { return mode_; }
  QString RunStateText() const { return runState_; }
  // The run state is a problem (shown in red).
  bool RunStateIsProblem() const { return problem_; }
  void ShowProblem(const QString& problem);
  // Nothing runs: ready, or what is wrong with the set-up (`setupProblem`).
  void ShowIdle(const QString& setupProblem);
  // Says `text` as the run state, in the colour it has.
  void SayRunState(const QString& text);

  // The run of the units on `runTiles` (by the run's own unit numbers) has started, on the
  // records of the file `hexFile`.
  void RunStarted(Mode mode, std::vector<int> runTiles, std::string hexFile);
  void RunStopping();
  // What the run reports, by its own unit numbers.
  void ShowView(int unit, const production::UnitView& view);
  void TakeResult(int unit, const production::ChipResult& result, bool recorded);
  // `serialsUsedUp`: why no chip of the job can be numbered any more (RunSummary's); from
  // then on until another job no run starts.
  void RunEnded(const std::string& problem, const QString& setupProblem, const std::string& serialsUsedUp = {});
  // Why the job's serial numbers allow no run ("... used up at 9010: load a new job"); empty
  // while they do.
  QString SerialsUsedUp() const { return serialsUsedUp_; }
  // A port the station watches between runs: its problem, or none.
  void ShowPortProblem(int tile, const std::optional<PortProblem>& problem);

  // The job the station was opened with; from now on in operator mode.
  void UseJob(const jobs::Job& job, const std::string& path);
  const std::optional<jobs::Job>& Job() const { return job_; }
  const std::string& JobPath() const { return jobPath_; }
  void SetLotAndOperator(const QString& lot, const QString& operatorName);
  QString Lot() const { return lot_; }
  QString OperatorName() const { return operator_; }
  bool ChecksumConfirmed() const { return checksumConfirmed_; }
  void ConfirmChecksum() { checksumConfirmed_ = true; }
  // What the job needs before a run that it does not have yet ("the lot"); empty when none.
  QString MissingForJob() const;

  // What the header shows for `setup`.
  JobView Header(const StationSetup& setup);
  // The next number of the line's sequence (the job's, or the set-up's) not yet handed out.
  std::int64_t NextSerial(const StationSetup& setup) const;

  // The records as read (their file's SHA-256 `digest`), and every result since.
  void SetRecords(const std::vector<production::ChipRecord>& records, const std::string& digest);
  const std::vector<production::ChipRecord>& AllRecords() const { return allRecords_; }
  RecordsModel& Records() { return records_; }

 signals:
  void unitsReplaced();
  void unitChanged(int tile);
  void runStateChanged();
  // A tally, the job or the pace changed: the yields and the header.
  void talliesChanged();
  // A number was handed out or the records were read.
  void nextSerialChanged();
  // A result was taken; `recorded`: in the records or their journal.
  void resultTaken(const production::ChipResult& result, bool recorded);
  // A unit's view as it was shown, by tile.
  void viewShown(int tile, const production::UnitView& view);

 private:
  void Show(int tile, UnitShown shown);
  void UnitEnded(int tile);
  void NoteSerial(const production::ChipResult& result);
  UnitShown OfflineShown(int tile, const PortProblem& problem) const;
  void ShowRecordsState(const production::UnitView& view);
  QString RunningText() const;
  void SetRunState(const QString& text, bool problem);

  std::vector<Unit> units_;
  std::vector<int> runTiles_;  // the tile of each unit of the run
  std::set<int> live_;
  std::map<std::string, production::Tally> unitTallies_;
  production::Tally file_;
  bool running_ = false;
  bool stopping_ = false;
  Mode mode_ = Mode::Auto;  // of the run going on, or the last one
  int resultsThisRun_ = 0;
  std::string runFile_;
  QString runState_;
  bool problem_ = false;
  QString serialsUsedUp_;
  // Tiles whose chip was written to since the unit found it: a unit lost then leaves it so.
  std::set<int> halfWritten_;
  // The records as the run's units last said: away, and how many results wait in the journal.
  bool recordsOffline_ = false;
  int resultsWaiting_ = 0;
  QElapsedTimer runClock_;
  double ranSeconds_ = 0;  // of the runs before the one going on
  std::optional<jobs::Job> job_;
  std::string jobPath_;
  bool checksumConfirmed_ = false;  // the operator typed the job checksum
  QString lot_;
  QString operator_;
  std::string previewOf_;  // the file whose preview the header shows
  HexPreview preview_;
  // The highest number handed out of each sequence, by its name, as the records and the
  // results since say.
  std::map<std::string, std::int64_t> lastSerials_;
  std::vector<production::ChipRecord> allRecords_;
  std::string fileDigest_;
  RecordsModel records_;
};

}  // namespace quorvel::station
