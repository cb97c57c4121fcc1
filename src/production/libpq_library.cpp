/*
 * Binds libpq at run time: one function opens the library and fills a table of function pointers,
 * the other keeps a single such table for the whole process. Failures leave as RecordsError, so a
 * caller handles an absent library like any other trouble with the records.
 */
#include "libpq_library.h"

#include <mutex>

#include "records_store.h"
#include "common/shared_library.h"

namespace quorvel::production {

namespace {

constexpr const char* kSoname = "libpq.so.5";

// The pointer's type comes from the field, the symbol from a string: the compiler cannot tell when
// the two name different functions, so keep each pair matched.
template <typename Function>
void Resolve(void* library, const char* name, Function& function) {
  if (!ResolveSymbol(library, name, function))
    throw RecordsError(std::string("the PostgreSQL client library lacks ") + name);
}

}  // namespace

std::unique_ptr<LibpqLibrary> LoadLibpq(const std::string& soname) {
  std::string why;
  void* library = OpenSharedLibrary(soname, why);
  if (!library)
    throw RecordsError("records on a PostgreSQL server need its client library " + soname +
                       " (Debian's package libpq5): " + why);
  // Handed out only when complete: the first symbol not found throws, and the half-filled table is
  // freed.
  auto pq = std::make_unique<LibpqLibrary>();
  Resolve(library, "PQconnectStart", pq->connectStart);
  Resolve(library, "PQconnectPoll", pq->connectPoll);
  Resolve(library, "PQsocket", pq->socket);
  Resolve(library, "PQstatus", pq->status);
  Resolve(library, "PQerrorMessage", pq->errorMessage);
  Resolve(library, "PQfinish", pq->finish);
  Resolve(library, "PQsetNoticeProcessor", pq->setNoticeProcessor);
  Resolve(library, "PQsetnonblocking", pq->setnonblocking);
  Resolve(library, "PQsendQuery", pq->sendQuery);
  Resolve(library, "PQsendQueryParams", pq->sendQueryParams);
  Resolve(library, "PQflush", pq->flush);
  Resolve(library, "PQconsumeInput", pq->consumeInput);
  Resolve(library, "PQisBusy", pq->isBusy);
  Resolve(library, "PQgetResult", pq->getResult);
  Resolve(library, "PQresultStatus", pq->resultStatus);
  Resolve(library, "PQclear", pq->clear);
  Resolve(library, "PQntuples", pq->ntuples);
  Resolve(library, "PQnfields", pq->nfields);
  Resolve(library, "PQgetisnull", pq->getisnull);
  Resolve(library, "PQgetvalue", pq->getvalue);
  Resolve(library, "PQcmdTuples", pq->cmdTuples);
  Resolve(library, "PQconninfoParse", pq->conninfoParse);
  Resolve(library, "PQconninfoFree", pq->conninfoFree);
  Resolve(library, "PQfreemem", pq->freemem);
  return pq;
}

const LibpqLibrary& Libpq() {
  static std::mutex mutex;
  static std::unique_ptr<LibpqLibrary> loaded;
  // Held during the load too, so threads that arrive together load the library once.
  std::lock_guard lock(mutex);
  // Tried again on the next call when it failed: the package may be installed meanwhile.
  if (!loaded) loaded = LoadLibpq(kSoname);
  // The reference outlives the lock: once set, the table is never replaced, and connections keep
  // it as a member.
  return *loaded;
}

}  // namespace quorvel::production
