#pragma once

#include <string>

#include "common/live_settings.h"

namespace quorvel {

// "conf.inf": three one-digit values, each followed by LF, at offsets 0 (port), 2 (speed)
// and 4 (option flags). The file is opened and closed within each operation.
class SettingsFile {
 public:
  explicit SettingsFile(std::string path = "conf.inf");

  const std::string& Path() const { return path_; }
  bool Exists() const;

  // Creates the file with "0\n1\n3\n" when it does not exist; an existing file is left alone.
  void EnsureSettingsFile();
  // The reads raise CoreError naming the offset when a byte is not a digit or is missing.
  void ReadOptionFlags(LiveSettings& live);
  void WriteOptionFlags(LiveSettings& live);
  void ReadPortSelection(LiveSettings& live);
  void WritePortSelection(LiveSettings& live);

 private:
  std::string path_;
};

}  // namespace quorvel
