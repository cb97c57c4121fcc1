#include "postgres_server.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <stdexcept>

namespace quorvel::testing {

std::string PostgresTestUri() {
  const char* uri = std::getenv("QUORVEL_TEST_POSTGRES");
  return uri ? uri : "";
}

std::string CreatePostgresTestDatabase() {
  static std::atomic<int> counter{0};
  const std::string base = PostgresTestUri();
  // The databases stay on the server, and process ids come round again: a random part keeps
  // a new test off an old test's database.
  static const std::string run = [] {
    std::random_device random;
    char text[20];
    std::snprintf(text, sizeof text, "%08x", random());
    return std::string(text);
  }();
  const std::string name =
      "quorvel_test_" + std::to_string(::getpid()) + "_" + run + "_" + std::to_string(counter++);
  PGconn* connection = PQconnectdb(base.c_str());
  if (PQstatus(connection) != CONNECTION_OK) {
    const std::string why = PQerrorMessage(connection);
    PQfinish(connection);
    throw std::runtime_error("cannot reach the test server: " + why);
  }
  // The name is ours, made of letters, digits and underscores only.
  PGresult* result = PQexec(connection, ("CREATE DATABASE " + name).c_str());
  const bool created = PQresultStatus(result) == PGRES_COMMAND_OK;
  const std::string why = PQerrorMessage(connection);
  PQclear(result);
  PQfinish(connection);
  if (!created) throw std::runtime_error("cannot create a test database: " + why);

  // The same URI with the database in its path.
  const std::size_t authority = base.find("://") + 3;
  const std::size_t path = base.find_first_of("/?", authority);
  const std::size_t query = base.find('?', authority);
  std::string uri = base.substr(0, path == std::string::npos ? base.size() : path) + "/" + name;
  if (query != std::string::npos) uri += base.substr(query);
  return uri;
}

}  // namespace quorvel::testing
