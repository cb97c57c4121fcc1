#pragma once

#include <ostream>

#include "link/serial_link.h"

namespace quorvel::cli {

// A trace sink that prints every byte sent and received as one line per transfer, in hex,
// stamped with the milliseconds since the sink was made:
//   [    12.345 ms] sent 63 33
//   [    14.102 ms] recv 00 0a
SerialLink::TraceSink MakeWireTrace(std::ostream& stream);

}  // namespace quorvel::cli
