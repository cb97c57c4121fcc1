#pragma once

#include "common/device_state.h"
#include "hexfile/flash_image.h"
#include "link/serial_link.h"

namespace quorvel {

// How an identify reply whose sum names no chip of the device table is taken (a wrong speed
// gives such replies): as the table's largest chip, as the desktop program takes it, or as no
// chip identified, its bytes kept in DeviceState::RefusedReply for the message.
enum class UnknownChips { TakeAsLargest, Refuse };

// The working state of one programmer unit: its port, the device state and the image. The
// application owns one; a gang run owns one per port; each test builds its own.
struct CoreState {
  SerialLink link;
  DeviceState device;
  ImageState image;
  UnknownChips unknownChips = UnknownChips::TakeAsLargest;
};

}  // namespace quorvel
