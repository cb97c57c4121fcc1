#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "common/outcome.h"

namespace quorvel {

// The box in which the application reports an exception that escaped a handler: its text
// under the application's title. The core raises only for a settings file it cannot read,
// hence the kind.
inline Message FrameworkErrorMessage(std::string_view what) {
  return {std::string(what), "Quorvel", OutcomeKind::File};
}

// The same box for the exception being handled, whatever its type; call inside a catch.
inline Message CurrentExceptionMessage() {
  try {
    throw;
  } catch (const std::exception& error) {
    return FrameworkErrorMessage(error.what());
  } catch (...) {
    return FrameworkErrorMessage("");
  }
}

}  // namespace quorvel
