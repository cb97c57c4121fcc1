#include "line_model.h"

#include <algorithm>
#include <climits>
#include <filesystem>

#include <QFileInfo>

#include "job_file.h"
#include "job_rules.h"
#include "run_settings.h"
#include "tally_text.h"
#include "unit_label.h"

namespace quorvel::station {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

const QString kInsertChip = "Insert a chip";
const QString kTakeChipOut = "Take the chip out";
const QString kPutAside = "Put the chip aside and call the supervisor";
const QString kHoldForRecords = "Records offline: leave the chip in";
// A chip the unit stopped answering over once it was written to.
const QString kFailedHalfWritten = "Failed half-written";
const QString kChipFailedHalfWritten = "Its chip failed half-written: take it out";

// A result in no record, for what it was: "Passed, not recorded: why".
QString NotRecordedText(const production::UnitView& view) {
  const char* was = view.phase == production::UnitPhase::Stopped ? "Stopped"
                    : view.kind == OutcomeKind::Success         ? "Passed"
                                                                : "Failed";
  QString text = QString("%1, not recorded").arg(was);
  if (view.kind != OutcomeKind::Success && !view.message.empty()) text += ": " + Q(view.message);
  return text;
}

UnitShown Shown(UnitState state, QString chip) {
  UnitShown shown;
  shown.state = state;
  shown.chip = std::move(chip);
  return shown;
}

}  // namespace

LineModel::LineModel(QObject* parent) : QObject(parent) {}

void LineModel::SetUnits(const StationSetup& setup) {
  std::vector<Unit> units;
  for (const std::string& name : setup.units) {
    const auto label = setup.unitLabels.find(name);
    units.push_back({name, Q(name), label != setup.unitLabels.end() ? Q(label->second) : DefaultUnitLabel(Q(name)), {}});
  }
  const auto same = [](const Unit& a, const Unit& b) { return a.port == b.port && a.label == b.label; };
  if (!std::equal(units.begin(), units.end(), units_.begin(), units_.end(), same)) {
    units_ = std::move(units);
    emit unitsReplaced();
  }
  for (int tile = 0; tile < Count(); ++tile) {
    const UnitState state = At(tile).shown.state;
    const bool off = setup.unitsOff.contains(At(tile).name);
    if (off && state != UnitState::Off) Show(tile, Shown(UnitState::Off, {}));
    if (!off && state == UnitState::Off) Show(tile, Shown(UnitState::Idle, {}));
  }
}

void LineModel::Show(int tile, UnitShown shown) {
  if (tile < 0 || tile >= Count()) return;
  UnitShown& unit = units_[static_cast<std::size_t>(tile)].shown;
  if (unit == shown) return;
  unit = std::move(shown);
  emit unitChanged(tile);
}

production::Tally LineModel::UnitTally(const std::string& unit) const {
  const auto found = unitTallies_.find(unit);
  return found == unitTallies_.end() ? production::Tally{} : found->second;
}

production::Tally LineModel::SessionTally() const {
  production::Tally sum;
  for (const auto& [unit, tally] : unitTallies_) sum.Add(tally);
  return sum;
}

QString LineModel::SessionYieldText() const { return "Since the window opened: " + TallyText(SessionTally()); }
QString LineModel::FileYieldText() const { return "This file: " + TallyText(file_); }

void LineModel::SetRunState(const QString& text, bool problem) {
  runState_ = text;
  problem_ = problem;
  emit runStateChanged();
}

void LineModel::ShowProblem(const QString& problem) { SetRunState(problem, true); }
void LineModel::SayRunState(const QString& text) { SetRunState(text, problem_); }

void LineModel::ShowIdle(const QString& setupProblem) {
  if (!serialsUsedUp_.isEmpty())
    ShowProblem(serialsUsedUp_);
  else if (setupProblem.isEmpty())
    SetRunState("Stopped: press Start to program the chips in the sockets, or Auto", false);
  else
    ShowProblem(setupProblem);
}

QString LineModel::RunningText() const {
  return mode_ == Mode::Auto ? "Auto: every unit programs each chip as it is inserted"
                             : "Programming the chip in every unit that holds one";
}

