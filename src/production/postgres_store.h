#pragma once

#include <memory>
#include <string>

#include "records_store.h"

namespace quorvel::production {

// True for the connection URIs PostgreSQL takes: "postgresql://..." and "postgres://...".
bool IsPostgresUri(const std::string& target);

// The shared store: one PostgreSQL database for several stations, with the same tables as the
// SQLite file. Every query is parameterised; the
// password (in the URI, $PGPASSWORD or ~/.pgpass) goes to libpq alone and is never shown.
std::unique_ptr<RecordsStore> OpenPostgresStore(const std::string& uri, RecordsAccess access);

// The URI with any password taken out, for messages and records: read by libpq's own parser
// and built again without it, so that no spelling of the password (in the user part, as a
// setting, percent-encoded) slips through.
std::string RedactedUri(const std::string& uri);

// True when the URI holds a password in any spelling libpq reads.
bool UriHasPassword(const std::string& uri);

}  // namespace quorvel::production
