#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "commands.h"
#include "link/serial_link.h"

namespace quorvel::cli {

// What `version` asks the unit with.
struct VersionRequest {
  // How long each question waits for its answer: what has come by then is the answer.
  std::chrono::milliseconds wait = SerialLink::kQueryPause;
};

// The unit's answers as the Firmware Version window shows them, unescaped: they are the
// unit's bytes, whatever they are. None where it gave no answer.
struct VersionResult {
  bool asked = false;  // the port opened and the questions went out
  std::optional<std::string> deviceType;
  std::optional<std::string> software;
  std::optional<std::string> hardware;

  bool Unanswered() const { return asked && (!deviceType || !software || !hardware); }
};

// Opens the context's port and asks the unit for its device type, software version and
// hardware version, in that order.
VersionResult Version(Context& context, const VersionRequest& request);

}  // namespace quorvel::cli
