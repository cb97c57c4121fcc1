#pragma once

#include <string>

namespace quorvel::production {

// The two SQL engines the records live in. The tables are the same; only a few column types
// and the serial counter differ between them.
enum class SqlDialect { Sqlite, Postgres };

// The statements that make the records' tables where there are none.
std::string SchemaSql(SqlDialect dialect);

}  // namespace quorvel::production
