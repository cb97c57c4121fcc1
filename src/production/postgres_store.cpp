#include "postgres_store.h"

#include <cctype>
#include <cstdio>
#include <memory>

#include "libpq_library.h"
#include "sql_records_store.h"

namespace quorvel::production {

namespace {

using Result = std::unique_ptr<PGresult, void (*)(PGresult*)>;

// A parameter as libpq takes it: text, or nothing for SQL NULL.
std::optional<std::string> ParamText(const SqlParam& param) {
  if (const auto* number = std::get_if<std::int64_t>(&param)) return std::to_string(*number);
  if (const auto* real = std::get_if<double>(&param)) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", *real);
    return text;
  }
  if (const auto* text = std::get_if<std::string>(&param)) return *text;
  return std::nullopt;
}

// The statement with PostgreSQL's parameters: ?N becomes $N, and each lone ? the next $N.
std::string WithNumberedParameters(std::string_view sql) {
  std::string text;
  int next = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    if (sql[i] != '?') {
      text += sql[i];
      continue;
    }
    text += '$';
    if (i + 1 < sql.size() && std::isdigit(static_cast<unsigned char>(sql[i + 1]))) continue;
    text += std::to_string(++next);
  }
  return text;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

class PostgresConnection : public SqlConnection {
 public:
  PostgresConnection(const std::string& uri, RecordsAccess access)
      : pq_(Libpq()), description_(RedactedUri(uri)), connection_(pq_.connectdb(uri.c_str())) {
    if (!connection_ || pq_.status(connection_) != CONNECTION_OK) {
      const std::string why = connection_ ? pq_.errorMessage(connection_) : "out of memory";
      pq_.finish(connection_);
      throw RecordsError(description_ + ": " + Trimmed(why));
    }
    // "already exists, skipping" and the like are no news to a production line.
    pq_.setNoticeProcessor(connection_, [](void*, const char*) {}, nullptr);
    // A reader may hold SELECT rights only; the server itself then sees to it that it writes
    // nothing.
    if (access == RecordsAccess::ReadOnly) RunScript("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY");
  }
  ~PostgresConnection() override { pq_.finish(connection_); }

  SqlDialect Dialect() const override { return SqlDialect::Postgres; }

  std::vector<SqlRow> Run(std::string_view sql, const std::vector<SqlParam>& params,
                          std::int64_t* changed) override {
    std::vector<std::optional<std::string>> texts;
    for (const SqlParam& param : params) texts.push_back(ParamText(param));
    std::vector<const char*> values;
    for (const auto& text : texts) values.push_back(text ? text->c_str() : nullptr);
    const Result result(pq_.execParams(connection_, WithNumberedParameters(sql).c_str(),
                                     static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                                     nullptr, 0),
                        pq_.clear);
    Check(result.get());
    std::vector<SqlRow> rows;
    for (int i = 0; i < pq_.ntuples(result.get()); ++i) {
      SqlRow& row = rows.emplace_back();
      for (int column = 0; column < pq_.nfields(result.get()); ++column)
        row.push_back(pq_.getisnull(result.get(), i, column)
                          ? std::nullopt
                          : std::optional<std::string>(pq_.getvalue(result.get(), i, column)));
    }
    if (changed) {
      const char* count = pq_.cmdTuples(result.get());
      *changed = *count ? std::stoll(count) : 0;
    }
    return rows;
  }

  void RunScript(const std::string& sql) override {
    const Result result(pq_.exec(connection_, sql.c_str()), pq_.clear);
    Check(result.get());
  }

  void BeginWrite() override { RunScript("BEGIN"); }
  void Commit() override { RunScript("COMMIT"); }
  void Rollback() noexcept override { pq_.clear(pq_.exec(connection_, "ROLLBACK")); }

  std::string Description() const override { return description_; }

 private:
  void Check(PGresult* result) {
    const ExecStatusType status = pq_.resultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
      throw RecordsError(description_ + ": " + Trimmed(pq_.errorMessage(connection_)));
  }

  const LibpqLibrary& pq_;
  const std::string description_;
  PGconn* connection_;
};

}  // namespace

bool IsPostgresUri(const std::string& target) {
  return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
}

std::unique_ptr<RecordsStore> OpenPostgresStore(const std::string& uri, RecordsAccess access) {
  return OpenSqlRecords(std::make_unique<PostgresConnection>(uri, access), access);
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
