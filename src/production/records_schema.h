#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::production {

// The two SQL engines the records live in. The tables are the same; only a few column types,
// how the version is kept and what a step of the schema can change in place differ.
enum class SqlDialect { Sqlite, Postgres };

// The version of the records' tables this program writes. 1 is the first records (one serial
// counter); 2 keeps serial numbers per sequence, the job, lot and operator of each run, and
// knows a result written twice; 3 gives each run a lease on the numbers it took (lease_holder.h).
inline constexpr int kRecordsVersion = 3;

// The statements that bring tables of version `from` (0: none at all) up to kRecordsVersion,
// the new version included; to be run in one transaction.
std::vector<std::string> UpgradeSql(SqlDialect dialect, int from);

// The records' own clock as SQL, in whole seconds since 1970: the server's for PostgreSQL, so
// that the leases of stations on several hosts are all measured by one clock.
std::string_view RecordsClock(SqlDialect dialect);

}  // namespace quorvel::production
