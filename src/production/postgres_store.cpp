#include "postgres_store.h"

#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "libpq_library.h"
#include "sql_records_store.h"
#include "stoppable_waits.h"

namespace quorvel::production {

namespace {

constexpr std::string_view kSpace = " \t\n\r\f\v";

// The length of the address's scheme, "postgresql://" or "postgres://" in any case; 0 when it
// has none.
std::size_t SchemeLength(std::string_view address) {
  for (const std::string_view scheme : {"postgresql://", "postgres://"})
    if (address.size() >= scheme.size() &&
        std::equal(scheme.begin(), scheme.end(), address.begin(),
                   [](char lower, char c) { return lower == std::tolower(static_cast<unsigned char>(c)); }))
      return scheme.size();
  return 0;
}

// libpq's other form, settings as key=value ("host=db.example dbname=production"): its first
// setting tells it from a file path.
bool IsSettings(std::string_view address) {
  const std::size_t keyword = address.find_first_not_of(kSpace);
  if (keyword == std::string_view::npos) return false;
  std::size_t end = keyword;
  while (end < address.size() && (std::islower(static_cast<unsigned char>(address[end])) || address[end] == '_')) ++end;
  if (end == keyword) return false;
  end = address.find_first_not_of(kSpace, end);
  return end != std::string_view::npos && address[end] == '=';
}

// The address as libpq takes it: libpq knows its scheme in lower case only.
std::string LibpqAddress(std::string address) {
  const std::size_t scheme = SchemeLength(address);
  std::transform(address.begin(), address.begin() + static_cast<std::ptrdiff_t>(scheme), address.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  return address;
}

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
std::optional<std::vector<std::pair<std::string, std::string>>> ParsedAddress(const std::string& address) {
  const LibpqLibrary* pq = nullptr;
  try {
    pq = &Libpq();
  } catch (const RecordsError&) {
    return std::nullopt;
  }
  char* error = nullptr;
  PQconninfoOption* options = pq->conninfoParse(LibpqAddress(address).c_str(), &error);
  if (error) pq->freemem(error);
  if (!options) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> settings;
  for (const PQconninfoOption* option = options; option->keyword; ++option)
    if (option->val) settings.emplace_back(option->keyword, option->val);
  pq->conninfoFree(options);
  return settings;
}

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

// How long one exchange with the server may take: longer than the server's own lock timeout
// (below), so that a statement waiting for a lock hears the server's answer; a server that says
// nothing for that long (frozen, or its network gone) is away, as one that was shut down.
constexpr std::chrono::seconds kServerAnswers{15};
// How often a wait looks whether the run has stopped meanwhile.
constexpr std::chrono::milliseconds kStopLook{50};

class PostgresConnection : public SqlConnection {
 public:
  PostgresConnection(const std::string& address, RecordsAccess access)
      : pq_(Libpq()), address_(LibpqAddress(address)), description_(RedactedUri(address)), access_(access) {
    // libpq's messages about settings it cannot read quote them, password and all.
    if (!IsPostgresUri(address) && !ParsedAddress(address))
      throw RecordsError(description_ + ": libpq cannot read them; give them as host=HOST dbname=DATABASE "
                                        "user=USER, or as postgresql://USER@HOST/DATABASE");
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
    const std::string statement = WithNumberedParameters(sql);
    const Result result = Exchange([&] {
      return pq_.sendQueryParams(connection_, statement.c_str(), static_cast<int>(values.size()), nullptr,
                                 values.data(), nullptr, nullptr, 0);
    });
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
    Execute(sql.c_str());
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
    // A connection given up on took its transaction with it.
    if (!connection_) return;
    try {
      Execute("ROLLBACK");
    } catch (const RecordsError&) {
      // The server ends the transaction with the connection that failed.
    }
  }

  // The server holds every committed result; leaving it has nothing to report.
  void Close() override { Drop(); }

  void StopWaiting() override { waits_.Stop(); }

  std::string Description() const override { return description_; }

 private:
  using Clock = StoppableWaits::Clock;

  [[noreturn]] void Fail(const std::string& why) { throw RecordsError(description_ + ": " + Trimmed(why)); }

  void Drop() {
    pq_.finish(connection_);
    connection_ = nullptr;
  }

  // Waits until the connection's socket is ready for `events`. A server that keeps silent past
  // `deadline`, or a run that stops meanwhile, ends the connection: what it was doing on the
  // server is rolled back there, and the records are away as if the server had gone.
  void Await(short events, Clock::time_point start, Clock::time_point deadline) {
    for (;;) {
      const bool stopped = waits_.GiveUp(start);
      const auto now = Clock::now();
      if (stopped || now >= deadline) {
        Drop();
        Fail(stopped ? "the server had not answered when the run was stopped"
                     : "the server did not answer within " + std::to_string(kServerAnswers.count()) + " s");
      }
      pollfd socket{pq_.socket(connection_), events, 0};
      const auto wait = std::min<Clock::duration>(deadline - now, kStopLook);
      const int ready = ::poll(&socket, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
      if (ready > 0) return;
      if (ready < 0 && errno != EINTR) {
        Drop();
        Fail(std::string("waiting for the server: ") + std::strerror(errno));
      }
    }
  }

  void Connect() {
    Drop();
    const auto start = Clock::now();
    const auto deadline = start + kServerAnswers;
    connection_ = pq_.connectStart(address_.c_str());
    if (!connection_) Fail("out of memory");
    // A failed connection is still libpq's to free, or every retry of a line whose server is
    // away would leak one.
    const auto failed = [this] {
      const std::string why = pq_.errorMessage(connection_);
      Drop();
      Fail(why);
    };
    if (pq_.status(connection_) == CONNECTION_BAD) failed();
    for (PostgresPollingStatusType polling = PGRES_POLLING_WRITING; polling != PGRES_POLLING_OK;
         polling = pq_.connectPoll(connection_)) {
      if (polling == PGRES_POLLING_FAILED) failed();
      Await(polling == PGRES_POLLING_READING ? POLLIN : POLLOUT, start, deadline);
    }
    // Every exchange from here is one the program waits for itself, with its limit.
    if (pq_.setnonblocking(connection_, 1) != 0) failed();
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
    if (connection_ && pq_.status(connection_) == CONNECTION_OK) return;
    if (inTransaction_) Fail("the connection to the server was lost in the middle of a transaction");
    Connect();
  }

  void Execute(const char* sql) {
    Exchange([&] { return pq_.sendQuery(connection_, sql); });
  }

  // Sends what `send` queues and waits for the server's answer, as PQexec would, but never
  // longer than the server is given: its last result, or its first error.
  Result Exchange(const std::function<int()>& send) {
    const auto start = Clock::now();
    const auto deadline = start + kServerAnswers;
    if (!send()) Fail(pq_.errorMessage(connection_));
    for (int flushed; (flushed = pq_.flush(connection_)) != 0;) {
      if (flushed < 0) Fail(pq_.errorMessage(connection_));
      Await(POLLIN | POLLOUT, start, deadline);
      if (!pq_.consumeInput(connection_)) Fail(pq_.errorMessage(connection_));
    }
    Result answer(nullptr, pq_.clear);
    for (;;) {
      while (pq_.isBusy(connection_)) {
        Await(POLLIN, start, deadline);
        if (!pq_.consumeInput(connection_)) Fail(pq_.errorMessage(connection_));
      }
      Result next(pq_.getResult(connection_), pq_.clear);
      if (!next) break;
      if (!answer || Succeeded(answer.get())) answer = std::move(next);
    }
    if (!answer || !Succeeded(answer.get()))
      Fail(pq_.errorMessage(connection_));
    return answer;
  }

  bool Succeeded(const PGresult* result) const {
    const ExecStatusType status = pq_.resultStatus(result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  }

  const LibpqLibrary& pq_;
  const std::string address_;  // with its password: the connection is made again from it
  const std::string description_;
  const RecordsAccess access_;
  PGconn* connection_ = nullptr;
  bool inTransaction_ = false;
  StoppableWaits waits_;
};

}  // namespace

bool IsPostgresUri(const std::string& target) { return SchemeLength(target) > 0; }

bool IsPostgresAddress(const std::string& target) { return IsPostgresUri(target) || IsSettings(target); }

std::unique_ptr<RecordsStore> OpenPostgresStore(const std::string& address, RecordsAccess access) {
  return OpenSqlRecords(std::make_unique<PostgresConnection>(address, access), access);
}

std::string RedactedUri(const std::string& address) {
  const std::string uri = LibpqAddress(address);
  // Settings given as key=value are shown as the URI they make.
  const std::string scheme = IsPostgresUri(uri) ? uri.substr(0, SchemeLength(uri)) : "postgresql://";
  const auto settings = ParsedAddress(uri);
  if (!settings) {
    if (!IsPostgresUri(uri)) return "the PostgreSQL settings given";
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

bool UriHasPassword(const std::string& address) {
  const auto settings = ParsedAddress(address);
  if (!settings) return false;
  for (const auto& [keyword, value] : *settings)
    if (keyword == "password") return true;
  return false;
}

}  // namespace quorvel::production
