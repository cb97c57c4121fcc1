#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core_state.h"
#include "recording_panel.h"
#include "sim_server.h"

namespace quorvel::testing {

// One simulated unit on its own pty, the real serial link opened on it, fresh core state and
// a recording panel: what every device test starts from.
struct SimBench {
  explicit SimBench(sim::SimOptions options = {}) : server(std::move(options)) {
    const int error = core.link.Open(server.DevicePath(), 57600);
    EXPECT_EQ(error, 0) << "cannot open " << server.DevicePath();
  }

  sim::SimServer server;
  CoreState core;
  RecordingPanel panel;
};

// Simulator options for `chip` with `faults`; the rest as the defaults.
inline sim::SimOptions Options(sim::Chip chip, std::vector<sim::Fault> faults = {}) {
  sim::SimOptions options;
  options.chip = chip;
  options.faults = std::move(faults);
  return options;
}

// Every panel call but the progress bar's, as short lines ("status Operation: Read",
// "message Read succesfull / Read", "window off", ...).
std::vector<std::string> PanelLog(const RecordingPanel& panel);
// The progress bar's calls only ("max 32", "pos 0", ...).
std::vector<std::string> ProgressLog(const RecordingPanel& panel);
// The commands the unit parsed, by name: "identify", "reset", "erase", "secure", "checksum",
// "read 5", "write 5"; anything else as its hex bytes. Payload sizes are checked here: a write
// without its 64 bytes or a short secure comes out as "write 5 short" / "secure short".
std::vector<std::string> WireLog(const sim::SimServer& server);

// Every byte the unit has received, once at least `count` have come (or after ten seconds, so
// that a short send fails the test rather than hanging it). A last send that no reply follows,
// like the firmware upgrade's end line, may still be on its way when the program is done.
std::vector<std::uint8_t> ReceivedOnceArrived(const sim::SimServer& server, std::size_t count);

// The expected names of a block loop: "read 0".."read n-1" or "write 0"...
std::vector<std::string> BlockCommands(const std::string& name, int blocks);

// A flash content that differs in every block and every offset.
std::vector<std::uint8_t> PatternFlash(int blocks, std::uint8_t seed);

// Concatenation, for building expected logs.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts);

}  // namespace quorvel::testing
