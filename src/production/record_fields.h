#pragma once

#include <string>

namespace quorvel::production {

// The facts a record carries about when and where.
std::string UtcNow();                                // "2026-12-22T06:14:43Z"
std::string HostName();                              // this machine's name, or "" unknown
std::string AbsolutePath(const std::string& path);  // as given when it cannot be made absolute

// One CSV field, quoted when it holds a comma, a quote or a line break.
std::string CsvField(const std::string& text);

}  // namespace quorvel::production
