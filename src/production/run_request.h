#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/serial_link.h"
#include "program_settings.h"
#include "records_store.h"
#include "run_image.h"
#include "serial_stamp.h"

namespace quorvel::production {

// A programmer unit of a run: the name the user gave and the device to open.
struct UnitPort {
  std::string port;
  std::string devicePath;
  int baud = 57600;
};

// How a run's chips are started.
enum class StartMode {
  // Each unit programs its chip at once, as the Program button does, and ends: a plain
  // program, a gang. A unit whose port cannot be opened, or whose socket is empty, fails.
  Now,
  // Each unit looks into its socket once, quietly, and programs the chip it holds, if any:
  // the station's Start.
  NowIfPresent,
  // Each unit is armed: it programs each chip as it is inserted and waits for it to be taken
  // out, until `count` chips or a stop: --auto, the station's Auto.
  OnInsertion,
};

// What a run asks for.
struct RunRequest {
  std::vector<UnitPort> units;
  // The file, read and loaded once: every unit programs these bytes, and the records name them.
  std::shared_ptr<const RunImage> image;
  ProgramSettings program;
  // A chip too small for the image's data is refused before anything is erased (--force
  // programs what fits, as the desktop window does).
  bool imageMustFit = true;
  StartMode mode = StartMode::Now;
  std::optional<SerialStamp> stamp;
  SerialSequence sequence;  // where the stamped numbers come from
  // The chip every unit must hold (a job's): a unit whose chip is identified as another type
  // fails that chip before a number is taken or anything is erased. Empty: any chip.
  std::string expectedChip;
  int count = 0;                 // OnInsertion: chips to program in all; 0: until stopped
  std::chrono::milliseconds pollInterval{500};
  std::string options;  // the settings as the records keep them
  // What the records keep of the run's job, lot and operator; empty without.
  std::string jobName;
  std::string jobChecksum;
  std::string lot;
  std::string operatorName;
  // Called for each unit's link before the units start (--trace sets its sink).
  std::function<void(int unit, SerialLink& link)> prepareLink;
};

// What the records keep of a run's job, lot and operator (each empty without), and the chip
// the job is for (empty: any).
struct RunJob {
  std::string name;
  std::string checksum;
  std::string chip;
  std::string lot;
  std::string operatorName;
};

// The request for a run, from what a face has: its units and how they start, how each chip
// is programmed and stamped, where the numbers come from, the settings as the records keep
// them, and the run's job. The image, the count and the link's preparation are the face's to
// add.
RunRequest MakeRunRequest(std::vector<UnitPort> units, StartMode mode,
                          const ProgramSettings& program, std::optional<SerialStamp> stamp,
                          SerialSequence sequence, std::string options, RunJob job = {});

}  // namespace quorvel::production
