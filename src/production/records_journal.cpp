/*
 * Keeps results in a text file, one line of tab-separated fields each, until a caller's function
 * has taken them. Append, Waiting and WriteOut all open the file through OpenLocked, which locks
 * it and makes sure the name still leads to it. WriteOut holds the exclusive lock from reading to
 * removal, so no line can be added in between and lost. Line and Parse, with Escaped and
 * Unescaped, are two halves of one format and must change together.
 */
#include "records_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "file_digest.h"
#include "postgres_store.h"
#include "settings/settings_folder.h"

namespace quorvel::production {

namespace {

constexpr const char* kFormat = "quorvel-journal-1";
// Line fills this many fields and Parse refuses a line with another number.
constexpr std::size_t kFields = 12;

// Leaves no raw tab or line break in a field, so those can separate fields and lines. The
// backslash is doubled too; otherwise a text holding a backslash and a t would come back as a tab.
std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// An escaped character other than t, n or r stands for itself, which also undoes the doubled
// backslash. A lone one at the end is kept.
std::string Unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

std::string Line(const JournalEntry& entry) {
  const ChipResult& r = entry.result;
  char seconds[32];
  // Seventeen significant digits bring a double back exactly: 0.1 is written as
  // 0.10000000000000001 and reads as the same value.
  std::snprintf(seconds, sizeof seconds, "%.17g", r.seconds);
  // An absent serial or checksum is an empty field, which keeps it apart from the number 0.
  const std::string fields[kFields] = {
      kFormat, std::to_string(entry.runId), r.time, r.port, r.chip,
      r.serial ? std::to_string(*r.serial) : "", r.sequence, std::string(StateName(r.state)),
      std::string(OutcomeKindName(r.kind)), r.message,
      r.chipChecksum ? std::to_string(*r.chipChecksum) : "", seconds};
  std::string line;
  for (std::size_t i = 0; i < kFields; ++i) line += (i ? "\t" : "") + Escaped(fields[i]);
  return line + "\n";
}

// A line as Line wrote it; nothing for a line cut short by a crash while it was written,
// which was never shown as kept.
std::optional<JournalEntry> Parse(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', begin);
    // Split first, unescape after: the other way round, a tab inside a message would look like a
    // separator.
    fields.push_back(Unescaped(line.substr(begin, tab - begin)));
    if (tab == std::string::npos) break;
    begin = tab + 1;
  }
  // Checked before the fields are read by index below.
  if (fields.size() != kFields || fields[0] != kFormat) return std::nullopt;
  // The number conversions throw on text that is no number or is out of range; such a line is
  // passed over like a cut one.
  try {
    JournalEntry entry;
    entry.runId = std::stoll(fields[1]);
    ChipResult& r = entry.result;
    r.time = fields[2];
    r.port = fields[3];
    r.chip = fields[4];
    if (!fields[5].empty()) r.serial = std::stoll(fields[5]);
    r.sequence = fields[6];
    const auto state = StateFromName(fields[7]);
    const auto kind = OutcomeKindFromName(fields[8]);
    if (!state || !kind) return std::nullopt;
    r.state = *state;
    r.kind = *kind;
    r.message = fields[9];
    if (!fields[10].empty()) r.chipChecksum = static_cast<std::uint16_t>(std::stoi(fields[10]));
    r.seconds = std::stod(fields[11]);
    return entry;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

[[noreturn]] void Fail(const std::filesystem::path& path, const std::string& why) {
  throw RecordsError("the journal " + path.string() + ": " + why);
}

[[noreturn]] void FailErrno(const std::filesystem::path& path) { Fail(path, std::strerror(errno)); }

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  // The swap hands the old descriptor to the temporary, whose destructor closes it.
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// The journal opened and locked (LOCK_EX or LOCK_SH), checked to be ours and still the file
// its name gives (another program may have written it out and removed it meanwhile). -1 in
// the Fd when it is not there and `create` is false. `created`: it was made by this call.
Fd OpenLocked(const std::filesystem::path& path, bool create, int lock, bool* created = nullptr) {
  const int access = lock == LOCK_EX ? O_RDWR | O_APPEND : O_RDONLY;
  for (int attempt = 0; attempt < 100; ++attempt) {
    bool made = false;
    // O_NOFOLLOW refuses a symbolic link under this name, and O_NONBLOCK keeps the open from
    // hanging if a pipe stands there.
    Fd fd(::open(path.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0 && errno == ENOENT && create) {
      // O_EXCL lets just one program make the file, so `made` is true only for that one; another
      // gets EEXIST and goes round to open it. The temporary holds -1 after the swap and closes
      // nothing, so errno is still that of open.
      fd = Fd(::open(path.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      made = fd.get() >= 0;
      if (!made && errno == EEXIST) continue;
    }
    if (fd.get() < 0) {
      if ((errno == ENOENT || errno == ENOTDIR) && !create) return Fd();  // none can be there
      FailErrno(path);
    }
    struct stat info{};
    // Asks about the open descriptor, not the path, so the checks concern the very file that will
    // be read or written.
    if (::fstat(fd.get(), &info) != 0) FailErrno(path);
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1 || info.st_uid != ::geteuid())
      Fail(path, "is not a regular file of this user's with one name; it is left alone");
    // Mode 0644 has 044 left under this mask and is narrowed to 0600.
    if ((info.st_mode & 077) != 0 && ::fchmod(fd.get(), 0600) != 0) FailErrno(path);
    if (::flock(fd.get(), lock) != 0) FailErrno(path);
    struct stat named{};
    // The lock may have come after a wait in which its holder removed the file. The name is then
    // gone or leads to another inode, and lines added here would be lost with the old one. The
    // next round closes this descriptor, and its lock with it, and opens the name again.
    if (::lstat(path.c_str(), &named) == 0 && named.st_ino == info.st_ino && named.st_dev == info.st_dev) {
      if (created) *created = made;
      return fd;
    }
  }
  Fail(path, "keeps changing under this program");
}

std::vector<JournalEntry> ReadAll(const std::filesystem::path& path, int fd) {
  std::string contents;
  char buffer[65536];
  for (;;) {
    // Reads from the offset reached so far, so a short read just means another round.
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(contents.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      FailErrno(path);
    }
    if (n == 0) break;
    contents.append(buffer, static_cast<std::size_t>(n));
  }
  std::vector<JournalEntry> entries;
  std::size_t begin = 0;
  // Only text ended by a line break is parsed; a tail without one is left out.
  for (std::size_t end; (end = contents.find('\n', begin)) != std::string::npos; begin = end + 1)
    if (auto entry = Parse(contents.substr(begin, end - begin))) entries.push_back(std::move(*entry));
  return entries;
}

// A file's name is an entry in its folder, so making or removing the file lasts through a power
// cut only once the folder is synced as well.
void SyncFolder(const std::filesystem::path& path) {
  const Fd folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0 || ::fsync(folder.get()) != 0) FailErrno(path.parent_path());
}

}  // namespace

std::filesystem::path RecordsJournal::PathFor(const std::string& storeDescription) {
  // A file is known by its absolute path, however it was named; a server by its address.
  std::string key = storeDescription;
  if (!IsPostgresUri(key)) {
    std::error_code error;
    const auto absolute = std::filesystem::weakly_canonical(std::filesystem::absolute(key, error), error);
    if (!error) key = absolute.string();
  }
  // The same store gives the same name each time, which is how a later run finds the results an
  // earlier one left. Hashing also makes a fit file name of a path or a URI.
  return SettingsFolderPath() / ("records-journal-" + Sha256Hex(key).substr(0, 16));
}

const std::filesystem::path& RecordsJournal::Path() const {
  std::call_once(named_, [this] {
    if (path_.empty() && !storeDescription_.empty()) path_ = PathFor(storeDescription_);
  });
  return path_;
}

void RecordsJournal::Append(const JournalEntry& entry) {
  // The settings folder is made ready only for a journal directly in it; for a path elsewhere, the
  // folder must already exist.
  if (Path().parent_path() == SettingsFolderPath()) {
    std::string error;
    if (PrivateSettingsFolder(error).empty()) Fail(Path(), error);
  }
  bool created = false;
  const Fd fd = OpenLocked(Path(), true, LOCK_EX, &created);
  struct stat info{};
  // Measured under the exclusive lock, so this size stays the right point to cut back to if the
  // write fails.
  if (::fstat(fd.get(), &info) != 0) FailErrno(Path());
  // After a line a crash cut short, this one starts a line of its own.
  char last = '\n';
  if (info.st_size > 0 && ::pread(fd.get(), &last, 1, info.st_size - 1) != 1) FailErrno(Path());
  const std::string line = (last == '\n' ? "" : "\n") + Line(entry);
  for (std::size_t done = 0; done < line.size();) {
    const ssize_t n = ::write(fd.get(), line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The calls that undo the write may change errno, and the message must give the first cause.
      const int why = errno;
      // What was written of the line is cut off again: the next line must start clean.
      if (::ftruncate(fd.get(), info.st_size) == 0) ::fsync(fd.get());
      errno = why;
      FailErrno(Path());
    }
    done += static_cast<std::size_t>(n);
  }
  // Returning means the line is on the disk; the recorder reports a result as journaled on that
  // strength.
  if (::fsync(fd.get()) != 0) FailErrno(Path());
  if (created) SyncFolder(Path());
}

// The shared lock lets several readers in together but keeps out a writer halfway through a line.
std::vector<JournalEntry> RecordsJournal::Waiting() const {
  const Fd fd = OpenLocked(Path(), false, LOCK_SH);
  if (fd.get() < 0) return {};
  return ReadAll(Path(), fd.get());
}

std::size_t RecordsJournal::WriteOut(const std::function<void(const JournalEntry&)>& write) {
  const Fd fd = OpenLocked(Path(), false, LOCK_EX);
  if (fd.get() < 0) return 0;
  const std::vector<JournalEntry> entries = ReadAll(Path(), fd.get());
  // If `write` throws, the file stays whole and the lock is released. With 5 entries and a throw
  // at the third, the next call starts again at the first, so `write` must accept an entry it has
  // already had.
  for (const JournalEntry& entry : entries) write(entry);
  // Removed while it is locked: a program waiting to append opens a new one.
  if (::unlink(Path().c_str()) != 0) FailErrno(Path());
  SyncFolder(Path());
  return entries.size();
}

}  // namespace quorvel::production
