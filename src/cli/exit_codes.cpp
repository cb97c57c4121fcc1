#include "exit_codes.h"

#include <array>

namespace quorvel::cli {
namespace {

constexpr std::array<std::string_view, 3> kLinkTexts = {
    "Port is open",
    "Error communication",
    "Firmware Upgrade Failed",
};

// Texts of the HEX loader and writer; the writer's texts go on with the path and the reason.
constexpr std::array<std::string_view, 2> kFileTexts = {
    "File Is Not Selected",
    "File Sructure Is Incorrect",
};
constexpr std::array<std::string_view, 2> kFileTextPrefixes = {
    "Could not save ",
    "No chip is selected",
};

template <std::size_t N>
bool IsOneOf(std::string_view text, const std::array<std::string_view, N>& texts) {
  for (std::string_view t : texts)
    if (text == t) return true;
  return false;
}

}  // namespace

int ExitCodeForMessage(std::string_view text, std::string_view caption) {
  if (caption != "Error!" && caption != "Error") return kExitOk;
  if (IsOneOf(text, kLinkTexts)) return kExitLinkFailure;
  if (IsOneOf(text, kFileTexts)) return kExitUsage;
  for (std::string_view prefix : kFileTextPrefixes)
    if (text.starts_with(prefix)) return kExitUsage;
  return kExitChipFailure;
}

}  // namespace quorvel::cli
