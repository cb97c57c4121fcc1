#include "records_store.h"

#include <array>
#include <utility>

#include "postgres_store.h"
#include "settings/settings_folder.h"
#include "sqlite_store.h"

namespace quorvel::production {

namespace {

// Both directions of the state lookup read this table, so a state added here can be written and
// read back alike.
constexpr std::array<std::pair<ChipResultState, std::string_view>, 4> kStateNames{{
    {ChipResultState::Taken, "taken"},
    {ChipResultState::Passed, "passed"},
    {ChipResultState::Failed, "failed"},
    {ChipResultState::Stopped, "stopped"},
}};

}  // namespace

std::string_view StateName(ChipResultState state) {
  for (const auto& [s, name] : kStateNames)
    if (s == state) return name;
  return "failed";
}

std::optional<ChipResultState> StateFromName(std::string_view name) {
  for (const auto& [state, n] : kStateNames)
    if (n == name) return state;
  return std::nullopt;
}

std::string_view OutcomeKindName(OutcomeKind kind) {
  switch (kind) {
    case OutcomeKind::Success: return "success";
    case OutcomeKind::Chip: return "chip";
    case OutcomeKind::File: return "file";
    case OutcomeKind::Link: return "link";
    case OutcomeKind::Usage: return "usage";
    case OutcomeKind::Records: return "records";
  }
  return "chip";
}

std::optional<OutcomeKind> OutcomeKindFromName(std::string_view name) {
  // Inverts OutcomeKindName by trying each kind listed here; a new kind must join this list as
  // well as the switch, or its name reads back as nullopt.
  for (const OutcomeKind kind : {OutcomeKind::Success, OutcomeKind::Chip, OutcomeKind::File,
                                 OutcomeKind::Link, OutcomeKind::Usage, OutcomeKind::Records})
    if (OutcomeKindName(kind) == name) return kind;
  return std::nullopt;
}

std::unique_ptr<RecordsStore> OpenRecordsStore(const std::string& target, RecordsAccess access,
                                               RecordsFor purpose) {
  if (IsPostgresAddress(target)) return OpenPostgresStore(target, access);
  if (!target.empty()) return OpenSqliteStore(target, access);
  if (access == RecordsAccess::ReadOnly)
    return OpenSqliteStore(SettingsFolderPath() / RecordsFileName(purpose), access);
  return OpenSqliteStore(DefaultRecordsFile(purpose), access);
}

}  // namespace quorvel::production
