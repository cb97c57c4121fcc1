/*
 * Decides what a job may contain. The checks that give a string stop at the first broken rule and
 * say why, with an empty string for a value that passes; the serial check builds on the chip
 * lookup and the text check.
 */
#include "job_rules.h"

#include <algorithm>
#include <iterator>

#include <nlohmann/json.hpp>

#include "common/device_table.h"

namespace quorvel::jobs {

bool IsProtectionChoice(std::string_view choice) {
  for (const std::string_view known : {"unprotected", "factory", "field", "full", "hex"})
    if (choice == known) return true;
  return false;
}

std::optional<int> ChipBlocks(std::string_view chip) {
  const std::optional<int> index = DeviceIndexForName(chip);
  if (!index) return std::nullopt;
  return DeviceTable[static_cast<std::size_t>(*index)].blocks;
}

std::string TextProblem(std::string_view text) {
  // Compared as unsigned: where char is signed, bytes above 0x7f are negative and would pass for
  // control characters.
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "holds a control character";
  // Dumping as JSON is the UTF-8 test: nlohmann throws on a broken sequence, as it would when the
  // job is written.
  try {
    (void)nlohmann::json(std::string(text)).dump();
  } catch (const nlohmann::json::type_error&) {
    return "is not valid UTF-8";
  }
  return {};
}

bool IsBlank(std::string_view text) {
  // Unicode's space separators in UTF-8, and the ASCII spaces, as a window's text field trims
  // them.
  static constexpr std::string_view kSpaces[] = {
      " ", "\t", "\n", "\v", "\f", "\r", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
      "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200a", "\u2028", "\u2029", "\u202f",
      "\u205f", "\u3000"};
  // Each pass removes one whole space, two bytes for a no-break space, so the loop ends at the
  // first other character or at the end.
  while (!text.empty()) {
    const auto space = std::find_if(std::begin(kSpaces), std::end(kSpaces),
                                    [text](std::string_view s) { return text.starts_with(s); });
    if (space == std::end(kSpaces)) return false;
    text.remove_prefix(space->size());
  }
  return true;
}

std::string SerialProblem(const JobSerial& serial, std::string_view chip) {
  const std::optional<int> blocks = ChipBlocks(chip);
  if (!blocks) return std::string(chip) + " is not a chip";
  const production::SerialFormat& format = serial.stamp.format;
  // Must come before the casts to unsigned below, where -1 would become 2^64-1.
  if (serial.start < 0) return "the first serial number must not be negative";
  if (std::string problem =
          production::StampProblem(serial.stamp, *blocks, static_cast<std::uint64_t>(serial.start));
      !problem.empty())
    return problem;
  if (serial.step < 1 || static_cast<std::uint64_t>(serial.step) > format.Largest())
    return "the step must be at least 1 and at most " + std::to_string(format.Largest());
  // `last` may equal start, which leaves a single number. Being no less than start, it is not
  // negative when cast.
  if (serial.last) {
    if (*serial.last < serial.start)
      return "the last serial number " + std::to_string(*serial.last) + " comes before the first, " +
             std::to_string(serial.start);
    if (std::string problem =
            production::SerialRangeProblem(format, static_cast<std::uint64_t>(*serial.last));
        !problem.empty())
      return problem;
  }
  if (serial.sequence.empty()) return "the sequence has no name";
  if (std::string problem = TextProblem(serial.sequence); !problem.empty())
    return "the sequence name " + problem;
  return {};
}

}  // namespace quorvel::jobs
