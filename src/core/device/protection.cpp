#include "device/protection.h"

namespace quorvel {

std::uint8_t ProtectionByteFor(Controls& controls, const ImageState& image, int k) {
  if (controls.ProtectionFromHexChecked()) return image.ProtectionBytes[k];
  // One radio button is always checked; a level outside the group would be a panel fault,
  // and the unprotected byte is the harmless answer to it.
  const int level = controls.CheckedProtectionLevel();
  return (level >= 0 && level < 4) ? kProtectionLevelBytes[level] : kProtectionLevelBytes[0];
}

}  // namespace quorvel
