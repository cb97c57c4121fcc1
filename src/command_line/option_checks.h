#pragma once

#include <charconv>
#include <limits>
#include <string>

#include <CLI/CLI.hpp>

namespace quorvel::command_line {

// Checks that `option`'s value is a whole number from `least` to `most`, and says what is
// wrong in the option's own words: "--count must be 1 or more, not 0", "--wait must be from
// 1 to 60000, not 0", "--count must be a whole number, not abc". `Number` is the type the
// value is read into, whose range is the default bound.
template <class Number>
CLI::Option* CheckWholeNumber(CLI::Option* option, Number least,
                              Number most = std::numeric_limits<Number>::max()) {
  const auto range = [least, most]() {
    if (most == std::numeric_limits<Number>::max()) return std::to_string(least) + " or more";
    return "from " + std::to_string(least) + " to " + std::to_string(most);
  };
  return option->check(CLI::Validator(
      [option, least, most, range](const std::string& text) -> std::string {
        Number value{};
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, value);
        // A minus before the digits is a number too, if not one of the type's.
        const std::size_t digits = text.starts_with('-') ? 1 : 0;
        const bool number = text.size() > digits &&
                            text.find_first_not_of("0123456789", digits) == std::string::npos;
        if (number && stop == end && error == std::errc() && value >= least && value <= most)
          return "";
        const std::string name = option->get_name();
        if (!number) return name + " must be a whole number, " + range() + ", not " + text;
        return name + " must be " + range() + ", not " + text;
      },
      ""));
}

}  // namespace quorvel::command_line
