#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "example_image.h"
#include "file_digest.h"
#include "job.h"
#include "job_format.h"

namespace quorvel::jobs::testing {

// A sealed job of the CY8C22213 example with every field set.
inline Job ExampleJob() {
  Job job;
  job.chip = "CY8C22213";
  job.protection = "full";
  job.autoVerify = true;
  job.description = "Blink, rev C";
  job.createdAt = "2026-12-26T00:30:00Z";
  job.createdBy = "root@line1";
  JobSerial serial;
  serial.stamp = {0x7fc, *production::ParseSerialFormat("bcd8")};
  serial.start = 26120001;
  serial.step = 2;
  serial.last = 26120099;
  serial.sequence = "blink";
  job.serial = serial;
  job.requireLot = true;
  job.image.fileName = "cy8c22213-blink.hex";
  job.image.text = examples::BuildExampleHex(examples::ExampleImages().front());
  job.image.sha256 = production::Sha256Hex(job.image.text);
  SealJob(job);
  return job;
}

// The job's file as a document to edit.
inline nlohmann::ordered_json Document(const Job& job) {
  return nlohmann::ordered_json::parse(JobFileText(job));
}

// A document's file text with its checksum made right again, as someone who edits a job and
// seals it by hand would make it.
inline std::string Resealed(nlohmann::ordered_json document) {
  document[std::string(kJobChecksumField)] =
      JobChecksumOf(nlohmann::json::parse(document.dump()));
  return document.dump(2);
}

// The image text a document's lines make, in the CR LF of the examples.
inline std::string JobImageText(const nlohmann::ordered_json& document) {
  std::string text;
  for (const auto& line : document["image"]["lines"]) text += line.get<std::string>() + "\r\n";
  return text;
}

}  // namespace quorvel::jobs::testing
