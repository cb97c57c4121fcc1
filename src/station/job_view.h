#pragma once

#include <cstdint>
#include <optional>

#include <QString>

namespace quorvel::station {

// What the line is making, as the header of the Line view shows it.
struct JobView {
  QString name;          // the job's name, or the HEX file's
  QString description;   // the job's; empty without a job
  QString fileChecksum;  // the HEX file's checksum record
  QString jobChecksum;   // empty without a job
  QString chip;
  QString lot;
  QString operatorName;
  std::optional<std::int64_t> nextSerial;  // none: no numbering, or not known yet
  int count = 0;   // chips passed since the window opened
  int target = 0;  // chips to make: the set-up's, or the job's numbers when fewer; 0: no target
  std::optional<double> secondsLeft;  // at the pace so far, once there is one

  bool operator==(const JobView&) const = default;
};

}  // namespace quorvel::station
