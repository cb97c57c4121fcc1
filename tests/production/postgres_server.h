#pragma once

#include <string>

namespace quorvel::testing {

// The PostgreSQL server the tests may use: $QUORVEL_TEST_POSTGRES, a connection URI with a
// database the tests may create databases from (scripts/with-test-postgres.sh starts a
// throwaway server and sets it for ./test.sh). Empty when it is not set.
std::string PostgresTestUri();

// A fresh, empty database on that server for one test; its URI. Throws on failure.
std::string CreatePostgresTestDatabase();

// Fails the test when no server is given: ./test.sh always gives one (a throwaway server of its
// own when none is set), so a missing one means these tests would silently not run.
#define QUORVEL_REQUIRE_POSTGRES()                                                          \
  do {                                                                                      \
    if (::quorvel::testing::PostgresTestUri().empty())                                      \
      FAIL() << "QUORVEL_TEST_POSTGRES is not set: run ./test.sh, which starts a server, " \
                "or set it to a PostgreSQL URI (scripts/with-test-postgres.sh COMMAND)";    \
  } while (false)

}  // namespace quorvel::testing
