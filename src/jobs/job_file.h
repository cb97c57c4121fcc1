#pragma once

#include <optional>
#include <string>
#include <system_error>

#include "common/outcome.h"
#include "job.h"

namespace quorvel::jobs {

// A job file read, or why it was refused (kind File, before any unit is touched).
struct JobFileLoad {
  std::optional<Job> job;
  Message refusal;
};

// Reads the job at `path`: a regular file of at most a few MiB whose contents give its job
// checksum and whose image gives its SHA-256 (ParseJob).
JobFileLoad LoadJobFile(const std::string& path);

// Seals `job` and writes it to `path` all or nothing, only where the user meant (the one
// atomic writer, as every save): a new file readable by all, or by its owner alone when it
// holds a supervisor password. The system's error or the save refusal on failure; "File too
// large" for a job larger than LoadJobFile reads, which is not written.
std::error_code SaveJobFile(const std::string& path, Job& job);

// A job's name, as runs record it: its file name without the extension.
std::string JobName(const std::string& path);

}  // namespace quorvel::jobs
