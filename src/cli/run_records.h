#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "gang_program.h"
#include "records_store.h"
#include "terminal_display.h"

namespace quorvel::cli {

// The production records of one run of quorvel-cli: every unit result of `program` (one
// unit, a gang or --auto) goes into the store --db names, else production.db in the settings
// folder.
class RunRecords {
 public:
  explicit RunRecords(TerminalDisplay& panel) : panel_(panel) {}

  // Opens the store before any unit is touched. A store the user named (--db) that cannot be
  // opened fails the run: false, the user told why. Without --db a store that cannot be had
  // costs a note, and the run goes on unrecorded.
  bool Open(const std::string& target);

  // The store, or null when this run is not recorded.
  production::RecordsStore* Store() { return store_.get(); }

  // Records the run itself: the file (its path, contents and checksum record) and options.
  // True when it could; a failure is reported, with the kind File, and recording ends.
  bool Begin(const std::string& hexFile, const std::string& options);
  std::int64_t RunId() const { return runId_; }

  // Records one unit's result of a program or gang run; from any thread.
  void Record(const gang::UnitResult& result);

 private:
  void Lost(const std::string& error);

  TerminalDisplay& panel_;
  std::unique_ptr<production::RecordsStore> store_;
  std::int64_t runId_ = 0;
};

// The file's checksum record as the loader reads it, without showing anything; nothing when
// the file does not load.
std::optional<std::uint16_t> FileChecksumOf(const std::string& hexFile);

}  // namespace quorvel::cli
