// What the production loop costs a chip: the same chips programmed by plain Program (one gang
// run per chip: load the file, open the port, program) and by the --auto loop, which finds
// each chip by polling identify, stamps a serial number into it and commits its record. The
// simulated unit is paced at 115200 bit/s with a flash write time, so the wire dominates as on
// a real line. The simulated operator puts each chip in at a random moment of the poll's
// period, as a hand does, so that the time from insertion to the poll's first byte is spread
// over the whole period: its median is what a chip typically waits, its worst at most one
// poll interval. Prints figures; asserts nothing.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "example_image.h"
#include "records_store.h"
#include "run_engine.h"
#include "sim_server.h"
#include "spread.h"
#include "temp_dir.h"

namespace {

using namespace quorvel;
using bench::Spread;
using bench::SpreadOf;
using Clock = std::chrono::steady_clock;

constexpr int kPlainChips = 5;
constexpr int kLoopChips = 15;
constexpr int kBaud = 115200;
constexpr std::chrono::milliseconds kPollInterval{500};
constexpr char kIdentify = 'c';

double SecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

sim::SimOptions PacedUnit() {
  sim::SimOptions options;
  options.pace = true;
  options.flashWriteMicros = 1000;
  return options;
}

std::vector<double> PlainProgram(const std::string& file) {
  sim::SimServer unit(PacedUnit());
  production::RunRequest request;
  request.units = {{"COM1", unit.DevicePath(), kBaud}};
  request.image = std::make_shared<const production::RunImage>(production::LoadRunImage(file));
  production::Recorder nowhere(nullptr);
  production::RunObserver quiet;
  std::vector<double> seconds;
  for (int i = 0; i < kPlainChips; ++i) {
    unit.SetChip(sim::Chip::CY8C27243);
    const auto start = Clock::now();
    production::RunEngine engine(request, nowhere, quiet);
    const production::RunSummary summary = engine.Run();
    seconds.push_back(SecondsBetween(start, Clock::now()));
    if (summary.Total().passed != 1) std::fprintf(stderr, "plain program failed\n");
  }
  return seconds;
}

// The operator: once the unit waits, a fresh chip after a random part of a poll interval, out
// at once after its result. A thread of its own does the waiting, so the loop's poll runs on
// undisturbed; it also watches for the first identify the unit receives after each insertion.
class Operator : public production::RunObserver {
 public:
  explicit Operator(sim::SimServer& unit) : unit_(unit), hand_([this] { Work(); }) {}
  ~Operator() override {
    {
      std::lock_guard lock(mutex_);  // so that the hand cannot miss the wake-up
      done_ = true;
    }
    wake_.notify_all();
    hand_.join();
  }

  void OnUnitChanged(int, const production::UnitView& view) override {
    std::lock_guard lock(mutex_);
    if (view.phase == production::UnitPhase::Waiting && !inserted_ && !insertionDue_) {
      insertionDue_ = true;
      wake_.notify_all();
    }
    if (view.phase == production::UnitPhase::Programming && inserted_ && !programming_) {
      programming_ = true;
      detection_.push_back(SecondsBetween(insertedAt_, Clock::now()));
    }
  }
  void OnResult(int, const production::ChipOutcome& outcome) override {
    const production::ChipResult& result = outcome.record;
    std::lock_guard lock(mutex_);
    seconds_.push_back(SecondsBetween(insertedAt_, Clock::now()));
    if (result.state != production::ChipResultState::Passed)
      std::fprintf(stderr, "--auto chip failed: %s\n", result.message.c_str());
    unit_.SetChip(sim::Chip::None);
    inserted_ = false;
    programming_ = false;
  }

  // Insertion to committed result, to the first identify the unit receives, to the start of
  // programming, for each chip so far.
  void Collect(std::vector<double>& whole, std::vector<double>& heard, std::vector<double>& found) {
    std::lock_guard lock(mutex_);
    whole = seconds_;
    heard = firstByte_;
    found = detection_;
  }

