#pragma once

#include <stdexcept>

namespace quorvel {

// The one exception type of the core. Raised only where the user must be told through an
// error box at the handler boundary (a settings byte that is not a digit); every other
// failure travels as OpStatus, LinkFailed or a panel message.
class CoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace quorvel
