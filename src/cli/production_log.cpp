#include "production_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "gang_display.h"
#include "hexfile/hex_codec.h"

namespace quorvel::cli {

namespace {

std::string UtcTimestamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

bool CheckProductionLog(const std::string& path, std::string& error) {
  // Non-blocking, so that a FIFO given as the log cannot hold the run up here.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat info {};
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  ::close(fd);
  if (!regular) error = "not a regular file";
  return regular;
}

bool AppendProductionLog(const std::string& path, const std::string& hexFile,
                         const std::vector<gang::UnitResult>& results, std::string& error) {
  std::error_code ignored;
  const bool fresh = !std::filesystem::exists(path, ignored) ||
                     std::filesystem::file_size(path, ignored) == 0;
  std::ofstream log(path, std::ios::binary | std::ios::app);
  if (!log) {
    error = std::strerror(errno);
    return false;
  }
  if (fresh) log << "time,port,chip,file,file checksum,chip checksum,result\n";
  const std::string time = UtcTimestamp();
  for (const auto& r : results) {
    log << time << ',' << CsvField(r.port) << ',' << CsvField(r.chip) << ','
        << CsvField(hexFile) << ',' << (r.fileChecksum ? ChecksumText(*r.fileChecksum) : "")
        << ',' << (r.chipChecksum ? ChecksumText(*r.chipChecksum) : "") << ','
        << CsvField(r.result) << '\n';
  }
  log.flush();
  if (!log) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace quorvel::cli
