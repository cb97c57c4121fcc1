#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records_schema.h"

namespace quorvel::production {

// A statement's parameter: SQL NULL, a number or text.
using SqlParam = std::variant<std::nullptr_t, std::int64_t, double, std::string>;
// A row as text, each column's value or NULL.
using SqlRow = std::vector<std::optional<std::string>>;

// What the records need of an SQL engine: one connection, statements with `?` parameters,
// transactions. SQLite and PostgreSQL each give one; everything else of the records is said
// once, above it. Failures throw RecordsError, with the store's description and no password.
class SqlConnection {
 public:
  virtual ~SqlConnection() = default;

  virtual SqlDialect Dialect() const = 0;

  // One statement; its rows. `changed`, when given, gets the number of rows it wrote.
  virtual std::vector<SqlRow> Run(std::string_view sql, const std::vector<SqlParam>& params = {},
                                  std::int64_t* changed = nullptr) = 0;
  // Several statements without parameters: a step of the schema.
  virtual void RunScript(const std::string& sql) = 0;

  // A transaction that will write: it holds the engine's write lock from its start, so two
  // programs never read the same counter.
  virtual void BeginWrite() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() noexcept = 0;

  // Ends the connection at the end of a run, so that what fails in its last writes (SQLite's
  // checkpoint of its WAL into the file) is seen: throws RecordsError. Whatever was committed
  // stays committed. Destroying a connection closes it too, but says nothing.
  virtual void Close() = 0;

  // From any thread: the run stops, and a wait for the engine under way or to come (a lock,
  // a server) gives up within half a second, failing its call.
  virtual void StopWaiting() = 0;

  // The store as it may be shown: a file path, or a server address without its password.
  virtual std::string Description() const = 0;
};

}  // namespace quorvel::production
