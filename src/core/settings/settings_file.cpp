/*
 * Keeps the live settings in a small text file where every value is one digit at a fixed offset,
 * so a value is overwritten in place without parsing the rest. Reads go through ReadDigit, which
 * turns a failed open, a short file or a non-digit into CoreError, while writes go through
 * WriteBytes, which stays silent. WriteBytes does not create the file, so EnsureSettingsFile has
 * to run first where it may be missing.
 */
#include "settings/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/core_error.h"

namespace quorvel {
namespace {

constexpr off_t kPortOffset = 0;
constexpr off_t kSpeedOffset = 2;
constexpr off_t kFlagsOffset = 4;
// Port 0, speed 1 and flags 3, which reads back as both options checked.
constexpr char kDefaultContent[] = "0\n1\n3\n";

// Each operation opens the file and closes it again before it returns, whatever happens.
class OpenFile {
 public:
  // The errno of a failed open is saved at once, before a later call can overwrite it. This relies
  // on fd_ being declared ahead of error_, since members are initialised in declaration order.
  OpenFile(const std::string& path, int flags, mode_t mode = 0)
      : fd_(::open(path.c_str(), flags | O_CLOEXEC, mode)), error_(fd_ < 0 ? errno : 0) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice, possibly hitting a file opened in between.
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  int Error() const { return error_; }
  int Fd() const { return fd_; }

 private:
  int fd_;
  int error_;
};

[[noreturn]] void RaiseAt(const std::string& path, off_t offset, const std::string& reason) {
  throw CoreError(path + ": offset " + std::to_string(offset) + ": " + reason);
}

// The digit at `offset`; anything that keeps a digit from being read there raises CoreError.
int ReadDigit(const OpenFile& file, const std::string& path, off_t offset) {
  if (!file.IsOpen())
    RaiseAt(path, offset, std::string("cannot open the file (") + std::strerror(file.Error()) + ")");
  unsigned char byte = 0;
  ssize_t got;
  do {
    // pread takes the offset itself and moves no file position, so one open file can serve several
    // digits in any order.
    got = ::pread(file.Fd(), &byte, 1, offset);
  } while (got < 0 && errno == EINTR);
  if (got < 0) RaiseAt(path, offset, std::string("cannot read (") + std::strerror(errno) + ")");
  if (got == 0) RaiseAt(path, offset, "the file ends before this byte");
  if (byte < '0' || byte > '9') {
    char shown[48];
    // Only printable ASCII is shown as a character: 'A' gives "'A' (0x41) is not a digit", a line
    // feed gives "byte 0x0a is not a digit".
    if (byte >= 0x20 && byte < 0x7F)
      std::snprintf(shown, sizeof shown, "'%c' (0x%02x) is not a digit", byte, byte);
    else
      std::snprintf(shown, sizeof shown, "byte 0x%02x is not a digit", byte);
    RaiseAt(path, offset, shown);
  }
  return byte - '0';
}

// Failures to write are not reported: a later read finds no digit and says so.
void WriteBytes(const std::string& path, off_t offset, const char* bytes, std::size_t count) {
  OpenFile file(path, O_RDWR);
  if (!file.IsOpen()) return;
  ssize_t put;
  do {
    put = ::pwrite(file.Fd(), bytes, count, offset);
  } while (put < 0 && errno == EINTR);
}

}  // namespace

SettingsFile::SettingsFile(std::string path) : path_(std::move(path)) {}

bool SettingsFile::Exists() const {
  struct stat info;
  return ::stat(path_.c_str(), &info) == 0;
}

void SettingsFile::EnsureSettingsFile() {
  if (Exists()) return;
  OpenFile file(path_, O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (!file.IsOpen()) return;
  ssize_t put;
  do {
    // The size less one leaves out the terminating NUL, so six bytes are written.
    put = ::write(file.Fd(), kDefaultContent, sizeof kDefaultContent - 1);
  } while (put < 0 && errno == EINTR);
}

void SettingsFile::ReadOptionFlags(LiveSettings& live) {
  int flags;
  {
    OpenFile file(path_, O_RDWR);
    flags = ReadDigit(file, path_, kFlagsOffset);
  }
  // 4 to 9 carry bits beyond the two options; they read as both checked.
  const bool both = flags > 3;
  // Bit 0 is auto reload and bit 1 auto verify: 2 means verify alone, while 5 checks both.
  live.SetAutoReloadChecked(both || (flags & 1) != 0);
  live.SetAutoVerifyChecked(both || (flags & 2) != 0);
}

void SettingsFile::WriteOptionFlags(LiveSettings& live) {
  // The digit is always 0 to 3, so a file that held 7 gets 3 after a read and a write.
  const char digit = static_cast<char>('0' + (live.AutoReloadChecked() ? 1 : 0) +
                                       (live.AutoVerifyChecked() ? 2 : 0));
  WriteBytes(path_, kFlagsOffset, &digit, 1);
}

void SettingsFile::ReadPortSelection(LiveSettings& live) {
  OpenFile file(path_, O_RDWR);
  // The port is applied before the speed is read, so a bad speed digit leaves it changed.
  const int port = ReadDigit(file, path_, kPortOffset);
  if (port < LiveSettings::kPortCount + 1) live.SetPortSelection(port);
  const int speed = ReadDigit(file, path_, kSpeedOffset);
  if (speed < LiveSettings::kSpeedCount + 1) live.SetSpeedSelection(speed);
}

void SettingsFile::WritePortSelection(LiveSettings& live) {
  const int port = live.PortSelection();
  const int speed = live.SpeedSelection();
  // A selection out of range is stored as the default, port 0 or speed 1. The three bytes cover
  // offsets 0 to 2, leaving the flags digit at 4 untouched.
  const char bytes[3] = {
      static_cast<char>('0' + ((port >= 0 && port < LiveSettings::kPortCount) ? port : 0)),
      '\n',
      static_cast<char>('0' + ((speed >= 0 && speed < LiveSettings::kSpeedCount) ? speed : 1)),
  };
  WriteBytes(path_, kPortOffset, bytes, sizeof bytes);
}

}  // namespace quorvel
