/*
 * Writes a job out as lines of text for people to read, the checksum first. JobSummary fills the
 * labelled lines from the Job's fields, then loads the stored image into a local ImageState, so
 * the closing lines tell what the loader makes of it. SerialSchemeText puts the serial scheme into
 * one line and can be used alone.
 */
#include "job_summary.h"

#include <cstdio>

#include "hexfile/hex_file_summary.h"
#include "job_image.h"

namespace quorvel::jobs {

namespace {

std::string Line(const char* label, const std::string& value) {
  std::string line = label;
  // The longest label, "Confirm checksum:", has 17 characters, so one space is left before its
  // value; resize would cut a label longer than 18.
  line.resize(18, ' ');
  return line + value;
}

std::string AskedText(bool required) { return required ? "asked, required" : "asked, may be left empty"; }

}  // namespace

// Start 100, step 2 and last 500 read "100 on in steps of 2 up to 500"; without a last number,
// "100 on in steps of 2, no last number".
std::string SerialSchemeText(const JobSerial& serial) {
  char address[8];
  std::snprintf(address, sizeof address, "0x%04x", serial.stamp.address);
  std::string text = serial.stamp.format.Name() + " at " + address + ", " +
                     std::to_string(serial.start) + " on in steps of " + std::to_string(serial.step);
  text += serial.last ? " up to " + std::to_string(*serial.last) : ", no last number";
  return text + ", sequence " + serial.sequence;
}

std::vector<std::string> JobSummary(const Job& job, const std::string& name) {
  std::vector<std::string> lines = {
      Line("Job checksum:", job.checksum),
      Line("Job:", name),
  };
  if (!job.description.empty()) lines.push_back(Line("Description:", job.description));
  lines.push_back(Line("Made:", job.createdAt + " by " + job.createdBy));
  lines.push_back(Line("Chip:", job.chip));
  lines.push_back(Line("Protection:", job.protection == "hex" ? "hex (the image's protection record)"
                                                              : job.protection));
  lines.push_back(Line("Auto Verify:", job.autoVerify ? "on" : "off"));
  lines.push_back(Line("Serial numbers:", job.serial ? SerialSchemeText(*job.serial) : "none"));
  lines.push_back(Line("Lot:", AskedText(job.requireLot)));
  lines.push_back(Line("Operator:", AskedText(job.requireOperator)));
  lines.push_back(Line("Confirm checksum:", job.confirmChecksum
                                                ? "the operator types the job checksum before the first chip"
                                                : "no"));
  lines.push_back(Line("Supervisor:", job.supervisorPassword
                                          ? "password set (" + std::string(kPasswordAlgorithm) + ", " +
                                                std::to_string(job.supervisorPassword->iterations) +
                                                " iterations)"
                                          : "no password"));
  lines.push_back(Line("Image SHA-256:", job.image.sha256));
  ImageState image;
  const LoadResult loaded = LoadJobImage(job.image, image);
  // A failed load does not stop the summary: the lines above stay, and one more gives the loader's
  // reason.
  if (loaded.Loaded()) {
    for (const std::string& line : HexFileSummary(image, loaded)) lines.push_back("  " + line);
  } else {
    lines.push_back(Line("Image:", job.image.fileName + " does not load: " + loaded.problem));
  }
  return lines;
}

}  // namespace quorvel::jobs
