/*
 * Puts three one-letter questions to the unit over one opened port and keeps each answer as a
 * caption.
 */
#include "unit_versions.h"

#include <cstdint>
#include <span>
#include <vector>

#include "link/exchanges.h"
#include "link/query_captions.h"

namespace quorvel::cli {

namespace {

std::optional<std::string> Ask(SerialLink& link, char letter,
                               std::string (*caption)(std::span<const std::uint8_t>)) {
  const std::vector<std::uint8_t> answer = Query(link, letter);
  // Silence must end as nullopt, not as a caption of no bytes, because Unanswered() looks for
  // missing values.
  if (answer.empty()) return std::nullopt;
  return caption(answer);
}

}  // namespace

VersionResult Version(Context& context, const VersionRequest& request) {
  VersionResult result;
  // `asked` stays false here, which lets the caller tell a port that did not open from a silent
  // unit.
  if (!context.OpenPort()) return result;
  SerialLink& link = context.core().link;
  link.QueryPause = request.wait;
  result.asked = true;
  result.deviceType = Ask(link, 'i', DeviceTypeCaption);
  result.software = Ask(link, 's', VersionCaption);
  result.hardware = Ask(link, 'v', VersionCaption);
  return result;
}

}  // namespace quorvel::cli
