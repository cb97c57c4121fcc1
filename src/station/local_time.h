#pragma once

#include <string>

#include <QString>

namespace quorvel::station {

// A time as the records keep it, in UTC ("2026-12-22T06:14:43Z"), in the station's own time
// with its zone: "2026-12-22 07:14:43 CET". A text that is no such time stands as it is.
QString LocalTimeText(const std::string& utc);

// The same time in the station's own time, laid out as the records lay theirs out but without
// the zone ("2026-12-22T07:14:43"), so that it sorts and splits as they do.
std::string LocalTimeOf(const std::string& utc);

// The zone of the station's own time at that moment: "CET".
QString LocalZoneAt(const std::string& utc);

}  // namespace quorvel::station