 private:
  void Work() {
    std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<long> phaseMicros(0, kPollInterval.count() * 1000 - 1);
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return done_ || insertionDue_; });
      if (done_) return;
      const auto delay = std::chrono::microseconds(phaseMicros(random));
      lock.unlock();
      std::this_thread::sleep_for(delay);
      lock.lock();
      insertionDue_ = false;
      if (done_) return;
      unit_.SetChip(sim::Chip::CY8C27243);
      unit_.ClearReceived();
      insertedAt_ = Clock::now();
      inserted_ = true;
      lock.unlock();
      const auto heard = AwaitIdentify();
      lock.lock();
      firstByte_.push_back(SecondsBetween(insertedAt_, heard));
    }
  }

  // When the unit has an identify command in, watched every 100 µs.
  Clock::time_point AwaitIdentify() {
    const auto giveUp = Clock::now() + 4 * kPollInterval;
    while (!done_ && Clock::now() < giveUp) {
      for (const auto& command : unit_.ReceivedCommands())
        if (!command.empty() && command.front() == kIdentify) return Clock::now();
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return giveUp;
  }

  sim::SimServer& unit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<bool> done_ = false;
  bool insertionDue_ = false;
  bool inserted_ = false;
  bool programming_ = false;
  Clock::time_point insertedAt_;
  std::vector<double> seconds_, firstByte_, detection_;
  std::thread hand_;  // last: it starts with everything above in place
};

struct LoopFigures {
  std::vector<double> seconds, detection, firstByte;
  double runSeconds = 0;
};

LoopFigures AutoLoop(const std::string& file, const std::string& db) {
  sim::SimOptions options = PacedUnit();
  options.chip = sim::Chip::None;
  sim::SimServer unit(options);
  production::RunRequest settings;
  settings.units = {{"COM1", unit.DevicePath(), kBaud}};
  settings.image = std::make_shared<const production::RunImage>(production::LoadRunImage(file));
  settings.mode = production::StartMode::OnInsertion;
  settings.stamp = production::SerialStamp{0x3ffc, *production::ParseSerialFormat("u32le")};
  settings.count = kLoopChips;
  settings.pollInterval = kPollInterval;
  auto store = production::OpenRecordsStore(db);
  production::Recorder recorder(store.get());
  LoopFigures figures;
  {
    Operator op(unit);
    production::RunEngine run(settings, recorder, op);
    figures.runSeconds = run.Run().seconds;
    op.Collect(figures.seconds, figures.firstByte, figures.detection);
  }
  return figures;
}

void PrintSpread(const char* what, const Spread& s, const char* note) {
  std::printf("  %-44s %6.3f s  (%.3f to %.3f, %d chips)%s\n", what, s.median, s.lowest, s.highest,
              s.runs, note);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
    std::fprintf(help ? stdout : stderr,
                 "usage: quorvel-auto-bench   (no arguments)\n"
                 "  the time per chip of the --auto loop against plain program, on a simulated\n"
                 "  unit at %d bit/s; prints figures and asserts nothing\n",
                 kBaud);
    return help ? 0 : 2;
  }
  testing::TempDir dir;
  const std::string file = dir.File("fan-control.hex");
  std::ofstream(file, std::ios::binary) << examples::BuildExampleHex(examples::ExampleImages().back());

  const Spread plain = SpreadOf(PlainProgram(file));
  const LoopFigures loop = AutoLoop(file, dir.File("records.db"));
  const double poll = std::chrono::duration<double>(kPollInterval).count();

  std::printf("Time per chip, CY8C27243 (256 blocks) at %d bit/s, flash write 1 ms a block, poll "
              "every %.1f s;\nmedians, with the lowest and highest in brackets; chips go in at "
              "random phases of the poll\n",
              kBaud, poll);
  PrintSpread("plain program (load, open, program)", plain, "");
  if (loop.seconds.empty() || loop.firstByte.empty()) {
    std::printf("  --auto: no chip came through  FAILED\n");
    return 1;
  }
  const Spread whole = SpreadOf(loop.seconds);
  const Spread heard = SpreadOf(loop.firstByte);
  const Spread detection = SpreadOf(loop.detection);
  char ratio[48];
  std::snprintf(ratio, sizeof ratio, "  (median %.3f of plain)", whole.median / plain.median);
  PrintSpread("--auto, insertion to committed result", whole, ratio);
  PrintSpread("  insertion to the poll's first byte", heard, "");
  std::printf("    worst %.3f s against the poll interval %.3f s\n", heard.highest, poll);
  PrintSpread("  insertion to programming start", detection, "");
  std::printf("  --auto, whole run / chips (with removals)  %6.3f s\n", loop.runSeconds / kLoopChips);
  return 0;
}
