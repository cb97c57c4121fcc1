#include "postgres_store.h"

#include <libpq-fe.h>

#include <array>
#include <mutex>

#include "records_schema.h"

namespace quorvel::production {

namespace {

// Any number will do, as long as nothing else on the server takes the same advisory lock.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(7315001)";
constexpr const char* kSerialLock = "SELECT pg_advisory_xact_lock(7315002)";

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// A parameter as libpq takes it: text, or SQL NULL.
struct Param {
  Param(std::string_view text) : value(text), null(false) {}
  Param(const char* text) : value(text), null(false) {}
  Param(const std::string& text) : value(text), null(false) {}
  Param(std::int64_t number) : value(std::to_string(number)), null(false) {}
  Param(double number) : value(std::to_string(number)), null(false) {}
  template <typename T>
  Param(const std::optional<T>& number)
      : value(number ? std::to_string(*number) : ""), null(!number) {}
  std::string value;
  bool null;
};

class PostgresStore : public RecordsStore {
 public:
  explicit PostgresStore(const std::string& uri)
      : description_(RedactedUri(uri)), connection_(PQconnectdb(uri.c_str())) {
    if (!connection_ || PQstatus(connection_) != CONNECTION_OK) {
      const std::string why = connection_ ? PQerrorMessage(connection_) : "out of memory";
      PQfinish(connection_);
      connection_ = nullptr;
      throw RecordsError(description_ + ": " + Trimmed(why));
    }
    // "already exists, skipping" and the like are no news to a production line.
    PQsetNoticeProcessor(connection_, [](void*, const char*) {}, nullptr);
    Transaction([&] {
      Query(kSchemaLock, {});
      Query(SchemaSql(SqlDialect::Postgres).c_str(), {});
    });
  }
  ~PostgresStore() override { PQfinish(connection_); }

  std::int64_t BeginRun(const RunInfo& run) override {
    std::lock_guard lock(mutex_);
    const Result result = Query(
        "INSERT INTO runs (started_at, host, file_path, file_sha256, file_checksum, options) "
        "VALUES ($1, $2, $3, $4, $5::integer, $6) RETURNING id",
        {run.startedAt, run.host, run.filePath, run.fileSha256, run.fileChecksum, run.options});
    return std::stoll(PQgetvalue(result.get(), 0, 0));
  }

  std::int64_t TakeSerial(std::int64_t runId, std::string_view port,
                          std::int64_t firstNumber) override {
    std::lock_guard lock(mutex_);
    std::int64_t serial = 0;
    Transaction([&] {
      if (!sequenceStarted_) {
        // The first number of a fresh database is the caller's; the lock keeps a second
        // station from starting the sequence over between our look and our first take.
        Query(kSerialLock, {});
        const Result called = Query("SELECT is_called FROM serial_numbers", {});
        if (std::string_view(PQgetvalue(called.get(), 0, 0)) != "t")
          Query("SELECT setval('serial_numbers', $1::bigint, false)", {firstNumber});
      }
      const Result next = Query("SELECT nextval('serial_numbers')", {});
      serial = std::stoll(PQgetvalue(next.get(), 0, 0));
      Query("INSERT INTO chips (run_id, time, port, chip, serial, state, kind, message, seconds) "
            "VALUES ($1::bigint, to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), "
            "$2, '', $3::bigint, $4, '', '', 0)",
            {runId, port, serial, StateName(ChipResultState::Taken)});
    });
    sequenceStarted_ = true;
    return serial;
  }

  void RecordResult(std::int64_t runId, const ChipResult& r) override {
    std::lock_guard lock(mutex_);
    if (r.serial) {
      const Result result = Query(
          "UPDATE chips SET time = $1, port = $2, chip = $3, state = $4, kind = $5, message = $6, "
          "chip_checksum = $7::integer, seconds = $8::double precision WHERE serial = $9::bigint "
          "AND run_id = $10::bigint",
          {r.time, r.port, r.chip, StateName(r.state), OutcomeKindName(r.kind), r.message, r.chipChecksum,
           r.seconds, *r.serial, runId});
      if (std::string_view(PQcmdTuples(result.get())) == "1") return;
      throw RecordsError(description_ + ": serial number " + std::to_string(*r.serial) +
                         " was not taken by this run");
    }
    Query("INSERT INTO chips (run_id, time, port, chip, serial, state, kind, message, "
          "chip_checksum, seconds) VALUES ($1::bigint, $2, $3, $4, NULL, $5, $6, $7, "
          "$8::integer, $9::double precision)",
          {runId, r.time, r.port, r.chip, StateName(r.state), OutcomeKindName(r.kind), r.message, r.chipChecksum,
           r.seconds});
  }

