#pragma once

#include <string>

namespace quorvel::testing {

// The PostgreSQL server the tests may use: $QUORVEL_TEST_POSTGRES, a connection URI with a
// database the tests may create databases from (.ci/run starts a throwaway server and sets
// it). Empty when it is not set.
std::string PostgresTestUri();

// A fresh, empty database on that server for one test; its URI. Throws on failure.
std::string CreatePostgresTestDatabase();

// GTEST_SKIP()s loudly when no server is given; under CI (CI=true) a missing server fails
// instead, because CI must run these tests.
#define QUORVEL_REQUIRE_POSTGRES()                                                          \
  do {                                                                                      \
    if (::quorvel::testing::PostgresTestUri().empty()) {                                    \
      if (::quorvel::testing::RunningUnderCi())                                             \
        FAIL() << "QUORVEL_TEST_POSTGRES is not set, and CI must run the PostgreSQL tests"; \
      ::quorvel::testing::WarnPostgresMissing();                                            \
      GTEST_SKIP() << "SKIPPED: no PostgreSQL server (set QUORVEL_TEST_POSTGRES to a URI)"; \
    }                                                                                       \
  } while (false)

bool RunningUnderCi();
void WarnPostgresMissing();

}  // namespace quorvel::testing
