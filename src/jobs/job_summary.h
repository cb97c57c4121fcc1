#pragma once

#include <string>
#include <vector>

#include "job.h"

namespace quorvel::jobs {

// What a supervisor checks in a job before a line runs it, its checksum first: the set-up,
// the serial scheme, what the operator is asked, and what the image holds. One line each,
// label and value, as `info` shows a file.
std::vector<std::string> JobSummary(const Job& job, const std::string& name);

// The serial scheme in words: "bcd8 at 0x3ffc, 26120001 on in steps of 1 up to 26129999,
// sequence fan-control".
std::string SerialSchemeText(const JobSerial& serial);

}  // namespace quorvel::jobs
