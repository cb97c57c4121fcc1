#include <cstdio>
#include <map>
#include <memory>

#include <QApplication>
#include <QIcon>

#include "hex_preview.h"
#include "job_file.h"
#include "records_location.h"
#include "records_store.h"
#include "common/terminal_text.h"
#include "common/version.h"
#include "display_check.h"
#include "settings/settings_folder.h"
#include "setup_panel.h"
#include "simulated_line.h"
#include "station_options.h"
#include "station_setup.h"
#include "station_window.h"
#include "stop_signals.h"

namespace {

using namespace quorvel;
using namespace quorvel::station;

QStringList ArgumentsOf(int argc, char* argv[]) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

// The chip the file was made for, so the simulated sockets hold what it programs.
sim::Chip ChipForFile(const std::string& file) {
  if (file.empty()) return sim::Chip::CY8C27243;
  return sim::ChipFromName(PreviewHexFile(file).chip).value_or(sim::Chip::CY8C27243);
}

// The records failed as the station closed: quorvel-cli's status for the same.
constexpr int kExitRecordsFailure = 4;

// A problem on stderr; the names in it (a job's path, an option as typed) escaped, as every
// name the programs print is.
void SayProblem(const std::string& problem) {
  std::fprintf(stderr, "quorvel-station: %s\n", EscapeForTerminal(problem).c_str());
}

}  // namespace

int main(int argc, char* argv[]) {
  // --help is answered before Qt looks for a display, so it works without one.
  const StationOptions options = ParseStationOptions(ArgumentsOf(argc, argv));
  if (!options.error.empty()) {
    SayProblem(options.error);
    std::fputs("Run quorvel-station --help for the options.\n", stderr);
    return 2;
  }
  if (options.help || options.version) {
    std::fputs((options.help ? StationHelpText() : StationVersionText()).c_str(), stdout);
    return 0;
  }
  if (!ExpectDisplay(argc, argv)) {
    ReportNoDisplay();
    return kExitNoDisplay;
  }

  StopSignals stopSignals;
  const std::unique_ptr<QApplication> app = OpenDisplay(argc, argv);
  QApplication::setApplicationName("Quorvel Station");
  QApplication::setApplicationVersion(kVersion);
  QGuiApplication::setDesktopFileName("org.quorvel.Station");
  app->setWindowIcon(QIcon(":/station/station.svg"));
  std::string error;
  const std::filesystem::path setupFile = options.simulate ? std::filesystem::path() : SetupFilePath(error);
  // The window still runs without a kept set-up; it is only not ready at the next start.
  if (!error.empty()) SayProblem(error);
  // A job that does not load is refused before the window opens, and no unit is touched.
  std::optional<jobs::Job> job;
  if (options.jobFile) {
    jobs::JobFileLoad load = jobs::LoadJobFile(*options.jobFile);
    if (!load.job) {
      SayProblem(load.refusal.text);
      return 2;
    }
    job = std::move(load.job);
  }
  StationWindow window(setupFile);

  std::unique_ptr<SimulatedLine> line;
  if (options.simulate) {
    StationSetup setup = window.Setup().Setup();
    if (options.hexFile) setup.hexFile = *options.hexFile;
    const sim::Chip chip = ChipForFile(setup.hexFile);
    line = std::make_unique<SimulatedLine>(*options.simulate, chip);
    std::map<std::string, std::string> devices;
    setup.units.clear();
    for (const std::string& path : line->DevicePaths()) {
      setup.units.push_back("SIM" + std::to_string(setup.units.size() + 1));
      devices[setup.units.back()] = path;
    }
    // Every simulated chip gets a number in its last four bytes, so the tiles show them.
    setup.serialEnabled = true;
    setup.serialAddress = static_cast<std::uint32_t>(sim::BlockCount(chip) * 64 - 4);
    setup.serialFormat = "u32le";
    // Apart from the real line's records and numbers; without a settings folder the run says
    // why it cannot record.
    try {
      setup.database = production::DefaultRecordsFile(production::RecordsFor::Simulation).string();
    } catch (const production::RecordsError&) {
      setup.database.clear();
    }
    window.UseSetup(setup, std::move(devices));
    window.SetViewWatcher([&line](int unit, const production::UnitView& view) { line->Watch(unit, view); });
  } else if (options.hexFile) {
    window.Setup().ChooseHexFile(QString::fromStdString(*options.hexFile));
  }
  if (job && !window.UseJob(*job, *options.jobFile, error)) {
    SayProblem(error);
    return 2;
  }
  // A signal stops every unit at its next exchange and ends as the window's closing does,
  // every chip in progress recorded as stopped; its status says which signal it was.
  stopSignals.Watch(&window, [&window](int) { window.StopAndClose(); });
  window.ShowAsKept(options.kiosk);
  if (options.simulate) window.StartRun(StationWindow::Mode::Auto);
  const int status = app->exec();
  // Results kept in no record, or only in the journal, matter more than how the station was
  // closed: they are what a script watching it must act on.
  if (const std::string& failure = window.ClosingRecordsFailure(); !failure.empty()) {
    SayProblem(failure);
    return kExitRecordsFailure;
  }
  return stopSignals.Received() ? 128 + stopSignals.Received() : status;
}