void LineModel::RunStarted(Mode mode, std::vector<int> runTiles, std::string hexFile) {
  runTiles_ = std::move(runTiles);
  runFile_ = std::move(hexFile);
  live_ = std::set<int>(runTiles_.begin(), runTiles_.end());
  halfWritten_.clear();
  for (int tile : runTiles_) {
    UnitShown waiting = Shown(UnitState::Waiting, At(tile).shown.chip);
    waiting.hint = "Looking for a chip";
    Show(tile, waiting);
  }
  running_ = true;
  stopping_ = false;
  mode_ = mode;
  recordsOffline_ = false;
  resultsWaiting_ = 0;
  resultsThisRun_ = 0;
  runClock_.start();
  SetRunState(RunningText(), false);
}

void LineModel::RunStopping() {
  if (!running_) return;
  stopping_ = true;
  SayRunState("Stopping: every unit stops at its next exchange, resets and stops");
}

void LineModel::ShowView(int unit, const production::UnitView& view) {
  if (unit < 0 || unit >= static_cast<int>(runTiles_.size())) return;
  const int tile = runTiles_[static_cast<std::size_t>(unit)];
  if (tile < 0 || tile >= Count()) return;
  const UnitShown& was = At(tile).shown;
  UnitShown shown = Shown(was.state, Q(view.chip));
  const QString serial = view.serial ? QString::number(*view.serial) : QString();
  using production::UnitPhase;
  switch (view.phase) {
    case UnitPhase::Offline:
      // A port that does not open in the words the port watch uses between runs.
      shown = OfflineShown(tile, SplitPortFailure(view.portFailure.empty() ? view.message : view.portFailure));
      shown.chip = Q(view.chip);
      break;
    case UnitPhase::Waiting:
      shown.state = UnitState::Waiting;
      shown.hint = kInsertChip;
      break;
    case UnitPhase::Programming:
      // Blocks went to the chip: from now on it is no longer as it was inserted.
      if (view.position > 0) halfWritten_.insert(tile);
      // The chip waits in its socket until the records are back, neither written on nor done.
      if (view.recordsOffline && view.step == production::kRecordsOffline) {
        shown.state = UnitState::Hold;
        shown.message = kHoldForRecords;
        shown.serial = serial;
        break;
      }
      shown.state = UnitState::Programming;
      shown.step = Q(view.step);
      shown.position = std::clamp(view.position, 0, std::max(view.max, 1));
      shown.maximum = std::max(view.max, 1);
      shown.serial = serial;
      break;
    case UnitPhase::Passed:
    case UnitPhase::Failed:
      // The kind of the unit's own outcome decides, as the core reported it.
      shown.serial = serial;
      shown.hint = view.recorded ? kTakeChipOut : kPutAside;
      if (!view.recorded) {
        shown.state = UnitState::NotRecorded;
        shown.message = NotRecordedText(view);
      } else if (view.kind == OutcomeKind::Success) {
        shown.state = UnitState::Passed;
      } else {
        shown.state = UnitState::Failed;
        shown.message = Q(view.message);
        // The unit went away under a chip it had written to: the chip is neither blank nor done.
        if (view.kind == OutcomeKind::Link && halfWritten_.contains(tile))
          shown.message = kFailedHalfWritten + (view.message.empty() ? QString() : ": " + Q(view.message));
      }
      break;
    // A stop cut the chip short: neither passed nor failed.
    case UnitPhase::Stopped:
      shown.serial = serial;
      if (view.recorded) {
        shown.state = UnitState::Stopped;
        shown.message = Q(view.message);
      } else {
        shown.state = UnitState::NotRecorded;
        shown.message = NotRecordedText(view);
        shown.hint = kPutAside;
      }
      break;
    case UnitPhase::Ended:
      shown = was;
      shown.chip = Q(view.chip);
      // The unit ended on the run's account (its numbers used up): what it left its chip as.
      if (view.kind == OutcomeKind::Usage && !view.message.empty()) {
        shown = Shown(UnitState::Idle, Q(view.chip));
        shown.hint = Q(view.message);
      }
      break;
  }
  if (view.phase != UnitPhase::Offline && view.phase != UnitPhase::Programming && view.phase != UnitPhase::Ended &&
      !(view.phase == UnitPhase::Failed && view.kind == OutcomeKind::Link))
    halfWritten_.erase(tile);
  Show(tile, shown);
  if (view.phase == UnitPhase::Ended) UnitEnded(tile);
  ShowRecordsState(view);
  emit viewShown(tile, view);
}