  std::vector<ChipRecord> ChipRecords(const RecordsFilter& filter) override {
    std::lock_guard lock(mutex_);
    const Result result = Query(
        "SELECT r.id, r.started_at, r.host, r.file_path, r.file_sha256, c.time, c.port, c.chip, "
        "c.serial, c.state, c.kind, c.message, c.chip_checksum, c.seconds FROM chips c JOIN "
        "runs r ON r.id = c.run_id WHERE ($1 = '' OR c.time >= $1) AND (($2 = '' AND $3 = '') "
        "OR r.file_path = $2 OR r.file_sha256 = $3) ORDER BY c.time, c.id",
        {filter.since, filter.filePath, filter.fileSha256});
    std::vector<ChipRecord> records;
    PGresult* rows = result.get();
    for (int i = 0; i < PQntuples(rows); ++i) {
      const auto text = [&](int column) { return std::string(PQgetvalue(rows, i, column)); };
      const auto null = [&](int column) { return PQgetisnull(rows, i, column) != 0; };
      ChipRecord record;
      record.runId = std::stoll(text(0));
      record.runStartedAt = text(1);
      record.host = text(2);
      record.filePath = text(3);
      record.fileSha256 = text(4);
      ChipResult& r = record.result;
      r.time = text(5);
      r.port = text(6);
      r.chip = text(7);
      if (!null(8)) r.serial = std::stoll(text(8));
      r.state = StateFromName(text(9)).value_or(ChipResultState::Failed);
      r.kind = OutcomeKindFromName(text(10)).value_or(OutcomeKind::Chip);
      r.message = text(11);
      if (!null(12)) r.chipChecksum = static_cast<std::uint16_t>(std::stoi(text(12)));
      r.seconds = std::stod(text(13));
      records.push_back(std::move(record));
    }
    return records;
  }

  std::string Description() const override { return description_; }

 private:
  static std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }

  // Runs one statement; without parameters it may hold several (the schema).
  Result Query(const char* sql, const std::vector<Param>& params) {
    std::vector<const char*> values;
    for (const Param& p : params) values.push_back(p.null ? nullptr : p.value.c_str());
    Result result(params.empty()
                      ? PQexec(connection_, sql)
                      : PQexecParams(connection_, sql, static_cast<int>(values.size()), nullptr,
                                     values.data(), nullptr, nullptr, 0),
                  &PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
      throw RecordsError(description_ + ": " + Trimmed(PQerrorMessage(connection_)));
    return result;
  }

  template <typename Body>
  void Transaction(Body body) {
    Query("BEGIN", {});
    try {
      body();
      Query("COMMIT", {});
    } catch (...) {
      PQclear(PQexec(connection_, "ROLLBACK"));
      throw;
    }
  }

  const std::string description_;
  PGconn* connection_;
  std::mutex mutex_;
  bool sequenceStarted_ = false;
};

}  // namespace

bool IsPostgresUri(const std::string& target) {
  return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
}

std::unique_ptr<RecordsStore> OpenPostgresStore(const std::string& uri) {
  return std::make_unique<PostgresStore>(uri);
}

std::string RedactedUri(const std::string& uri) {
  // scheme://[user[:password]@]host...: the password sits between the first ':' after the
  // scheme and the last '@' before the path.
  const std::size_t start = uri.find("://");
  if (start == std::string::npos) return uri;
  const std::size_t authorityStart = start + 3;
  const std::size_t authorityEnd = uri.find_first_of("/?", authorityStart);
  const std::string authority = uri.substr(authorityStart, authorityEnd - authorityStart);
  std::string redacted = uri;
  if (const std::size_t at = authority.rfind('@'); at != std::string::npos) {
    if (const std::size_t colon = authority.find(':'); colon != std::string::npos && colon < at)
      redacted.replace(authorityStart + colon, at - colon, "");
  }
  // A password may also come as a query parameter.
  if (const std::size_t query = redacted.find('?'); query != std::string::npos) {
    std::string kept = redacted.substr(0, query);
    std::string rest = redacted.substr(query + 1);
    char separator = '?';
    std::size_t begin = 0;
    while (begin <= rest.size()) {
      const std::size_t end = std::min(rest.find('&', begin), rest.size());
      const std::string pair = rest.substr(begin, end - begin);
      if (!pair.empty() && pair.rfind("password=", 0) != 0) {
        kept += separator + pair;
        separator = '&';
      }
      begin = end + 1;
    }
    redacted = kept;
  }
  return redacted;
}

}  // namespace quorvel::production
