#pragma once

#include "common/device_state.h"
#include "hexfile/flash_image.h"
#include "link/serial_link.h"

namespace quorvel {

// The working state of one programmer unit: its port, the device state and the image. The
// application owns one; a gang run owns one per port; each test builds its own.
struct CoreState {
  SerialLink link;
  DeviceState device;
  ImageState image;
};

}  // namespace quorvel
