#include "production_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <variant>

#include "gang_display.h"
#include "record_fields.h"
#include "hexfile/hex_codec.h"
#include "files/save_target.h"
#include "files/unique_fd.h"

namespace quorvel::cli {

namespace {

// The log opened for appending, made when missing, and only where the user meant: a regular
// file or a new name, reached through no link another user planted in a shared folder (the
// rule every save keeps). Non-blocking, so that a FIFO given as the log cannot hold the run up.
UniqueFd OpenLog(const std::string& path, bool& fresh, std::string& error) {
  auto resolved = ResolveSaveTarget(path);
  if (auto* refusal = std::get_if<std::error_code>(&resolved)) {
    error = refusal->message();
    return {};
  }
  const SaveTarget& target = std::get<SaveTarget>(resolved);
  UniqueFd log(::openat(target.folder.Get(), target.name.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  struct stat info {};
  if (!log.Valid() || ::fstat(log.Get(), &info) != 0) {
    error = std::strerror(errno);
    return {};
  }
  if (!S_ISREG(info.st_mode)) {
    error = "not a regular file";
    return {};
  }
  fresh = info.st_size == 0;
  return log;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool CheckProductionLog(const std::string& path, std::string& error) {
  bool fresh = false;
  return OpenLog(path, fresh, error).Valid();
}

bool AppendProductionLog(const std::string& path, const std::string& hexFile,
                         const std::vector<UnitResult>& results, std::string& error) {
  bool fresh = false;
  UniqueFd log = OpenLog(path, fresh, error);
  if (!log.Valid()) return false;
  std::string rows;
  if (fresh) rows += "time,port,chip,file,file checksum,chip checksum,result\n";
  const std::string time = production::UtcNow();
  for (const auto& r : results) {
    rows += time + ',' + production::CsvField(r.port) + ',' + production::CsvField(r.chip) + ',' + production::CsvField(hexFile) + ',' +
            (r.fileChecksum ? ChecksumText(*r.fileChecksum) : "") + ',' +
            (r.chipChecksum ? ChecksumText(*r.chipChecksum) : "") + ',' + production::CsvField(r.result) + '\n';
  }
  // One write, so that rows of two runs appending at once never interleave within a row.
  if (!WriteAll(log.Get(), rows) || log.Close() != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace quorvel::cli
