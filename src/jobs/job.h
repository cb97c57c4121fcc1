#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "serial_stamp.h"
#include "supervisor_password.h"

namespace quorvel::jobs {

// A job's serial scheme: where and how each chip's number goes, and which numbers of which
// sequence of the records it takes: start, start + step, ... up to last when there is one.
struct JobSerial {
  production::SerialStamp stamp;
  std::int64_t start = 1;
  std::int64_t step = 1;
  std::optional<std::int64_t> last;
  std::string sequence;  // the records keep numbers per sequence name
};

// The HEX file a job programs, held in the job itself so that no file beside it can change
// what the line programs.
struct JobImage {
  std::string fileName;  // the name it had when the job was made, for people to read
  std::string text;      // the file's bytes, exactly
  std::string sha256;    // of `text`, lower-case hex
};

// A line's set-up, locked: what it programs and how, made once by `job create` and checked
// against its job checksum every time it is loaded.
struct Job {
  std::string chip;                  // a DeviceTable name: units holding another chip refuse it
  std::string protection = "hex";    // unprotected, factory, field, full or hex (the file's)
  bool autoVerify = true;
  std::optional<JobSerial> serial;
  std::string description;
  std::string createdAt;             // UTC, "2026-12-26T00:30:00Z"
  std::string createdBy;             // user@host
  std::optional<PasswordHash> supervisorPassword;  // leaving the station's operator mode
  bool confirmChecksum = false;      // the operator types the job checksum before the first chip
  bool requireLot = false;
  bool requireOperator = false;
  JobImage image;
  // The first 8 hex digits of the SHA-256 of the job's canonical form (job_format.h); set
  // by SealJob and by loading.
  std::string checksum;
};

}  // namespace quorvel::jobs
