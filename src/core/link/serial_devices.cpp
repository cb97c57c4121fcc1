/*
 * Lists serial ports by walking class/tty under the sysfs root and joining each tty with the
 * attribute files of its USB ancestor and with udev's by-id links. The links are resolved once,
 * before the walk, and matched by node path. An attribute file that cannot be read counts as
 * blank, which leaves the serial number empty and makes vendor and model fall back to their ids.
 */
#include "link/serial_devices.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

std::string FirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  // A file that failed to open leaves `line` empty, so a missing attribute and a blank one look
  // alike to the callers.
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// The USB device a tty hangs off: the nearest folder above it with a vendor id.
fs::path UsbDeviceOf(const fs::path& device, const fs::path& sysRoot) {
  std::error_code error;
  // canonical() follows the `device` link into the real device tree; climbing from the unresolved
  // class/tty path would pass through the wrong folders.
  for (fs::path folder = fs::canonical(device, error); !error && !folder.empty();
       folder = folder.parent_path()) {
    if (fs::exists(folder / "idVendor", error)) return folder;
    // The filesystem root is its own parent_path, so without the second test a climb that missed
    // sysRoot would not end.
    if (folder == sysRoot || folder == folder.root_path()) break;
  }
  return {};
}

// udev's by-id links, keyed by the node they lead to.
std::vector<std::pair<fs::path, fs::path>> ByIdLinks(const fs::path& devRoot) {
  std::vector<std::pair<fs::path, fs::path>> links;
  std::error_code error;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(devRoot / "serial" / "by-id", error)) {
    const fs::path target = fs::weakly_canonical(entry.path(), error);
    if (!error) links.emplace_back(target, entry.path());
  }
  // When two links lead to one node, the later in this order ends up in byId, whatever order the
  // folder was read in.
  std::sort(links.begin(), links.end());
  return links;
}

}  // namespace

std::string SerialDevice::Description() const {
  std::string text = vendor;
  if (!model.empty()) text += (text.empty() ? "" : " ") + model;
  if (!serial.empty()) text += (text.empty() ? "serial " : ", serial ") + serial;
  return text;
}

std::vector<SerialDevice> FindSerialDevices(const std::string& sysRootName,
                                            const std::string& devRootName) {
  std::error_code error;
  // Both roots are resolved because they are compared with resolved paths later on.
  const fs::path sysRoot = fs::weakly_canonical(sysRootName, error);
  const fs::path devRoot = fs::weakly_canonical(devRootName, error);
  const auto byId = ByIdLinks(devRoot);

  std::vector<SerialDevice> devices;
  for (const fs::directory_entry& tty : fs::directory_iterator(sysRoot / "class" / "tty", error)) {
    const std::string name = tty.path().filename().string();
    const fs::path device = tty.path() / "device";
    if (!fs::exists(device, error)) continue;  // a virtual terminal or a pty
    // The kernel makes ttyS0..ttyS31 whether or not a UART answers; type 0 means none does.
    if (name.rfind("ttyS", 0) == 0 && FirstLine(tty.path() / "type") == "0") continue;

    SerialDevice found;
    found.node = (devRoot / name).string();
    found.driver = fs::read_symlink(device / "driver", error).filename().string();
    if (const fs::path usb = UsbDeviceOf(device, sysRoot); !usb.empty()) {
      const std::string vendorId = FirstLine(usb / "idVendor");
      const std::string productId = FirstLine(usb / "idProduct");
      found.usbId = vendorId + ":" + productId;
      found.vendor = FirstLine(usb / "manufacturer");
      if (found.vendor.empty()) found.vendor = vendorId;
      found.model = FirstLine(usb / "product");
      if (found.model.empty()) found.model = productId;
      found.serial = FirstLine(usb / "serial");
    }
    for (const auto& [target, link] : byId)
      if (target == devRoot / name) found.byId = link.string();
    devices.push_back(std::move(found));
  }
  // Nodes compare as text, so ttyUSB10 comes before ttyUSB2.
  std::sort(devices.begin(), devices.end(),
            [](const SerialDevice& a, const SerialDevice& b) { return a.node < b.node; });
  return devices;
}

}  // namespace quorvel
