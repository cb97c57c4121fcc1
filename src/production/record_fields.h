#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::production {

// The facts a record carries about when and where.
std::string UtcNow();                                // "2026-12-22T06:14:43Z"
std::string UtcTime(std::int64_t secondsSince1970);  // the same for a time the records keep
std::string HostName();                              // this machine's name, or "" unknown
std::string AbsolutePath(const std::string& path);  // as given when it cannot be made absolute

// A real UTC date, or date and time, as the records write their times or a leading part of
// one: 2026-12-22, 2026-12-22T06:30, 2026-12-22T06:30:00, 2026-12-22T06:30:00Z. No 2026-13-01,
// no February the 30th.
bool IsRecordTime(std::string_view text);

// One CSV field, quoted when it holds a comma, a quote or a line break. One that starts with
// =, +, -, @, a tab or a carriage return gets a leading ' inside its quotes, so that a
// spreadsheet shows it instead of running it as a formula.
std::string CsvField(const std::string& text);

}  // namespace quorvel::production
