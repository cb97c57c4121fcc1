#include "program_run.h"

#include <iostream>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "auto_run.h"
#include "chip_command_support.h"
#include "common/terminal_text.h"
#include "gang_run.h"
#include "job_program.h"
#include "line_units.h"
#include "preflight.h"
#include "production_log.h"
#include "recorder.h"
#include "records_store.h"
#include "run_engine.h"
#include "settings/settings_folder.h"
#include "single_unit_face.h"
#include "stop_signals.h"

namespace quorvel::cli {

namespace {

enum class Face { SingleUnit, Gang, Line };

Face FaceFor(const Context& context, const ProgramRequest& request) {
  if (request.autoMode) return Face::Line;
  if (context.options.ports.size() > 1 || !request.logPath.empty() || request.json) return Face::Gang;
  return Face::SingleUnit;
}

// Shows what loading the file said and what is wrong with it; true when the run may go on.
bool CheckImage(Context& context, const production::RunImage& image, bool force,
                const std::string& refusal) {
  for (const Message& message : image.messages) context.panel().ShowMessage(message);
  if (!image.Loaded()) return GoOnWithoutImage(context, image.path, force, refusal);
  return ShowPreflightProblems(context, production::ImageProblems(image), force, refusal);
}

// The store --db names, else the settings folder's file for `purpose`. A store the user named
// that cannot be opened fails the run, and so does any for a production line, which must not
// program chips it cannot account for; a plain program or a gang goes on unrecorded, with a
// note. `ok` is false when the run must not go on.
std::unique_ptr<production::RecordsStore> OpenStore(TerminalDisplay& panel, const std::string& db,
                                                    production::RecordsFor purpose, bool line,
                                                    bool& ok) {
  ok = true;
  try {
    return production::OpenRecordsStore(db, production::RecordsAccess::ReadWrite, purpose);
  } catch (const production::RecordsError& e) {
    if (!db.empty() || line) {
      panel.Fail(OutcomeKind::Records, std::string("Could not open the records: ") + e.what());
      ok = false;
    } else {
      panel.Note(std::string("The results are not recorded: ") + e.what());
    }
    return nullptr;
  }
}

// The records' last writes, once the run is over: a disk that fails them is a records failure,
// though every result shown as recorded is in them.
void CloseRecords(TerminalDisplay& panel, production::Recorder& recorder) {
  try {
    recorder.Close();
  } catch (const production::RecordsError& e) {
    panel.Fail(OutcomeKind::Records, "Could not close the records: " + EscapeForTerminal(e.what()) +
                                         "; the results recorded are kept in them, but check the disk");
  }
}

}  // namespace

void Program(Context& context, const ProgramRequest& request) {
  TerminalDisplay& panel = context.panel();
  const Face face = FaceFor(context, request);
  if (face == Face::Line && request.force) {
    panel.Fail(OutcomeKind::Usage, "--force does not go with --auto: a line programs only a file that loads");
    return;
  }
  if (!request.logPath.empty()) {
    std::string error;
    if (!CheckProductionLog(request.logPath, error)) {
      panel.Fail(OutcomeKind::File, "Could not write the log " + EscapeForTerminal(request.logPath) + ": " + error);
      return;
    }
  }
  // Before any thread starts (the simulators' too), so that only the watcher takes them.
  std::mutex runningMutex;
  production::RunEngine* running = nullptr;
  bool stopAsked = false;
  StopSignals signals([&] {
    std::lock_guard lock(runningMutex);
    stopAsked = true;
    if (running) running->Stop();
  });

  // The file, read once: what every unit programs and what the records name.
  const auto image = std::make_shared<const production::RunImage>(
      request.imageBytes ? production::LoadRunImageFromBytes(request.file, *request.imageBytes)
                         : production::LoadRunImage(request.file));
  if (!CheckImage(context, *image, request.force,
                  face == Face::SingleUnit ? "Nothing was programmed" : "No unit was touched"))
    return;

  const production::RecordsFor purpose =
      context.options.simulate ? production::RecordsFor::Simulation : production::RecordsFor::Production;
  // Records the user did not name may be gone without (the run says so and goes on), so they
  // are opened beside the unit's first exchanges, not before them. A line, records the user
  // named and serial numbers need them before any unit is touched.
  const bool openBeside = request.db.empty() && face != Face::Line && !request.stamp;
  bool storeOk = true;
  const std::unique_ptr<production::RecordsStore> store =
      openBeside ? nullptr : OpenStore(panel, request.db, purpose, face == Face::Line, storeOk);
  if (!storeOk) return;
  LineUnits line;
  if (!ResolveLineUnits(context, line)) return;

  production::RunRequest run = production::MakeRunRequest(
      line.units, face == Face::Line ? production::StartMode::OnInsertion : production::StartMode::Now,
      request.program, request.stamp, request.sequence, request.options,
      {request.jobName, request.jobChecksum, request.expectedChip, request.lot, request.operatorName});
  run.image = image;
  run.imageMustFit = !request.force;
  run.count = request.count;
  // --trace and --verbose watch every unit's wire, each under its port's name.
  run.prepareLink = [&context, &line](int unit, SerialLink& link) {
    if (auto sink = context.WireSink(line.ports[static_cast<std::size_t>(unit)]))
      link.SetTraceSink(std::move(sink));
  };

  const std::optional<std::uint16_t> fileChecksum =
      image->Loaded() ? std::optional(image->FileChecksum()) : std::nullopt;
  std::unique_ptr<ProgramFace> shown;
  switch (face) {
    case Face::SingleUnit:
      shown = std::make_unique<SingleUnitFace>(context);
      break;
    case Face::Gang:
      shown = std::make_unique<GangFace>(context, line.ports, request.logPath, request.file,
                                         fileChecksum, request.json);
      break;
    case Face::Line: {
      std::vector<sim::SimServer*> simulated;
      for (const auto& simulator : line.simulators) simulated.push_back(&simulator->Unit());
      shown = std::make_unique<AutoFace>(context, request, line.ports, simulated, fileChecksum,
                                         store ? store->Description() : "");
      break;
    }
  }

  // A job's run says which job, by its checksum, before it starts and under its summary (the
  // line's board has it in its heading).
  const std::string jobLine = JobLine(request);
  const bool showJob = !jobLine.empty() && !request.json && !context.options.quiet;
  if (showJob && face != Face::Line) panel.Note(jobLine);
  // As JSON, a first event says the same.
  if (request.json && !request.jobChecksum.empty())
    panel.Result(nlohmann::json{{"event", "job"},
                                {"name", request.jobName},
                                {"checksum", request.jobChecksum},
                                {"lot", request.lot},
                                {"operator", request.operatorName}}
                     .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));

