#include "job_setup.h"

#include <filesystem>

#include "files/atomic_file.h"
#include "settings/settings_folder.h"

namespace quorvel::station {

bool SetupForJob(const jobs::Job& job, StationSetup& setup, std::string& error) {
  const std::filesystem::path folder = PrivateSettingsFolder(error);
  if (folder.empty()) return false;
  // The run loads its image from a file of the station's own, written from the job's bytes.
  const std::string image = (folder / ("job-" + job.checksum + ".hex")).string();
  if (const std::error_code failure = WriteFileAtomically(image, job.image.text, 0600)) {
    error = image + ": " + failure.message();
    return false;
  }
  static constexpr const char* kLevels[] = {"unprotected", "factory", "field", "full"};
  setup.hexFile = image;
  setup.protectionFromHex = job.protection == "hex";
  for (int level = 0; level < 4; ++level)
    if (job.protection == kLevels[level]) setup.protectionLevel = level;
  setup.autoVerify = job.autoVerify;
  setup.serialEnabled = job.serial.has_value();
  if (job.serial) {
    setup.serialAddress = static_cast<std::uint32_t>(job.serial->stamp.address);
    setup.serialFormat = job.serial->stamp.format.Name();
    setup.serialStart = static_cast<std::uint64_t>(job.serial->start);
  }
  return true;
}

}  // namespace quorvel::station
