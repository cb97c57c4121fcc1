#include "records_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <variant>

#include "file_digest.h"
#include "postgres_store.h"
#include "settings/settings_folder.h"

namespace quorvel::production {

namespace {

// Each line of this format ends with a checksum of the rest, so that a line changed after it
// was written (a result edited from passed to failed, a flipped bit) is refused, not applied.
// Lines of the first format, which had none, are still read as they stand.
constexpr std::string_view kFormat = "quorvel-journal-2";
constexpr std::string_view kFirstFormat = "quorvel-journal-1";
constexpr std::string_view kFormatFamily = "quorvel-journal-";
constexpr std::size_t kFields = 12;  // the result's, the checksum not counted
constexpr const char* kFieldNames[kFields] = {"format", "run",      "time",    "port",    "chip",          "serial",
                                              "sequence", "state", "kind",    "message", "chip checksum", "seconds"};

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

std::string Checksum(std::string_view text) { return Sha256Hex(text).substr(0, 16); }

std::string Line(const JournalEntry& entry) {
  const ChipResult& r = entry.result;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.17g", r.seconds);
  const std::string fields[kFields] = {
      std::string(kFormat), std::to_string(entry.runId), r.time, r.port, r.chip,
      r.serial ? std::to_string(*r.serial) : "", r.sequence, std::string(StateName(r.state)),
      std::string(OutcomeKindName(r.kind)), r.message,
      r.chipChecksum ? std::to_string(*r.chipChecksum) : "", seconds};
  std::string line;
  for (std::size_t i = 0; i < kFields; ++i) line += (i ? "\t" : "") + Escaped(fields[i]);
  return line + "\t" + Checksum(line) + "\n";
}

template <typename Number>
bool ReadNumber(const std::string& text, Number& number) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, number);
  return error == std::errc() && stop == end && !text.empty();
}

// The result of one line, as Line wrote it; else why it is none.
std::variant<JournalEntry, std::string> Parse(const std::string& line) {
  std::vector<std::string> raw;
  for (std::size_t begin = 0;;) {
    const std::size_t tab = line.find('\t', begin);
    raw.push_back(line.substr(begin, tab - begin));
    if (tab == std::string::npos) break;
    begin = tab + 1;
  }
  const std::string incomplete =
      "it is cut short (a crash while a result is written leaves such a line; that result was never shown as kept)";
  if (raw[0] == kFormat) {
    if (raw.size() < kFields + 1) return incomplete;
    if (raw.size() > kFields + 1) return "it has more fields than its format";
    if (raw.back() != Checksum(std::string_view(line).substr(0, line.size() - raw.back().size() - 1)))
      return std::string("its checksum does not match: it was changed after it was written");
  } else if (raw[0] == kFirstFormat) {
    if (raw.size() < kFields) return incomplete;
    if (raw.size() > kFields) return "it has more fields than its format";
  } else if (raw[0].starts_with(kFormatFamily) && raw.size() > 1) {
    // Named only when it can be shown as it stands.
    const bool plain = raw[0].size() <= 32 && std::all_of(raw[0].begin(), raw[0].end(), [](unsigned char c) {
                         return std::isalnum(c) || c == '-' || c == '.';
                       });
    return "it is of another format" + (plain ? " (" + raw[0] + ")" : std::string()) +
           ", written by another version of Quorvel";
  } else if (raw.size() == 1 && (kFormat.starts_with(raw[0]) || raw[0].starts_with(kFormatFamily))) {
    return incomplete;
  } else {
    return std::string("it is not a line of a Quorvel journal");
  }
  std::vector<std::string> fields;
  for (std::size_t i = 0; i < kFields; ++i) fields.push_back(Unescaped(raw[i]));
  const auto unreadable = [&](std::size_t field) {
    return "its " + std::string(kFieldNames[field]) + " field cannot be read";
  };
  JournalEntry entry;
  ChipResult& r = entry.result;
  if (!ReadNumber(fields[1], entry.runId)) return unreadable(1);
  r.time = fields[2];
  r.port = fields[3];
  r.chip = fields[4];
  if (!fields[5].empty() && !ReadNumber(fields[5], r.serial.emplace())) return unreadable(5);
  r.sequence = fields[6];
  const auto state = StateFromName(fields[7]);
  if (!state) return unreadable(7);
  r.state = *state;
  const auto kind = OutcomeKindFromName(fields[8]);
  if (!kind) return unreadable(8);
  r.kind = *kind;
  r.message = fields[9];
  if (!fields[10].empty() && !ReadNumber(fields[10], r.chipChecksum.emplace())) return unreadable(10);
  char* end = nullptr;
  r.seconds = std::strtod(fields[11].c_str(), &end);
  if (fields[11].empty() || *end != '\0') return unreadable(11);
  return entry;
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

JournalContents ReadAll(const std::filesystem::path& path, int fd) {
  std::string contents;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(contents.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      FailErrno(path);
    }
    if (n == 0) break;
    contents.append(buffer, static_cast<std::size_t>(n));
  }
  JournalContents journal;
  std::size_t number = 0;
  for (std::size_t begin = 0; begin < contents.size(); ++number) {
    std::size_t end = contents.find('\n', begin);
    if (end == std::string::npos) end = contents.size();  // the last line, cut short
    const std::string line = contents.substr(begin, end - begin);
    begin = end + 1;
    if (line.empty()) continue;  // holds nothing
    auto parsed = Parse(line);
    if (auto* entry = std::get_if<JournalEntry>(&parsed)) {
      journal.entries.push_back(std::move(*entry));
    } else {
      journal.unreadable.push_back({number + 1, std::move(std::get<std::string>(parsed))});
    }
  }
  return journal;
}

