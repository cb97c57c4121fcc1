/*
 * Wraps the serial-numbering parsers as CLI11 validators, so that a bad value is refused while the
 * command line is parsed; the parse result is only tested and then dropped, and the option keeps
 * its text as typed.
 */
#include "serial_option_checks.h"

#include <string>

#include "serial_stamp.h"

namespace quorvel::cli {

CLI::Validator FlashAddressCheck() {
  return CLI::Validator(
      [](const std::string& text) -> std::string {
        // The range in this text is written out by hand, so it has to change along with what
        // ParseFlashAddress accepts.
        return production::ParseFlashAddress(text) ? "" : text + " is not a flash address: 0x0000 to 0x3fff";
      },
      "");
}

CLI::Validator SerialFormatCheck() {
  return CLI::Validator(
      [](const std::string& text) -> std::string {
        return production::ParseSerialFormat(text)
                   ? ""
                   : text + " is not a serial format: " + std::string(production::kSerialFormatNames);
      },
      "");
}

CLI::Validator SerialNumberCheck() {
  // Decimal as a person writes it: 00026120001 is 26120001, never octal.
  return CLI::Validator(
      [](const std::string& text) -> std::string {
        return production::ParseSerialNumber(text) ? ""
                                                   : text + " is not a serial number: decimal digits, at most 2^63-1";
      },
      "");
}

}  // namespace quorvel::cli
