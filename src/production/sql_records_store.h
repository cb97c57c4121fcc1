#pragma once

#include <memory>

#include "records_store.h"
#include "sql_connection.h"

namespace quorvel::production {

// The records over any SQL engine: the tables and their versions, the serial sequences, the
// runs and results. Throws RecordsError when the connection holds no records of ours, or
// records newer than this program knows.
std::unique_ptr<RecordsStore> OpenSqlRecords(std::unique_ptr<SqlConnection> connection,
                                             RecordsAccess access);

}  // namespace quorvel::production
