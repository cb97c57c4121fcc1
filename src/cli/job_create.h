#pragma once

#include <optional>
#include <string>

#include "commands.h"
#include "job.h"

namespace quorvel::cli {

// What `job create` is asked to make.
struct JobCreateRequest {
  std::string image;   // the HEX file the job keeps the text of
  std::string output;  // the job file to write
  std::string chip;    // a name of the device list
  std::string protection = "hex";  // a level, or "hex" for the image's protection record
  bool autoVerify = true;
  // The serial numbers to stamp, checked against the chip; an empty sequence is the job's name.
  std::optional<jobs::JobSerial> serial;
  std::string description;
  std::string passwordFile;  // its first line is the supervisor password; empty: none
  bool confirmChecksum = false;
  bool requireLot = false;
  bool requireOperator = false;
};

struct JobCreateResult {
  std::optional<jobs::Job> job;  // as saved; none when no job was made (the display said why)
  std::string name;              // the job's name, from its file's
};

// Checks the request, reads the image once and saves the job; every refusal shown on the
// context's display.
JobCreateResult CreateJob(Context& context, const JobCreateRequest& request);

}  // namespace quorvel::cli
