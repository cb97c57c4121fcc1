/*
 * Builds a throwaway sysfs and dev tree and checks which ttys the search reports, in what order
 * and under what names. Both roots are passed to the search, so the real machine's devices play no
 * part in the result. A tty is entered under class/tty, and what it links to or holds there, a
 * device link or a type file, decides whether it counts as a serial device.
 */
#include "link/serial_devices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "temp_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// A small /sys and /dev laid out as the kernel and udev lay them out.
class FakeMachine {
 public:
  FakeMachine() {
    fs::create_directories(Sys() / "class" / "tty");
    fs::create_directories(Dev());
  }

  fs::path Sys() const { return root_.Path() / "sys"; }
  fs::path Dev() const { return root_.Path() / "dev"; }

  // A USB adapter: its USB device with the maker's strings, an interface, and the tty.
  void AddUsbAdapter(const std::string& tty, const std::string& driver, const std::string& vendor,
                     const std::string& product, const std::string& serial,
                     const std::string& byIdName) {
    // For ttyUSB0 this gives usb1/1-ttyUSB0/1-ttyUSB0:1.0/ttyUSB0. The ids and strings lie two
    // levels above the directory that the tty's device link leads to.
    const fs::path usb = Sys() / "devices" / "pci0000:00" / "usb1" / ("1-" + tty);
    const fs::path port = usb / ("1-" + tty + ":1.0") / tty;
    fs::create_directories(port);
    Write(usb / "idVendor", "0403\n");
    Write(usb / "idProduct", "6001\n");
    // An empty argument leaves the file out altogether instead of writing an empty one.
    if (!vendor.empty()) Write(usb / "manufacturer", vendor + "\n");
    if (!product.empty()) Write(usb / "product", product + "\n");
    if (!serial.empty()) Write(usb / "serial", serial + "\n");
    // An existing directory is no error here, so several adapters can share one driver.
    fs::create_directories(Sys() / "bus" / "usb-serial" / "drivers" / driver);
    fs::create_directory_symlink(Sys() / "bus" / "usb-serial" / "drivers" / driver, port / "driver");
    AddTty(tty, port);
    if (!byIdName.empty()) {
      fs::create_directories(Dev() / "serial" / "by-id");
      // The target is relative to the link's own directory: from dev/serial/by-id, ../../ttyUSB0
      // is dev/ttyUSB0.
      fs::create_symlink("../../" + tty, Dev() / "serial" / "by-id" / byIdName);
    }
  }

  // A legacy port; type 0 says no UART answers there.
  void AddLegacyPort(const std::string& tty, const std::string& type) {
    // Takes the digits after "ttyS", so ttyS1 gives 00:01; a name shorter than four characters
    // would make substr throw.
    const fs::path port = Sys() / "devices" / "pnp0" / ("00:0" + tty.substr(4)) / tty;
    fs::create_directories(port);
    const fs::path classEntry = AddTty(tty, port);
    // The type belongs to the class entry and not to the device directory, which is why AddTty
    // returns that entry.
    Write(classEntry / "type", type + "\n");
  }

  // A virtual terminal: no device behind it.
  void AddVirtualTerminal(const std::string& tty) {
    // Neither a device link nor a node under dev is made for it.
    fs::create_directories(Sys() / "devices" / "virtual" / "tty" / tty);
    fs::create_directory_symlink(Sys() / "devices" / "virtual" / "tty" / tty,
                                 Sys() / "class" / "tty" / tty);
  }

 private:
  // Lays the chain class/tty/NAME, then NAME-class beside the device directory, then its device
  // link back to that directory.
  fs::path AddTty(const std::string& tty, const fs::path& device) {
    const fs::path entry = device.parent_path() / (tty + "-class");
    fs::create_directories(entry);
    fs::create_directory_symlink(device, entry / "device");
    fs::create_directory_symlink(entry, Sys() / "class" / "tty" / tty);
    // Creates an empty regular file as the node, so a search that insisted on a character device
    // would find nothing here.
    std::ofstream(Dev() / tty).flush();
    return entry;
  }
  static void Write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

  testing::TempDir root_;
};

// Each tty is left out for its own reason: tty0 has no device link, and ttyS1 has one but reports
// type 0.
TEST(SerialDevicesTest, AMachineWithoutAdaptersHasNone) {
  FakeMachine machine;
  machine.AddVirtualTerminal("tty0");
  machine.AddLegacyPort("ttyS1", "0");
  EXPECT_TRUE(FindSerialDevices(machine.Sys(), machine.Dev()).empty());

  testing::TempDir nothing;  // no sysfs at all, as in a bare container
  EXPECT_TRUE(FindSerialDevices(nothing.File("sys"), nothing.File("dev")).empty());
}

TEST(SerialDevicesTest, AnAdapterIsDescribedByItsMakerAndKeptUnderItsStableName) {
  FakeMachine machine;
  machine.AddVirtualTerminal("tty1");
  machine.AddLegacyPort("ttyS0", "4");
  machine.AddLegacyPort("ttyS2", "0");
  machine.AddUsbAdapter("ttyUSB0", "ftdi_sio", "FTDI", "FT232R USB UART", "A10KZP1T",
                        "usb-FTDI_FT232R_USB_UART_A10KZP1T-if00-port0");
  machine.AddUsbAdapter("ttyUSB1", "ftdi_sio", "", "", "", "");

  const auto devices = FindSerialDevices(machine.Sys(), machine.Dev());
  // Stops the test on a wrong count, since the lines below index up to 2. Of the five ttys, tty1
  // and ttyS2 drop out, and the rest are expected in the order ttyS0, ttyUSB0, ttyUSB1.
  ASSERT_EQ(devices.size(), 3u);

  const SerialDevice& uart = devices[0];
  EXPECT_EQ(uart.node, (machine.Dev() / "ttyS0").string());
  EXPECT_EQ(uart.StableName(), uart.node);
  // A legacy port has no USB id files above it, so both the id and the description stay empty.
  EXPECT_EQ(uart.usbId, "");
  EXPECT_EQ(uart.Description(), "");

  const SerialDevice& ftdi = devices[1];
  EXPECT_EQ(ftdi.node, (machine.Dev() / "ttyUSB0").string());
  EXPECT_EQ(ftdi.StableName(),
            (machine.Dev() / "serial" / "by-id" / "usb-FTDI_FT232R_USB_UART_A10KZP1T-if00-port0")
                .string());
  EXPECT_EQ(ftdi.driver, "ftdi_sio");
  // The id files end in a newline, which must be gone before the two are joined with a colon.
  EXPECT_EQ(ftdi.usbId, "0403:6001");
  EXPECT_EQ(ftdi.Description(), "FTDI FT232R USB UART, serial A10KZP1T");

  // Without the maker's strings the ids stand in; without udev's name, the node does.
  const SerialDevice& bare = devices[2];
  EXPECT_EQ(bare.StableName(), (machine.Dev() / "ttyUSB1").string());
  // Here the ids are joined by a space, unlike in usbId, and with no serial number the ", serial"
  // part is dropped too.
  EXPECT_EQ(bare.Description(), "0403 6001");
}

}  // namespace
}  // namespace quorvel
