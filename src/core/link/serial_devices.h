#pragma once

#include <string>
#include <vector>

namespace quorvel {

// A serial device present on this machine, as the kernel (sysfs) and udev (/dev/serial/by-id)
// describe it. USB adapters carry their maker's vendor, model and serial number.
struct SerialDevice {
  std::string node;    // /dev/ttyUSB0
  std::string byId;    // /dev/serial/by-id/usb-...; empty when udev made no such name
  std::string driver;  // ftdi_sio, cdc_acm, serial, ...
  std::string vendor;  // the USB manufacturer string, else its vendor id
  std::string model;   // the USB product string, else its product id
  std::string serial;  // the USB serial number
  std::string usbId;   // "0403:6001"; empty for a device that is not on USB

  // The name to keep in a port map: the by-id name stays with the adapter whichever ttyUSB
  // number it gets.
  const std::string& StableName() const { return byId.empty() ? node : byId; }
  // "FTDI FT232R USB UART, serial A10KZP1T" or what of that is known.
  std::string Description() const;
};

// Every tty with hardware behind it, in node order; legacy ttyS ports without a UART are left
// out. The roots stand in for /sys and /dev in tests.
std::vector<SerialDevice> FindSerialDevices(const std::string& sysRoot = "/sys",
                                            const std::string& devRoot = "/dev");

}  // namespace quorvel
