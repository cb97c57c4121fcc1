/*
 * Turns a port that failed to open, or one that other processes share, into a single line of text
 * for the user. For a failed open, the device is looked up again with stat, so that a path that is
 * no serial device is told apart before the errno picks the wording. A permission error then draws
 * on the group and mode from that same lookup. The shared-port text relies on OtherPortHolders
 * instead and needs no errno.
 */
#include "link/port_failure.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/terminal_text.h"
#include "link/port_holders.h"

namespace quorvel {
namespace {

// Falls back to the number when the gid has no group entry. The name is copied out because
// getgrgid may reuse its storage on the next call.
std::string GroupName(gid_t gid) {
  if (const group* entry = ::getgrgid(gid)) return entry->gr_name;
  return std::to_string(gid);
}

// The effective group is tested by itself because getgroups need not list it.
bool InGroup(gid_t gid) {
  if (::getegid() == gid) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, groups.data());
  // If the second getgroups fails, `got` is -1, the loop is skipped and the answer is false.
  for (int i = 0; i < got; ++i)
    if (groups[static_cast<std::size_t>(i)] == gid) return true;
  return false;
}

// A serial device this user may not open: by its group, when that group may and the user is
// not in it (the dialout group, as a rule), else by its permissions.
std::string PermissionHint(const struct stat& device) {
  // Both bits are required: mode 0660 qualifies, 0640 goes on to the permissions text.
  const bool groupMayOpen = (device.st_mode & S_IRGRP) && (device.st_mode & S_IWGRP);
  if (groupMayOpen && !InGroup(device.st_gid)) {
    const std::string group = GroupName(device.st_gid);
    return "The user is not in the " + group + " group, whose members may open it: sudo "
           "adduser $USER " + group + ", then log in again.";
  }
  char mode[8];
  // The mask drops the file type bits, so a st_mode of 020600 prints as 0600.
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(device.st_mode & 07777));
  return std::string("Its permissions (") + mode + ", group " + GroupName(device.st_gid) +
         ") do not let this user open it.";
}

bool IsComName(std::string_view name) { return name.size() == 4 && name.substr(0, 3) == "COM"; }

constexpr const char* kComRoute =
    " COMn opens $QUORVEL_COMn when it is set, else the device the port map names for it, else "
    "/dev/ttyS{n-1}.";

// The port as the user named it, with the device it opens where that differs.
std::string PortAndDevice(std::string_view portName, std::string_view devicePath) {
  const std::string device = EscapeForTerminal(devicePath);
  return portName.empty() || portName == devicePath
             ? device
             : EscapeForTerminal(portName) + " (" + device + ")";
}

}  // namespace

std::string PortFailureText(std::string_view portName, std::string_view devicePath, int error) {
  const std::string where = PortAndDevice(portName, devicePath);
  const std::string path(devicePath);
  struct stat info {};
  // stat follows symbolic links, so a by-id name is judged by the device it leads to. `info` stays
  // zeroed when this fails.
  const bool exists = ::stat(path.c_str(), &info) == 0;

  // A file, a folder or a character device without a line behind it: whatever the open said.
  if ((exists && !S_ISCHR(info.st_mode)) || error == ENOTTY)
    return where + " is not a serial device: give the port the programmer unit is on.";
  const std::string reason = where + ": " + std::strerror(error) + ". ";
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return reason + "No such device: check that the programmer unit is plugged in and that "
             "this is its port." + (IsComName(portName) && portName != devicePath ? kComRoute : "");
    case EACCES:
    case EPERM:
      // Without a successful stat there is no mode or group to explain, so the system's reason
      // stands alone.
      return exists ? reason + PermissionHint(info) : reason;
    case EBUSY:
    case EWOULDBLOCK:
      return where + " is busy: another program holds the port; close it and try again.";
    case EIO:
      return reason + "The device exists but no serial hardware answers behind it: choose the "
             "port the programmer unit is on.";
    default:
      return where + ": " + std::strerror(error);
  }
}

std::string PortSharedText(std::string_view portName, const std::string& devicePath) {
  const std::vector<PortHolder> holders = OtherPortHolders(devicePath);
  if (holders.empty()) return "";
  std::string names;
  for (std::size_t i = 0; i < holders.size(); ++i) {
    // Three holders read "1 (a), 2 (b) and 3 (c)".
    if (i > 0) names += i + 1 == holders.size() ? " and " : ", ";
    names += std::to_string(holders[i].pid) + " (" + EscapeForTerminal(holders[i].name) + ")";
  }
  const bool one = holders.size() == 1;
  return PortAndDevice(portName, devicePath) + " is also open in process" + (one ? " " : "es ") +
         names + ": close " + (one ? "it" : "them");
}

}  // namespace quorvel
