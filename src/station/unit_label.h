#pragma once

#include <QString>

namespace quorvel::station {

// What a tile calls a unit that has no label of its own. A /dev/serial/by-id/ name is long
// ("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0") and only its adapter's serial tells two
// sockets apart, so it becomes the maker and that serial ("FTDI…A50285BI"); any other port
// is named as it is.
QString DefaultUnitLabel(const QString& port);

}  // namespace quorvel::station
