#pragma once

#include <CLI/CLI.hpp>

namespace quorvel::cli {

// The checks of the serial-numbering options that `program` and `job create` share, each
// saying what is wrong in the option's words.
CLI::Validator FlashAddressCheck();  // --serial-at: 0x0000 to 0x3fff
CLI::Validator SerialFormatCheck();  // --serial-format: one of the formats
CLI::Validator SerialNumberCheck();  // --serial-start and the like: decimal, at most 2^63-1

}  // namespace quorvel::cli
