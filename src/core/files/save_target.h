#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include "files/unique_fd.h"

namespace quorvel {

// Why a save refused a path before writing anything.
enum class SaveRefusal {
  NotRegularFile = 1,  // a device, FIFO, socket or folder
  PlantedLink,         // a link in a shared sticky folder that neither we nor its owner made
  FolderNotWritable,   // the file may be written but its folder may not, so it cannot be replaced
  PlantedFile,         // a file in a shared sticky folder that belongs to neither us nor its owner
  AclNotKept,          // the replaced file's access control list could not be given to the new one
};

const std::error_category& SaveRefusalCategory();
std::error_code make_error_code(SaveRefusal refusal);

}  // namespace quorvel

template <>
struct std::is_error_code_enum<quorvel::SaveRefusal> : std::true_type {};

namespace quorvel {

// Where a save goes: the folder that holds the file, its name there, and the regular file it
// replaces, if one is there.
struct SaveTarget {
  UniqueFd folder;  // opened for reading: new files are made and synced through it
  std::string name;
  std::optional<struct stat> existing;
};

// Walks `path` one component at a time without letting the kernel follow any link, and
// follows a link only where the kernel's protected-symlinks rule would (the link is ours, or
// its folder's owner's, or its folder is not sticky and world-writable), whatever the
// machine's own setting. The end must be a regular file or a name not yet taken; an existing
// file is taken only where the protected-regular rule would let us open it (on the same terms
// as a link), so that nobody can plant a file in /tmp for root to fill.
std::variant<SaveTarget, std::error_code> ResolveSaveTarget(const std::string& path);

}  // namespace quorvel
