#include "postgres_store.h"

#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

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
      : pq_(Libpq()), uri_(uri), description_(RedactedUri(uri)), access_(access) {
    Connect();
  }
  ~PostgresConnection() override { pq_.finish(connection_); }

  SqlDialect Dialect() const override { return SqlDialect::Postgres; }

  std::vector<SqlRow> Run(std::string_view sql, const std::vector<SqlParam>& params,
                          std::int64_t* changed) override {
    ReconnectWhenLost();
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
    ReconnectWhenLost();
    const Result result(pq_.exec(connection_, sql.c_str()), pq_.clear);
    Check(result.get());
  }

  void BeginWrite() override {
    RunScript("BEGIN");
    inTransaction_ = true;
  }
  void Commit() override {
    inTransaction_ = false;
    RunScript("COMMIT");
  }
  void Rollback() noexcept override {
    inTransaction_ = false;
    pq_.clear(pq_.exec(connection_, "ROLLBACK"));
  }

  // The server holds every committed result; leaving it has nothing to report.
  void Close() override {
    pq_.finish(connection_);
    connection_ = nullptr;
  }

  std::string Description() const override { return description_; }

 private:
  void Check(PGresult* result) {
    const ExecStatusType status = pq_.resultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
      throw RecordsError(description_ + ": " + Trimmed(pq_.errorMessage(connection_)));
  }

  void Connect() {
    pq_.finish(connection_);
    connection_ = pq_.connectdb(uri_.c_str());
    if (!connection_ || pq_.status(connection_) != CONNECTION_OK) {
      const std::string why = connection_ ? pq_.errorMessage(connection_) : "out of memory";
      // A failed connection is still libpq's to free, or every retry of a line whose server
      // is away would leak one.
      pq_.finish(connection_);
      connection_ = nullptr;
      throw RecordsError(description_ + ": " + Trimmed(why));
    }
    // "already exists, skipping" and the like are no news to a production line.
    pq_.setNoticeProcessor(connection_, [](void*, const char*) {}, nullptr);
    // A station that died, or hangs, in a transaction holds its locks only this long, and no
    // other waits on a lock longer than that and a little.
    Execute("SET lock_timeout = '10s'");
    Execute("SET idle_in_transaction_session_timeout = '5s'");
    // A reader may hold SELECT rights only; the server itself then sees to it that it writes
    // nothing.
    if (access_ == RecordsAccess::ReadOnly) Execute("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY");
  }

  // A connection the server dropped (a restart, a timeout) is made again between transactions:
  // within one, what it had done is gone, and the transaction fails as it would.
  void ReconnectWhenLost() {
    if (inTransaction_ || (connection_ && pq_.status(connection_) == CONNECTION_OK)) return;
    Connect();
  }

  void Execute(const char* sql) {
    const Result result(pq_.exec(connection_, sql), pq_.clear);
    Check(result.get());
  }

  const LibpqLibrary& pq_;
  const std::string uri_;  // with its password: the connection is made again from it
  const std::string description_;
  const RecordsAccess access_;
  PGconn* connection_ = nullptr;
  bool inTransaction_ = false;
};

}  // namespace

bool IsPostgresUri(const std::string& target) {
  return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
}

std::unique_ptr<RecordsStore> OpenPostgresStore(const std::string& uri, RecordsAccess access) {
  return OpenSqlRecords(std::make_unique<PostgresConnection>(uri, access), access);
}

namespace {

// `text` percent-encoded, all but letters, digits, "-._~" and the characters in `keep`.
std::string Encoded(std::string_view text, std::string_view keep) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || std::string_view("-._~").find(c) != std::string_view::npos ||
        keep.find(c) != std::string_view::npos) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kDigits[byte >> 4];
      encoded += kDigits[byte & 0xf];
    }
  }
  return encoded;
}

// The address's settings as libpq itself reads them, in its own order; nothing when libpq is
// not there or the address is none it takes.
std::optional<std::vector<std::pair<std::string, std::string>>> ParsedAddress(const std::string& uri) {
  const LibpqLibrary* pq = nullptr;
  try {
    pq = &Libpq();
  } catch (const RecordsError&) {
    return std::nullopt;
  }
  char* error = nullptr;
  PQconninfoOption* options = pq->conninfoParse(uri.c_str(), &error);
  if (error) pq->freemem(error);
  if (!options) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> settings;
  for (const PQconninfoOption* option = options; option->keyword; ++option)
    if (option->val) settings.emplace_back(option->keyword, option->val);
  pq->conninfoFree(options);
  return settings;
}

}  // namespace

std::string RedactedUri(const std::string& uri) {
  const std::string scheme = uri.substr(0, uri.find("://") + 3);
  const auto settings = ParsedAddress(uri);
  if (!settings) {
    // Unread, it is shown as far as no password can be in it: the host and the database.
    std::string rest = uri.substr(scheme.size());
    rest = rest.substr(0, rest.find_first_of("?#"));
    const std::size_t authorityEnd = rest.find('/');
    const std::size_t at = rest.rfind('@', authorityEnd);
    return scheme + (at == std::string::npos ? rest : rest.substr(at + 1));
  }
  // Built again from what libpq read, without the password, however the address spelt it.
  std::string user, host, port, database, query;
  for (const auto& [keyword, value] : *settings) {
    if (keyword == "password") continue;
    if (keyword == "user") user = value;
    else if (keyword == "host") host = value;
    else if (keyword == "port") port = value;
    else if (keyword == "dbname") database = value;
    else query += (query.empty() ? "?" : "&") + Encoded(keyword, "") + "=" + Encoded(value, "/:,");
  }
  // A socket folder or several hosts go as settings; one network host in the authority.
  const bool plainHost = host.find_first_of("/,") == std::string::npos && port.find(',') == std::string::npos;
  std::string authority;
  if (plainHost) {
    if (!user.empty()) authority = Encoded(user, "") + "@";
    authority += host.find(':') == std::string::npos ? Encoded(host, "") : "[" + host + "]";
    if (!port.empty()) authority += ":" + Encoded(port, "");
  } else {
    std::string moved;
    if (!user.empty()) moved += "user=" + Encoded(user, "") + "&";
    if (!host.empty()) moved += "host=" + Encoded(host, "/:,") + "&";
    if (!port.empty()) moved += "port=" + Encoded(port, ",") + "&";
    if (!moved.empty()) {
      moved.pop_back();
      query = query.empty() ? "?" + moved : "?" + moved + "&" + query.substr(1);
    }
  }
  return scheme + authority + (database.empty() ? "" : "/" + Encoded(database, "")) + query;
}

bool UriHasPassword(const std::string& uri) {
  const auto settings = ParsedAddress(uri);
  if (!settings) return false;
  for (const auto& [keyword, value] : *settings)
    if (keyword == "password") return true;
  return false;
}

}  // namespace quorvel::production