// While the records are away the run state says so with the results waiting, as every face
// does; once they are back it says what the run does again.
void LineModel::ShowRecordsState(const production::UnitView& view) {
  if (!running_ || (view.recordsOffline == recordsOffline_ && view.resultsWaiting == resultsWaiting_)) return;
  recordsOffline_ = view.recordsOffline;
  resultsWaiting_ = view.resultsWaiting;
  if (stopping_) return;  // and saying so
  if (!recordsOffline_) {
    SetRunState(RunningText(), false);
    return;
  }
  QString text = Q(std::string(production::kRecordsOffline));
  if (resultsWaiting_ > 0)
    text += resultsWaiting_ == 1 ? QString(": 1 result waiting") : QString(": %1 results waiting").arg(resultsWaiting_);
  ShowProblem(text + "; no new chip starts until the records answer");
}

// The unit's loop has ended: a result stays in view (its chip is still to be taken out), and
// the station watches its port from now on.
void LineModel::UnitEnded(int tile) {
  live_.erase(tile);
  const UnitState state = At(tile).shown.state;
  if (!ShowsResult(state) && state != UnitState::Offline && state != UnitState::Idle)
    Show(tile, Shown(UnitState::Idle, At(tile).shown.chip));
}

UnitShown LineModel::OfflineShown(int tile, const PortProblem& problem) const {
  UnitShown offline = Shown(UnitState::Offline, At(tile).shown.chip);
  offline.message = Q(problem.why);
  offline.hint = Q(problem.hint);
  if (halfWritten_.contains(tile)) offline.step = kChipFailedHalfWritten;
  return offline;
}

void LineModel::TakeResult(int unit, const production::ChipResult& result, bool recorded) {
  ++resultsThisRun_;
  // A number handed out is spent, recorded or not.
  if (result.serial) {
    NoteSerial(result);
    emit nextSerialChanged();
  }
  production::Tally& tally = unitTallies_[result.port];
  if (recorded) {
    records_.AddResult(result);
    // With its run's job, lot and operator, so that the report counts it under them at once.
    production::ChipRecord record = records_.RunFacts();
    record.filePath = std::filesystem::absolute(runFile_).string();
    record.fileSha256 = fileDigest_;
    record.result = result;
    allRecords_.push_back(std::move(record));
    tally.Add(result.state, result.kind);
    file_.Add(result.state, result.kind);
  } else {
    // In no record: counted apart, and in neither the records' table nor the file's yield.
    tally.AddNotRecorded(result.state);
  }
  emit resultTaken(result, recorded);
  if (unit >= 0 && unit < static_cast<int>(runTiles_.size())) emit unitChanged(runTiles_[static_cast<std::size_t>(unit)]);
  emit talliesChanged();
}

void LineModel::RunEnded(const std::string& problem, const QString& setupProblem, const std::string& serialsUsedUp) {
  running_ = false;
  stopping_ = false;
  ranSeconds_ += runClock_.elapsed() / 1000.0;
  runClock_.invalidate();
  // Nothing is live any more; a result stays in view until the next run.
  for (int tile : std::set<int>(live_)) UnitEnded(tile);
  live_.clear();
  // No run of this job could number a chip any more: every idle unit says so, not "Start".
  if (!serialsUsedUp.empty()) {
    serialsUsedUp_ = Q(serialsUsedUp) + ": load a new job";
    serialsUsedUp_[0] = serialsUsedUp_[0].toUpper();
    for (int tile : runTiles_) {
      UnitShown idle = At(tile).shown;
      if (idle.state != UnitState::Idle) continue;
      idle.message = serialsUsedUp_;
      Show(tile, idle);
    }
  }
  ShowIdle(setupProblem);
  if (!problem.empty())
    ShowProblem(serialsUsedUp_.isEmpty() ? Q(problem) : Q(problem) + "\n" + serialsUsedUp_);
  else if (mode_ == Mode::Once && resultsThisRun_ == 0)
    SayRunState("Start found no chip in any socket: insert the chips, then press Start");
  emit talliesChanged();
}

