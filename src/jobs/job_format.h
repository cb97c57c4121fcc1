#pragma once

#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "job.h"

namespace quorvel::jobs {

// A job file is JSON that a reviewer can read and diff (docs/job-format.md): the set-up
// first, the HEX file last as an array of its lines.
inline constexpr std::string_view kJobFormatName = "quorvel-job";
inline constexpr int kJobFormatVersion = 1;
inline constexpr std::string_view kJobChecksumField = "jobChecksum";

// The job's file as JobFileText writes it, with its checksum as `job.checksum` holds it.
nlohmann::ordered_json JobDocument(const Job& job);

// The file's text: JobDocument indented by two spaces, ending in a line feed.
std::string JobFileText(const Job& job);

// The canonical form of a job document: the document without its jobChecksum field, keys of
// every object sorted by their bytes, no whitespace outside strings, strings in UTF-8 with
// only '"', '\' and control characters escaped, integers in plain decimal. A document parsed
// from any spelling of the same JSON (indents, key order, escapes) has the same form.
std::string CanonicalForm(const nlohmann::json& document);

// The job checksum of a document: the first 8 hex digits of the SHA-256 of its canonical form.
std::string JobChecksumOf(const nlohmann::json& document);

// Makes `job.checksum` the checksum of the job as it now stands.
void SealJob(Job& job);

// The job a file's text holds, or why it is refused: not JSON, a key given twice in one
// object, not a job, a newer format, a checksum that its contents do not give, a field that
// breaks the rules (job_rules.h), or an image whose SHA-256 is not the one stored.
std::variant<Job, std::string> ParseJob(std::string_view text);

}  // namespace quorvel::jobs
