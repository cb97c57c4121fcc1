// How close Program, Read and Verify come to what the serial line allows: each command runs
// through the real serial code against the simulated unit paced at the line's speed, and its
// time is printed beside the wire-time lower bound (every byte both ways at 10 bits, plus the
// unit's flash write time) as a ratio.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core_state.h"
#include "device/device_commands.h"
#include "device/device_table.h"
#include "example_image.h"
#include "gang_program.h"
#include "recording_panel.h"
#include "sim_server.h"

namespace {

using quorvel::CoreState;
using quorvel::SerialLink;
using quorvel::testing::RecordingPanel;
using Clock = std::chrono::steady_clock;

constexpr int kFlashWriteMicros = 1000;  // per block written, and once per erase and secure
constexpr int kBauds[] = {38400, 57600, 115200};

struct Measurement {
  double seconds = 0;
  double wireSeconds = 0;
  bool succeeded = false;
};

// One simulated unit with the program's link open on it, counting the bytes both ways.
struct Unit {
  Unit(quorvel::sim::Chip chip, int baud, bool readReply65 = false)
      : server(Options(chip, readReply65)) {
    if (core.link.Open(server.DevicePath(), baud) != 0) {
      std::fprintf(stderr, "cannot open %s\n", server.DevicePath().c_str());
      std::exit(1);
    }
    core.link.SetTraceSink([this](SerialLink::Direction, const std::uint8_t*, std::size_t count) {
      wireBytes += count;
    });
    panel.autoVerify = true;
    panel.protectionLevel = 0;
  }

  static quorvel::sim::SimOptions Options(quorvel::sim::Chip chip, bool readReply65) {
    quorvel::sim::SimOptions options;
    options.chip = chip;
    options.pace = true;
    options.flashWriteMicros = kFlashWriteMicros;
    options.readReply65 = readReply65;
    return options;
  }

  // Runs one command; `flashOperations` is how many flash writes the unit does for it.
  Measurement Run(void (*command)(CoreState&, quorvel::Panel&), int baud, int flashOperations,
                  const std::string& success) {
    wireBytes = 0;
    panel.Clear();
    const auto start = Clock::now();
    command(core, panel);
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    Measurement m;
    m.seconds = elapsed.count();
    m.wireSeconds = wireBytes * 10.0 / baud + flashOperations * kFlashWriteMicros / 1e6;
    const auto messages = panel.Messages();
    m.succeeded = !messages.empty() && messages.back().rfind(success, 0) == 0;
    return m;
  }