  const std::unique_ptr<production::Recorder> recorder =
      openBeside ? std::make_unique<production::Recorder>(
                       [purpose] { return production::OpenRecordsStore("", production::RecordsAccess::ReadWrite, purpose); },
                       (SettingsFolderPath() / production::RecordsFileName(purpose)).string())
                 : std::make_unique<production::Recorder>(store.get());
  production::RunEngine engine(std::move(run), *recorder, shown->Observer());
  shown->Started();
  {
    std::lock_guard lock(runningMutex);
    running = &engine;
    if (stopAsked) engine.Stop();
  }
  const production::RunSummary summary = engine.Run();
  {
    std::lock_guard lock(runningMutex);
    running = nullptr;
  }
  // Before the face's summary, whose exit status must be the one this gives.
  if (!summary.runNotRecorded.empty())
    panel.Fail(OutcomeKind::Records, "Could not record the run: " + summary.runNotRecorded);
  // Records that could not be opened say so with the first result they could not keep; a run
  // that kept none says it here.
  if (const std::string why = recorder->NotOpened(); !why.empty() && summary.recordsError.empty())
    panel.Note("The results are not recorded: " + why);
  if (recorder->Recording()) CloseRecords(panel, *recorder);
  shown->Finish(summary, signals.Received());
  if (showJob && face != Face::SingleUnit) panel.Result(jobLine);
  // A chip the sequence's end held back at its gate is erased and part written: each says so.
  // Else the line's board says it itself, and one unit or a gang ended before erasing anything.
  bool partWritten = false;
  for (const production::UnitTally& unit : summary.units) {
    if (unit.heldBack.empty()) continue;
    partWritten = true;
    panel.Fail(OutcomeKind::Usage, (face == Face::SingleUnit ? "" : EscapeForTerminal(unit.port) + ": ") + unit.heldBack);
  }
  if (face != Face::Line && !partWritten && !summary.serialsUsedUp.empty())
    panel.Fail(OutcomeKind::Usage, "Nothing was programmed: " + summary.serialsUsedUp);
  for (const auto& simulator : line.simulators) {
    std::string error;
    if (!simulator->KeepChip(error))
      panel.Fail(OutcomeKind::File, "The simulated chip could not be kept for the next run: " + error);
  }
}

}  // namespace quorvel::cli
