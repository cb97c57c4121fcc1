/*
 * Keeps the text file that assigns devices to COM names, and resolves a COM number to the device
 * to open. The map holds raw lines and parses them again for each question, so comments, blank
 * lines and malformed entries survive a load, a change and a save. Loading and saving go through
 * the settings folder and hand back trouble as text. A route is looked for in the environment
 * first, then in the map, and last in a built-in default.
 */
#include "settings/port_map.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "common/com_name.h"
#include "common/live_settings.h"
#include "files/atomic_file.h"
#include "settings/settings_folder.h"

namespace quorvel {
namespace {

constexpr std::size_t kLargestMap = 64 * 1024;

// What one line says: a number with its device, or a problem, or neither for a blank line or a
// comment.
struct Entry {
  int comNumber = 0;  // 0: the line is no entry
  std::string device;
  std::string problem;
};

// Stripping '\r' lets a file with CRLF line ends parse like any other. The result points into
// `text` and must not outlive it.
std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

Entry ParseLine(std::string_view raw) {
  Entry entry;
  const std::string_view line = Trimmed(raw);
  if (line.empty() || line.front() == '#') return entry;
  const auto equals = line.find('=');
  const std::string_view name = Trimmed(line.substr(0, equals));
  // The name is all capitals or all small letters with one digit: "COM3" gives '3' - '0' = 3,
  // while "Com3" and "COM10" leave the number 0 and are reported.
  const bool comName = name.size() == 4 && (name.substr(0, 3) == "COM" || name.substr(0, 3) == "com");
  const int number = comName ? name[3] - '0' : 0;
  // The range test also rejects a character that is no digit: "COMx" gives 120 - 48 = 72.
  if (equals == std::string_view::npos || number < 1 || number > LiveSettings::kPortCount) {
    entry.problem = "not COM1 to COM8 followed by = and a device";
    return entry;
  }
  // The split is at the first '=', so a device path may contain further ones.
  const std::string_view device = Trimmed(line.substr(equals + 1));
  if (device.empty() || device.front() != '/') {
    entry.problem = "the device of " + std::string(name) + " is no absolute path";
    return entry;
  }
  entry.comNumber = number;
  entry.device = std::string(device);
  return entry;
}

}  // namespace

// A final newline adds no empty line: "a\nb\n" and "a\nb" both give two lines, and Text() ends
// each with a newline again.
PortMap PortMap::Parse(std::string_view text) {
  PortMap map;
  while (!text.empty()) {
    const auto end = text.find('\n');
    map.lines_.emplace_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return map;
}

std::optional<std::string> PortMap::DeviceFor(int comNumber) const {
  std::optional<std::string> device;
  for (const std::string& line : lines_) {  // the last entry of a name wins
    Entry entry = ParseLine(line);
    // A malformed line has number 0, so it does not displace a valid entry above it.
    if (entry.comNumber == comNumber) device = std::move(entry.device);
  }
  return device;
}

// Puts the new entry where the first old one stood and drops the duplicates; an empty device
// removes them all. With COM2=/dev/a and COM2=/dev/b, Set(2, "/dev/c") leaves one line,
// COM2=/dev/c. `comNumber` must be at least 1, because 0 would match the comments, blank lines and
// malformed entries and delete them.
void PortMap::Set(int comNumber, const std::string& device) {
  std::vector<std::string> kept;
  bool placed = false;
  for (std::string& line : lines_) {
    if (ParseLine(line).comNumber != comNumber) {
      kept.push_back(std::move(line));
    } else if (!placed && !device.empty()) {
      kept.push_back(ComNameForItem(comNumber - 1) + "=" + device);
      placed = true;
    }
  }
  if (!placed && !device.empty()) kept.push_back(ComNameForItem(comNumber - 1) + "=" + device);
  lines_ = std::move(kept);
}

std::string PortMap::Text() const {
  std::string text;
  for (const std::string& line : lines_) text += line + "\n";
  return text;
}

std::vector<std::string> PortMap::Problems() const {
  std::vector<std::string> problems;
  // Blank lines and comments are kept in lines_, so i + 1 is the line number in the file.
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Entry entry = ParseLine(lines_[i]);
    if (!entry.problem.empty())
      problems.push_back("line " + std::to_string(i + 1) + ": " + entry.problem);
  }
  return problems;
}

LoadedPortMap LoadPortMap() {
  LoadedPortMap loaded;
  const std::filesystem::path folder = SettingsFolderPath();
  if (folder.empty()) return loaded;
  const std::filesystem::path file = folder / PortMap::kFileName;
  loaded.file = file.string();
  // Listing the ports makes no folder; one that is there must be private before it is read.
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 && errno == ENOENT) return loaded;
  if (!MakePrivateFolder(folder, loaded.problem)) return loaded;

  std::string text;
  const std::error_code failure = ReadPrivateFile(file, text, kLargestMap);
  // A file not made yet is no problem: the map stays empty and `exists` false. For the failures
  // below `exists` is true, which tells an unreadable map from an absent one.
  if (failure == std::errc::no_such_file_or_directory) return loaded;
  loaded.exists = true;
  if (failure == std::errc::too_many_symbolic_link_levels)
    loaded.problem = loaded.file + ": a symbolic link, not a file of its own";
  else if (failure == std::errc::invalid_argument)
    loaded.problem = loaded.file + ": not a regular file";
  else if (failure == std::errc::permission_denied)
    loaded.problem = loaded.file + ": belongs to another user";
  else if (failure)
    loaded.problem = loaded.file + ": " + failure.message();
  else
    loaded.map = PortMap::Parse(text);
  return loaded;
}

// Returns an empty string on success, else the problem to show.
std::string SavePortMap(const PortMap& map) {
  std::string problem;
  const std::filesystem::path folder = PrivateSettingsFolder(problem);
  if (folder.empty()) return problem;
  const std::filesystem::path file = folder / PortMap::kFileName;
  // The map is never read through a link, so a link in its place (in our private folder) is
  // dropped, not followed.
  struct stat info {};
  // lstat() looks at the link itself, where stat() would report on its target.
  if (::lstat(file.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) ::unlink(file.c_str());
  if (const std::error_code failure = WriteFileAtomically(file.string(), map.Text(), 0600))
    return file.string() + ": " + failure.message();
  return "";
}

PortRoute RouteForPort(int comNumber, const PortMap& map) {
  const std::string variable = "QUORVEL_COM" + std::to_string(comNumber);
  // A variable that is set but empty counts as unset.
  if (const char* named = std::getenv(variable.c_str()); named && *named)
    return {named, PortRoute::From::Environment};
  if (auto device = map.DeviceFor(comNumber)) return {std::move(*device), PortRoute::From::PortMap};
  // COM names count from 1 and ttyS nodes from 0, so COM1 becomes /dev/ttyS0.
  return {"/dev/ttyS" + std::to_string(comNumber - 1), PortRoute::From::Default};
}

// Reads the file on each call, so an edit counts from the next one. If loading fails the map is
// empty, and the route comes from the environment or the default.
PortRoute RouteForPort(int comNumber) { return RouteForPort(comNumber, LoadPortMap().map); }

}  // namespace quorvel
