#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/controls.h"
#include "common/display.h"
#include "hexfile/flash_image.h"

namespace quorvel {

// The protection byte for each position 0..63, as the protection panel decides it when asked.
using ProtectionByteRule = std::function<std::uint8_t(int)>;

// The file text for FlashImage blocks 0..blocks-1 (1 to 256), the protection bytes the rule
// gives and the checksum record of the data written. HexLine holds each record as it is built.
std::string BuildHexFile(ImageState& image, int blocks, const ProtectionByteRule& protectionByteFor);

// The number of blocks to save: the chip selected in the device list, else the chip its edit
// text names, else nothing.
std::optional<int> BlocksToSave(Controls& controls);

// Save HEX once a file is chosen: writes the file for BlocksToSave blocks, replacing an
// existing one only once the new one is complete on disk, then makes it the current HEX file
// and shows its name in the caption. Every failure is shown in an "Error!" box and leaves the
// file system, HexFilePath and the caption as they were. The caller stops and restarts the
// idle timer around its file dialog.
bool SaveHexFile(ImageState& image, Display& display, Controls& controls,
                 const std::string& path, const ProtectionByteRule& protectionByteFor);

// Whether SaveHexFile could write `path` now; where it could not, the "Error!" box it would
// show is shown and false returned. For a command that reads a chip before it saves.
bool CheckHexSaveTarget(Display& display, const std::string& path);

}  // namespace quorvel