// A file's name is an entry in its folder, so making or removing the file lasts through a power
// cut only once the folder is synced as well.
void SyncFolder(const std::filesystem::path& path) {
  const Fd folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0 || ::fsync(folder.get()) != 0) FailErrno(path.parent_path());
}

}  // namespace

std::string DescribeUnreadable(const std::vector<UnreadableLine>& lines) {
  constexpr std::size_t kNamed = 3;
  if (lines.size() == 1) return "line " + std::to_string(lines[0].number) + " cannot be read: " + lines[0].why;
  std::string text = std::to_string(lines.size()) + " lines cannot be read: ";
  for (std::size_t i = 0; i < lines.size() && i < kNamed; ++i)
    text += (i ? "; line " : "line ") + std::to_string(lines[i].number) + ": " + lines[i].why;
  if (lines.size() > kNamed) text += "; and " + std::to_string(lines.size() - kNamed) + " more";
  return text;
}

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
  if (Path().parent_path() == SettingsFolderPath()) {
    std::string error;
    if (PrivateSettingsFolder(error).empty()) Fail(Path(), error);
  }
  bool created = false;
  const Fd fd = OpenLocked(Path(), true, LOCK_EX, &created);
  struct stat info{};
  if (::fstat(fd.get(), &info) != 0) FailErrno(Path());
  // After a line a crash cut short, this one starts a line of its own.
  char last = '\n';
  if (info.st_size > 0 && ::pread(fd.get(), &last, 1, info.st_size - 1) != 1) FailErrno(Path());
  const std::string line = (last == '\n' ? "" : "\n") + Line(entry);
  // A line that is not surely on the disk is cut off again: its result is shown as kept
  // nowhere, so it must not turn up in the records later, and the next line starts clean.
  const auto cutOff = [&] {
    const int why = errno;
    if (::ftruncate(fd.get(), info.st_size) == 0) ::fsync(fd.get());
    errno = why;
    FailErrno(Path());
  };
  for (std::size_t done = 0; done < line.size();) {
    const ssize_t n = ::write(fd.get(), line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) cutOff();
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) cutOff();
  if (created) SyncFolder(Path());
}

JournalContents RecordsJournal::Waiting() const {
  const Fd fd = OpenLocked(Path(), false, LOCK_SH);
  if (fd.get() < 0) return {};
  return ReadAll(Path(), fd.get());
}

std::size_t RecordsJournal::WriteOut(const std::function<void(const JournalEntry&)>& write) {
  const Fd fd = OpenLocked(Path(), false, LOCK_EX);
  if (fd.get() < 0) return 0;
  const JournalContents journal = ReadAll(Path(), fd.get());
  if (!journal.unreadable.empty())
    Fail(Path(), DescribeUnreadable(journal.unreadable) + "; the journal is kept as it is, and none of its results go into the records until " +
                     (journal.unreadable.size() == 1 ? "that line is" : "those lines are") + " taken out of it");
  for (const JournalEntry& entry : journal.entries) write(entry);
  // Removed while it is locked: a program waiting to append opens a new one.
  if (::unlink(Path().c_str()) != 0) FailErrno(Path());
  SyncFolder(Path());
  return journal.entries.size();
}

}  // namespace quorvel::production
