#include "job_file.h"

#include <filesystem>

#include "common/system_texts.h"
#include "files/atomic_file.h"
#include "files/regular_file.h"
#include "job_format.h"

namespace quorvel::jobs {

namespace {

// A job of the largest chip is some 40 KiB; a file far beyond that is no job.
constexpr std::size_t kMostJobBytes = 4 << 20;

Message Refusal(const std::string& path, const std::string& why) {
  return {path + " " + why, std::string(texts::kErrorCaption), OutcomeKind::File};
}

}  // namespace

JobFileLoad LoadJobFile(const std::string& path) {
  const std::optional<std::string> text = ReadRegularFile(path, kMostJobBytes + 1);
  if (!text) return {std::nullopt, Refusal(path, "could not be read: no such file, or not a regular file")};
  if (text->size() > kMostJobBytes)
    return {std::nullopt, Refusal(path, "is no job file: it is larger than " +
                                            std::to_string(kMostJobBytes >> 20) + " MiB")};
  auto parsed = ParseJob(*text);
  if (auto* why = std::get_if<std::string>(&parsed)) return {std::nullopt, Refusal(path, *why)};
  return {std::move(std::get<Job>(parsed)), {}};
}

std::error_code SaveJobFile(const std::string& path, Job& job) {
  SealJob(job);
  const std::string text = JobFileText(job);
  // A job that no run would load is not made.
  if (text.size() > kMostJobBytes) return make_error_code(std::errc::file_too_large);
  // Anyone may read a job, but the supervisor's hash is no one's to try guesses against.
  return WriteFileAtomically(path, text, job.supervisorPassword ? 0600 : 0644);
}

std::string JobName(const std::string& path) {
  return std::filesystem::path(path).stem().string();
}

}  // namespace quorvel::jobs