void LineModel::ShowPortProblem(int tile, const std::optional<PortProblem>& problem) {
  if (tile < 0 || tile >= Count() || live_.contains(tile)) return;
  const UnitShown& was = At(tile).shown;
  if (problem) {
    Show(tile, OfflineShown(tile, *problem));
  } else if (was.state == UnitState::Offline) {
    // Back between runs: idle as the others, its chip's last result no longer in view.
    halfWritten_.erase(tile);
    Show(tile, Shown(UnitState::Idle, was.chip));
  }
}

void LineModel::UseJob(const jobs::Job& job, const std::string& path) {
  job_ = job;
  jobPath_ = path;
  checksumConfirmed_ = false;
  serialsUsedUp_.clear();
  emit talliesChanged();
}

void LineModel::SetLotAndOperator(const QString& lot, const QString& operatorName) {
  lot_ = lot;
  operator_ = operatorName;
  emit talliesChanged();
}

QString LineModel::MissingForJob() const {
  if (!job_) return {};
  return job_->confirmChecksum && !checksumConfirmed_                       ? "its job checksum typed"
         : job_->requireLot && jobs::IsBlank(lot_.toStdString())            ? "the lot"
         : job_->requireOperator && jobs::IsBlank(operator_.toStdString()) ? "the operator"
                                                                             : QString();
}

// The records hand out one step after the last number of the line's sequence, or its first
// number when it has handed out none; other sequences count apart.
std::int64_t LineModel::NextSerial(const StationSetup& setup) const {
  const production::SerialSequence sequence = LineSequence(setup, job_);
  const auto last = lastSerials_.find(sequence.name);
  return last == lastSerials_.end() ? sequence.start : std::max(sequence.start, last->second + sequence.step);
}

void LineModel::NoteSerial(const production::ChipResult& result) {
  if (!result.serial) return;
  // A result of the run going on comes without its sequence's name: it is the line's.
  const std::string sequence = result.sequence.empty() ? LineSequence({}, job_).name : result.sequence;
  auto [last, added] = lastSerials_.try_emplace(sequence, *result.serial);
  if (!added) last->second = std::max(last->second, *result.serial);
}

JobView LineModel::Header(const StationSetup& setup) {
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
    view.fileChecksum = Q(preview_.checksum);
    view.chip = Q(preview_.chip);
  }
  if (job_) {
    view.description = Q(job_->description);
    view.jobChecksum = Q(job_->checksum);
    view.chip = Q(job_->chip);
  }
  if (setup.serialEnabled) view.nextSerial = NextSerial(setup);
  const production::Tally session = SessionTally();
  view.count = session.passed;
  view.target = setup.target;
  // A job with a last number makes no more chips than it has numbers.
  if (job_ && job_->serial && job_->serial->last && *job_->serial->last >= job_->serial->start) {
    const jobs::JobSerial& serial = *job_->serial;
    const std::int64_t numbers = (*serial.last - serial.start) / std::max<std::int64_t>(serial.step, 1) + 1;
    if (view.target == 0 || numbers < view.target) view.target = static_cast<int>(std::min<std::int64_t>(numbers, INT_MAX));
  }
  const double seconds = ranSeconds_ + (runClock_.isValid() ? runClock_.elapsed() / 1000.0 : 0.0);
  if (session.passed > 0 && view.target > view.count && seconds > 0)
    view.secondsLeft = (view.target - view.count) * seconds / session.passed;
  return view;
}

void LineModel::SetRecords(const std::vector<production::ChipRecord>& records, const std::string& digest) {
  records_.SetRecords(records);
  allRecords_ = records;
  fileDigest_ = digest;
  lastSerials_.clear();
  for (const auto& record : records) NoteSerial(record.result);
  file_ = {};
  for (const auto& record : records)
    if (!digest.empty() && record.fileSha256 == digest) file_.Add(record.result.state, record.result.kind);
  emit nextSerialChanged();
  emit talliesChanged();
}

}  // namespace quorvel::station
