#include "line_control.h"

#include <filesystem>
#include <set>

#include "file_digest.h"
#include "job_file.h"
#include "postgres_store.h"
#include "records_store.h"
#include "run_settings.h"
#include "settings/settings_folder.h"
#include "setup_panel.h"
#include "station_run.h"

namespace quorvel::station {

namespace {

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

}  // namespace

LineControl::LineControl(LineModel& model, SetupPanel& setup, QObject* parent)
    : QObject(parent), model_(model), setup_(setup) {
  connect(&watch_, &PortWatch::changed, this, [this](int tile) { model_.ShowPortProblem(tile, watch_.ProblemOf(tile)); });
}

LineControl::~LineControl() {
  run_.reset();  // stops and joins the units before anything they report to goes
  JoinReader();
}

void LineControl::ShowUnits(const StationSetup& setup) {
  model_.SetUnits(setup);
  WatchPorts();
}

// Every unit that no run uses and that is switched on.
void LineControl::WatchPorts() {
  const StationSetup setup = setup_.Setup();
  std::map<int, PortWatch::Port> ports;
  if (static_cast<int>(setup.units.size()) == model_.Count()) {
    const production::RunRequest all = RunRequestFor(setup, true, devices_);
    for (int tile = 0; tile < model_.Count(); ++tile) {
      if (model_.LiveTiles().contains(tile) || setup.unitsOff.contains(model_.At(tile).name)) continue;
      ports[tile] = {all.units[static_cast<std::size_t>(tile)].port,
                     all.units[static_cast<std::size_t>(tile)].devicePath};
    }
  }
  watch_.Watch(std::move(ports));
}

bool LineControl::Start(LineModel::Mode mode) {
  if (Running()) return false;
  const StationSetup setup = setup_.Setup();
  // The units switched off are left out of the run; the others keep their tiles.
  StationSetup run = setup;
  run.units.clear();
  std::vector<int> runTiles;
  for (int tile = 0; tile < static_cast<int>(setup.units.size()); ++tile) {
    if (setup.unitsOff.contains(setup.units[static_cast<std::size_t>(tile)])) continue;
    run.units.push_back(setup.units[static_cast<std::size_t>(tile)]);
    runTiles.push_back(tile);
  }
  if (runTiles.empty()) {
    model_.ShowProblem("Every unit is switched off: switch one on with a right-click on its tile.");
    return false;
  }
  // A run would stop at once: the job has no number left for a chip.
  if (!model_.SerialsUsedUp().isEmpty()) {
    model_.ShowProblem(model_.SerialsUsedUp());
    return false;
  }
  if (const QString missing = model_.MissingForJob(); !missing.isEmpty()) {
    model_.ShowProblem(QString("This job needs %1 before the run: press Start or Auto.").arg(missing));
    return false;
  }
  model_.RunStarted(mode, std::move(runTiles), setup.hexFile);
  WatchPorts();

  RunEvents events;
  events.unitChanged = [this](int unit, const production::UnitView& view) { model_.ShowView(unit, view); };
  events.result = [this](int unit, const production::ChipResult& result, bool recorded) {
    model_.TakeResult(unit, result, recorded);
  };
  events.ended = [this](const production::RunSummary& summary, const std::string& problem, bool recordsFailed) {
    run_.reset();
    model_.RunEnded(problem, setup_.Problem(), summary.serialsUsedUp);
    WatchPorts();
    emit runFinished(problem, recordsFailed);
  };
  const std::optional<jobs::Job>& job = model_.Job();
  production::RunJob runJob;
  runJob.lot = model_.Lot().toStdString();
  runJob.operatorName = model_.OperatorName().toStdString();
  std::optional<production::SerialSequence> sequence;
  if (job) {
    // The records name the job; every unit must hold its chip.
    runJob.name = jobs::JobName(model_.JobPath());
    runJob.checksum = job->checksum;
    runJob.chip = job->chip;
    if (job->serial) sequence = LineSequence(setup, job);
  }
  model_.Records().StartRun(runJob.name, runJob.lot, runJob.operatorName);
  run_ = std::make_unique<StationRun>(RunRequestFor(run, mode == LineModel::Mode::Once, devices_, std::move(runJob), sequence), setup.hexFile, setup.database, queue_,
                                      std::move(events));
  return true;
}

void LineControl::Stop() {
  if (!Running()) return;
  run_->Stop();
  model_.RunStopping();
}

void LineControl::RefreshRecordsIfOther(const StationSetup& setup) {
  if (setup.database != readFor_.database || setup.hexFile != readFor_.hexFile) RefreshRecords();
}

void LineControl::RefreshRecords() {
  if (Running()) return;
  if (reading_) {
    readAgain_ = true;
    return;
  }
  const StationSetup setup = setup_.Setup();
  if (!setup_.DatabaseProblem().isEmpty()) return;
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
      if (error.empty()) model_.SetRecords(records, digest);
      emit recordsRead(QString::fromStdString(error));
    });
  });
}

void LineControl::JoinReader() {
  if (reader_.joinable()) reader_.join();
}

}  // namespace quorvel::station
