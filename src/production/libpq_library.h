#pragma once

#include <libpq-fe.h>

#include <memory>
#include <string>

namespace quorvel::production {

// The few libpq calls the records make, taken from the library when the records are on a
// PostgreSQL server and only then: a line that keeps its records in SQLite never loads libpq
// and what it pulls in (Kerberos, LDAP, TLS), and starts that much sooner.
struct LibpqLibrary {
  decltype(&::PQconnectStart) connectStart;
  decltype(&::PQconnectPoll) connectPoll;
  decltype(&::PQsocket) socket;
  decltype(&::PQstatus) status;
  decltype(&::PQerrorMessage) errorMessage;
  decltype(&::PQfinish) finish;
  decltype(&::PQsetNoticeProcessor) setNoticeProcessor;
  decltype(&::PQsetnonblocking) setnonblocking;
  decltype(&::PQsendQuery) sendQuery;
  decltype(&::PQsendQueryParams) sendQueryParams;
  decltype(&::PQflush) flush;
  decltype(&::PQconsumeInput) consumeInput;
  decltype(&::PQisBusy) isBusy;
  decltype(&::PQgetResult) getResult;
  decltype(&::PQresultStatus) resultStatus;
  decltype(&::PQclear) clear;
  decltype(&::PQntuples) ntuples;
  decltype(&::PQnfields) nfields;
  decltype(&::PQgetisnull) getisnull;
  decltype(&::PQgetvalue) getvalue;
  decltype(&::PQcmdTuples) cmdTuples;
  decltype(&::PQconninfoParse) conninfoParse;
  decltype(&::PQconninfoFree) conninfoFree;
  decltype(&::PQfreemem) freemem;
};

// The library Debian ships in libpq5, loaded on the first call. Throws RecordsError, saying
// what to install, when it cannot be loaded.
const LibpqLibrary& Libpq();

// Loads the library of that name, for Libpq() and its test; throws RecordsError.
std::unique_ptr<LibpqLibrary> LoadLibpq(const std::string& soname);

}  // namespace quorvel::production