  quorvel::sim::SimServer server;
  CoreState core;
  RecordingPanel panel;
  std::size_t wireBytes = 0;
};

// An image as a HEX load leaves it: data in the chip's blocks and their sum as FileChecksum.
void FillImage(CoreState& core, int blocks) {
  std::uint16_t sum = 0;
  for (int i = 0; i < blocks * quorvel::kBlockSize; ++i) {
    core.image.FlashImage[i] = static_cast<std::uint8_t>((i * 7 + i / 64) & 0xff);
    sum = static_cast<std::uint16_t>(sum + core.image.FlashImage[i]);
  }
  core.image.FileChecksum[0] = static_cast<std::uint8_t>(sum >> 8);
  core.image.FileChecksum[1] = static_cast<std::uint8_t>(sum & 0xff);
}

void PrintRow(const char* chip, int baud, const char* command, int blocks, const Measurement& m) {
  std::printf("%-10s %6d  %-8s %6d %9.3f %9.3f %7.3f%s\n", chip, baud, command, blocks, m.seconds,
              m.wireSeconds, m.seconds / m.wireSeconds, m.succeeded ? "" : "  FAILED");
  std::fflush(stdout);
}

void CommandTable() {
  std::printf("Program (erase, write, verify, secure, checksum), Read and Verify against the "
              "paced simulator,\nflash write %d us per block; ratio = time / wire-time lower bound\n\n",
              kFlashWriteMicros);
  std::printf("%-10s %6s  %-8s %6s %9s %9s %7s\n", "chip", "baud", "command", "blocks", "time s",
              "wire s", "ratio");
  for (const auto& entry : quorvel::DeviceTable) {
    const std::string name(entry.name);
    const auto chip = *quorvel::sim::ChipFromName(name);
    for (int baud : kBauds) {
      Unit unit(chip, baud);
      FillImage(unit.core, entry.blocks);
      PrintRow(name.c_str(), baud, "Program", entry.blocks,
               unit.Run(quorvel::ProgramCommand, baud, entry.blocks + 2, "Program succesfull"));
      PrintRow(name.c_str(), baud, "Read", entry.blocks,
               unit.Run(quorvel::ReadCommand, baud, 0, "Read succesfull"));
      PrintRow(name.c_str(), baud, "Verify", entry.blocks,
               unit.Run(quorvel::VerifyCommand, baud, 0, "Verify succesfull"));
    }
  }
}

// A unit that sends 65 bytes for a read block leaves the reader's 66-byte wait to run out.
void ShortReadReply() {
  const auto& entry = quorvel::DeviceTable.back();
  const int baud = 115200;
  Unit fast(quorvel::sim::Chip::CY8C27243, baud);
  Unit slow(quorvel::sim::Chip::CY8C27243, baud, true);
  const Measurement normal = fast.Run(quorvel::ReadCommand, baud, 0, "Read succesfull");
  const Measurement timeout = slow.Run(quorvel::ReadCommand, baud, 0, "Read succesfull");
  std::printf("\n65-byte read replies (the wait runs its full budget each block), %s at %d:\n",
              std::string(entry.name).c_str(), baud);
  std::printf("  Read with 66-byte replies %8.3f s\n  Read with 65-byte replies %8.3f s  "
              "(%.1f ms more per block)\n",
              normal.seconds, timeout.seconds,
              (timeout.seconds - normal.seconds) * 1000.0 / entry.blocks);
}

class SilentObserver : public quorvel::gang::UnitObserver {
 public:
  void OnStatus(int, std::string_view) override {}
  void OnProgress(int, int, int) override {}
  void OnMessage(int, const quorvel::Message&) override {}
};

// Several paced units programmed at once, as a production line runs them.
void GangTable() {
  const auto& example = quorvel::examples::ExampleImages().back();
  const std::string file = "/tmp/quorvel-bench-" + std::to_string(::getpid()) + ".hex";
  { std::ofstream(file, std::ios::binary) << quorvel::examples::BuildExampleHex(example); }
  const int baud = 115200;
  std::printf("\nGang programming: Program of %s (%s) at %d on every unit at once\n",
              std::string(example.fileName).c_str(), std::string(example.chip).c_str(), baud);
  std::printf("%6s %9s %12s\n", "units", "time s", "vs one unit");
  double single = 0;
  for (int count : {1, 2, 4, 8}) {
    std::vector<std::unique_ptr<quorvel::sim::SimServer>> servers;
    std::vector<quorvel::gang::UnitPort> units;
    for (int i = 0; i < count; ++i) {
      servers.push_back(std::make_unique<quorvel::sim::SimServer>(
          Unit::Options(quorvel::sim::Chip::CY8C27243, false)));
      units.push_back({"UNIT" + std::to_string(i + 1), servers.back()->DevicePath(), baud});
    }
    quorvel::gang::ProgramJob job;
    job.hexFile = file;
    SilentObserver observer;
    const auto start = Clock::now();
    const auto results = quorvel::gang::ProgramAll(units, job, observer);
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    int failed = 0;
    for (const auto& r : results) failed += r.succeeded ? 0 : 1;
    if (count == 1) single = elapsed.count();
    std::printf("%6d %9.3f %12.3f%s\n", count, elapsed.count(), elapsed.count() / single,
                failed ? "  FAILED" : "");
    std::fflush(stdout);
  }
  std::remove(file.c_str());
}

}  // namespace

int main() {
  // The simulated line keeps time to the microsecond; the kernel's default timer slack
  // (50 us a sleep) would add itself to every paced byte that ends a reply.
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  CommandTable();
  ShortReadReply();
  GangTable();
  return 0;
}
