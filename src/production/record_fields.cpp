/*
 * Small independent helpers that produce the time, host and path texts of a record, check a typed
 * time and quote a CSV field. A host name or path that cannot be had yields a fallback value, not
 * an exception.
 */
#include "record_fields.h"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string_view>

namespace quorvel::production {

std::string UtcNow() { return UtcTime(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now())); }

std::string UtcTime(std::int64_t secondsSince1970) {
  const auto time = static_cast<std::time_t>(secondsSince1970);
  std::tm utc{};
  ::gmtime_r(&time, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string HostName() {
  // Zeroed and passed one byte short, so the name ends in a null even if the system cuts a long
  // one off without it.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  // Takes "." and ".." out by text alone, so the file need not exist and symbolic links are not
  // followed.
  return ec ? path : absolute.lexically_normal().string();
}

bool IsRecordTime(std::string_view text) {
  static constexpr std::string_view kPattern = "dddd-dd-ddTdd:dd:ddZ";
  // The lengths of a date, then with minutes, seconds and the final Z. They also keep the index
  // below inside the pattern.
  if (text.size() != 10 && text.size() != 16 && text.size() != 19 && text.size() != 20) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kPattern[i] == 'd' ? !digit : text[i] != kPattern[i]) return false;
  }
  // The pattern check has already proved these places to be digits.
  const auto number = [&](std::size_t at, std::size_t digits) {
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before it indexes the table. In a leap February the true condition adds
  // 1, giving 29: 2000 has that day, 1900 does not.
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] + (month == 2 && leap)) return false;
  // A bare date must leave here, since the reads below go past its end.
  if (text.size() == 10) return true;
  // The records' clock writes no leap second.
  return number(11, 2) <= 23 && number(14, 2) <= 59 && (text.size() == 16 || number(17, 2) <= 59);
}

std::string CsvField(const std::string& text) {
  // A spreadsheet runs a field that starts like a formula: a leading ' makes it text.
  const bool formula = !text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
  if (!formula && text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = formula ? "\"'" : "\"";
  for (char c : text) {
    // A quote inside the field is doubled: a"b becomes "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

}  // namespace quorvel::production
