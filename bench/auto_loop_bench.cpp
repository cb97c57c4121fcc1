// What the production loop costs a chip: the same chips programmed by plain Program (one gang
// run per chip: load the file, open the port, program) and by the --auto loop, which finds
// each chip by polling identify, stamps a serial number into it and commits its record. The
// simulated unit is paced at 115200 bit/s with a flash write time, so the wire dominates as on
// a real line. The loop's time per chip runs from the moment the chip goes in to its
// committed result; it should stay within 5 % of Program's plus one poll interval (the
// longest a chip can sit in the socket before a poll sees it).
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "example_image.h"
#include "run_engine.h"
#include "records_store.h"
#include "sim_server.h"
#include "temp_dir.h"
#include "run_engine.h"

namespace {

using namespace quorvel;
using Clock = std::chrono::steady_clock;

constexpr int kChips = 6;
constexpr int kBaud = 115200;
constexpr std::chrono::milliseconds kPollInterval{500};

sim::SimOptions PacedUnit() {
  sim::SimOptions options;
  options.pace = true;
  options.flashWriteMicros = 1000;
  return options;
}

double Mean(const std::vector<double>& values) {
  return values.empty() ? 0 : std::accumulate(values.begin(), values.end(), 0.0) / values.size();
}

std::vector<double> PlainProgram(const std::string& file) {
  sim::SimServer unit(PacedUnit());
  production::RunRequest request;
  request.units = {{"COM1", unit.DevicePath(), kBaud}};
  request.image = std::make_shared<const production::RunImage>(production::LoadRunImage(file));
  production::Recorder nowhere(nullptr);
  production::RunObserver quiet;
  std::vector<double> seconds;
  for (int i = 0; i < kChips; ++i) {
    unit.SetChip(sim::Chip::CY8C27243);
    const auto start = Clock::now();
    production::RunEngine engine(request, nowhere, quiet);
    const production::RunSummary summary = engine.Run();
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    if (summary.Total().passed != 1) std::fprintf(stderr, "plain program failed\n");
  }
  return seconds;
}

// The operator: a fresh chip at once whenever the unit waits, out at once after its result;
// each chip's time runs from its insertion to its committed result.
class Operator : public production::RunObserver {
 public:
  explicit Operator(sim::SimServer& unit) : unit_(unit) {}
  void OnUnitChanged(int, const production::UnitView& view) override {
    std::lock_guard lock(mutex_);
    if (view.phase == production::UnitPhase::Programming && inserted_ && !programming_) {
      programming_ = true;
      detection.push_back(std::chrono::duration<double>(Clock::now() - insertedAt_).count());
    }
    if (view.phase == production::UnitPhase::Waiting && !inserted_) {
      inserted_ = true;
      insertedAt_ = Clock::now();
      unit_.SetChip(sim::Chip::CY8C27243);
    }
  }
  void OnResult(int, const production::ChipOutcome& outcome) override {
    const production::ChipResult& result = outcome.record;
    std::lock_guard lock(mutex_);
    seconds.push_back(std::chrono::duration<double>(Clock::now() - insertedAt_).count());
    if (result.state != production::ChipResultState::Passed)
      std::fprintf(stderr, "--auto chip failed: %s\n", result.message.c_str());
    unit_.SetChip(sim::Chip::None);
    inserted_ = false;
    programming_ = false;
  }
  std::vector<double> seconds;
  std::vector<double> detection;  // insertion to the start of programming

 private:
  sim::SimServer& unit_;
  std::mutex mutex_;
  bool inserted_ = false;
  bool programming_ = false;
  Clock::time_point insertedAt_;
};

std::vector<double> AutoLoop(const std::string& file, const std::string& db, double& runSeconds,
                             double& detection) {
  sim::SimOptions options = PacedUnit();
  options.chip = sim::Chip::None;
  sim::SimServer unit(options);
  Operator op(unit);
  production::RunRequest settings;
  settings.units = {{"COM1", unit.DevicePath(), kBaud}};
  settings.image = std::make_shared<const production::RunImage>(production::LoadRunImage(file));
  settings.mode = production::StartMode::OnInsertion;
  settings.stamp = production::SerialStamp{0x3ffc, *production::ParseSerialFormat("u32le")};
  settings.count = kChips;
  settings.pollInterval = kPollInterval;
  auto store = production::OpenRecordsStore(db);
  production::Recorder recorder(store.get());
  production::RunEngine run(settings, recorder, op);
  run.Begin();
  runSeconds = run.Run().seconds;
  detection = Mean(op.detection);
  return op.seconds;
}

}  // namespace

int main() {
  testing::TempDir dir;
  const std::string file = dir.File("fan-control.hex");
  std::ofstream(file, std::ios::binary) << examples::BuildExampleHex(examples::ExampleImages().back());

  const double plain = Mean(PlainProgram(file));
  double runSeconds = 0, detection = 0;
  const double loop = Mean(AutoLoop(file, dir.File("records.db"), runSeconds, detection));
  const double poll = std::chrono::duration<double>(kPollInterval).count();
  const double limit = plain * 1.05 + poll;

  std::printf("Time per chip, CY8C27243 (256 blocks) at %d bit/s, flash write 1 ms a block, %d chips\n",
              kBaud, kChips);
  std::printf("  plain program (load, open, program)        %6.3f s\n", plain);
  std::printf("  --auto, insertion to committed result      %6.3f s  (ratio %.3f)\n", loop, loop / plain);
  std::printf("    of which insertion to programming start  %6.3f s  (the poll finding it)\n", detection);
  std::printf("    and programming start to result         %6.3f s  (ratio %.3f to plain)\n",
              loop - detection, (loop - detection) / plain);
  std::printf("  --auto, whole run / chips (with removals)  %6.3f s\n", runSeconds / kChips);
  std::printf("  limit: 5 %% over plain + poll interval %.1f s = %.3f s: %s\n", poll, limit,
              loop <= limit ? "within" : "OVER");
  return 0;
}
