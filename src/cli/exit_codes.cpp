#include "exit_codes.h"

namespace quorvel::cli {

int ExitCodeFor(OutcomeKind kind) {
  switch (kind) {
    case OutcomeKind::Success: return kExitOk;
    case OutcomeKind::Chip: return kExitChipFailure;
    case OutcomeKind::File:
    case OutcomeKind::Usage: return kExitUsage;
    case OutcomeKind::Link: return kExitLinkFailure;
  }
  return kExitChipFailure;
}

}  // namespace quorvel::cli
