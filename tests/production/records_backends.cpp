#include "records_backends.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include "postgres_store.h"

namespace quorvel::production {

std::vector<std::vector<std::string>> RawSql(const std::string& target, const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  if (IsPostgresUri(target)) {
    PGconn* connection = PQconnectdb(target.c_str());
    EXPECT_EQ(PQstatus(connection), CONNECTION_OK) << PQerrorMessage(connection);
    PGresult* result = PQexec(connection, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) << PQerrorMessage(connection) << sql;
    for (int i = 0; i < PQntuples(result); ++i) {
      auto& row = rows.emplace_back();
      for (int c = 0; c < PQnfields(result); ++c) row.push_back(PQgetvalue(result, i, c));
    }
    PQclear(result);
    PQfinish(connection);
    return rows;
  }
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(target.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
  char* error = nullptr;
  const auto collect = [](void* out, int columns, char** values, char**) {
    auto& all = *static_cast<std::vector<std::vector<std::string>>*>(out);
    auto& row = all.emplace_back();
    for (int c = 0; c < columns; ++c) row.push_back(values[c] ? values[c] : "");
    return 0;
  };
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), collect, &rows, &error), SQLITE_OK) << (error ? error : "") << sql;
  sqlite3_free(error);
  sqlite3_close(db);
  return rows;
}

}  // namespace quorvel::production
