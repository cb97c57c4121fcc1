/*
 * Builds the hidden names that new files carry until they replace old ones, and deletes those
 * whose maker has died. Both functions share one prefix, so a name made here parses back to its
 * process id, which decides whether the file may go.
 */
#include "files/temporary_name.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>

namespace quorvel {

namespace {

std::string PrefixFor(const std::string& name) { return "." + name + ".tmp-"; }

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The process that made `entry`, when it is one of the temporary names of `prefix`.
std::optional<pid_t> MakerOf(std::string_view entry, const std::string& prefix) {
  if (!entry.starts_with(prefix)) return std::nullopt;
  entry.remove_prefix(prefix.size());
  const std::size_t dash = entry.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view pid = entry.substr(0, dash);
  if (!AllDigits(pid) || !AllDigits(entry.substr(dash + 1))) return std::nullopt;
  pid_t value = 0;
  const auto [end, error] = std::from_chars(pid.data(), pid.data() + pid.size(), value);
  // An id too large for pid_t comes back as an error, and 0 is refused because kill(0, 0) would
  // address our own process group.
  if (error != std::errc() || end != pid.data() + pid.size() || value <= 0) return std::nullopt;
  return value;
}

// Signal 0 only probes; EPERM would mean a living process of another user, so only ESRCH counts as
// gone.
bool IsGone(pid_t process) { return ::kill(process, 0) != 0 && errno == ESRCH; }

}  // namespace

std::string TemporaryNameFor(const std::string& name) {
  static std::atomic<unsigned> counter{0};
  return PrefixFor(name) + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

void RemoveLeftoverTemporaries(int folder, const std::string& name) {
  // The listing gets its own descriptor because closedir closes it, while `folder` stays open for
  // the caller.
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* entries = ::fdopendir(listing);
  if (entries == nullptr) {
    ::close(listing);
    return;
  }
  const std::string prefix = PrefixFor(name);
  while (const dirent* entry = ::readdir(entries)) {
    const std::optional<pid_t> maker = MakerOf(entry->d_name, prefix);
    if (!maker || !IsGone(*maker)) continue;
    struct stat info {};
    if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
    ::unlinkat(folder, entry->d_name, 0);
  }
  ::closedir(entries);
}

}  // namespace quorvel
