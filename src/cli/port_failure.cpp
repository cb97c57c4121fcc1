/*
 * Maps the errno of a failed port open to advice for the user, one text per kind of cause.
 */
#include "port_failure.h"

#include <cerrno>

namespace quorvel::cli {

std::string PortFailureHint(int error) {
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return "No such device: check that the programmer unit is plugged in and the port is "
             "the right one. COMn opens $QUORVEL_COMn, else /dev/ttyS{n-1}; --port also "
             "takes a device path such as /dev/ttyUSB0.";
    case EACCES:
    case EPERM:
      return "Permission denied: the user is not in the dialout group "
             "(sudo usermod -aG dialout $USER, then log in again).";
    case EBUSY:
    // A non-blocking lock attempt reports EWOULDBLOCK when another process holds the lock, so it
    // shares the hint for EBUSY.
    case EWOULDBLOCK:
      return "Busy: another program holds the port; close it and try again.";
    case EIO:
      return "The device exists but no serial hardware answers behind it: choose the port "
             "the programmer unit is on.";
    case ENOTTY:
      return "This is not a serial device.";
    // The empty text lets a caller tell that there is no hint to add.
    default:
      return "";
  }
}

}  // namespace quorvel::cli
