#pragma once

#include <memory>
#include <string>

#include "records_store.h"

namespace quorvel::production {

// True for the connection URIs PostgreSQL takes: "postgresql://..." and "postgres://...", the
// scheme in any case.
bool IsPostgresUri(const std::string& target);
// True for those and for libpq's settings as key=value ("host=db.example dbname=production"): a
// target whose first word is a keyword and "=" names a server, never a file ("./host=x" does).
bool IsPostgresAddress(const std::string& target);

// The shared store: one PostgreSQL database for several stations, with the same tables as the
// SQLite file. Every query is parameterised; the
// password (in the address, $PGPASSWORD or ~/.pgpass) goes to libpq alone and is never shown.
// No exchange with the server waits longer than 15 s, nor past half a second once StopWaiting
// was called: a server that does not answer is away, as one that was shut down.
std::unique_ptr<RecordsStore> OpenPostgresStore(const std::string& address, RecordsAccess access);

// The address as a URI with any password taken out, for messages, records and the journal's
// name: read by libpq's own parser and built again without it, so that no spelling of the
// password (in the user part, as a setting, percent-encoded, key=value) slips through.
std::string RedactedUri(const std::string& address);

// True when the address holds a password in any spelling libpq reads.
bool UriHasPassword(const std::string& address);

}  // namespace quorvel::production
