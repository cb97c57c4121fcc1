/*
 * Writes one run and its unit results to a records store and turns a RecordsError into a panel
 * message instead of letting it reach the caller. The order is Open, Begin, then Record: Open
 * fills store_, Begin gets the run id from it, and Record files results under that id. A null
 * store_ means an unrecorded run, which Begin and Record pass over quietly.
 */
#include "run_records.h"

#include "file_digest.h"
#include "common/memory_controls.h"
#include "hexfile/hex_loader.h"
#include "record_fields.h"

namespace quorvel::cli {

std::optional<std::uint16_t> FileChecksumOf(const std::string& hexFile) {
  gang::SilentObserver silent;
  gang::UnitDisplay panel(0, silent);
  MemoryControls controls;
  ImageState image;
  if (!LoadHexFile(image, panel, controls, hexFile).Loaded()) return std::nullopt;
  // The first byte is the high one: 0x12 and 0x34 give 0x1234.
  return static_cast<std::uint16_t>(image.FileChecksum[0] << 8 | image.FileChecksum[1]);
}

bool RunRecords::Open(const std::string& target) {
  try {
    store_ = production::OpenRecordsStore(target);
    return true;
  } catch (const production::RecordsError& e) {
    if (!target.empty()) {
      panel_.Fail(OutcomeKind::File, std::string("Could not open the records: ") + e.what());
      return false;
    }
    // store_ stays null here, so returning true lets the run go on while Begin and Record do
    // nothing.
    panel_.Note(std::string("The results are not recorded: ") + e.what());
    return true;
  }
}

bool RunRecords::Begin(const std::string& hexFile, const std::string& options) {
  if (!store_) return true;
  production::RunInfo run;
  run.startedAt = production::UtcNow();
  run.host = production::HostName();
  run.filePath = production::AbsolutePath(hexFile);
  run.fileSha256 = production::FileSha256(hexFile);
  run.fileChecksum = FileChecksumOf(hexFile);
  run.options = options;
  try {
    runId_ = store_->BeginRun(run);
    return true;
  } catch (const production::RecordsError& e) {
    Lost(e.what());
    // Without the store, later Record calls return at their first check, so no result is filed
    // under a run id that was never given.
    store_.reset();
    return false;
  }
}

void RunRecords::Record(const gang::UnitResult& result) {
  if (!store_) return;
  production::ChipResult record;
  record.time = production::UtcNow();
  record.port = result.port;
  record.chip = result.chip;
  record.state = result.succeeded ? production::ChipResultState::Passed
                                  : production::ChipResultState::Failed;
  // A unit that ended without a failure, yet not with success, did not program its chip.
  const OutcomeKind kind =
      !result.succeeded && result.outcome == OutcomeKind::Success ? OutcomeKind::Chip : result.outcome;
  record.kind = kind;
  record.message = result.result;
  record.chipChecksum = result.chipChecksum;
  record.seconds = result.seconds;
  try {
    store_->RecordResult(runId_, record);
  } catch (const production::RecordsError& e) {
    // The store is kept, unlike in Begin: one lost result does not stop the next from being tried.
    Lost(e.what());
  }
}

void RunRecords::Lost(const std::string& error) {
  panel_.Fail(OutcomeKind::File, "Could not record the results: " + error);
}

}  // namespace quorvel::cli
