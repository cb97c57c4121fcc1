#include "recorder.h"

namespace quorvel::production {

std::string Recorder::Description() const {
  return store_ ? store_->Description() : "nowhere (the records could not be opened)";
}

void Recorder::BeginRun(const RunInfo& run) {
  if (store_) runId_ = store_->BeginRun(run);
}

std::int64_t Recorder::TakeSerial(std::string_view port, const SerialSequence& sequence) {
  if (!store_) throw RecordsError("no records are kept, so no serial number can be handed out");
  return store_->TakeSerial(runId_, port, sequence);
}

void Recorder::Record(const ChipResult& result) {
  if (store_) store_->RecordResult(runId_, result);
}

}  // namespace quorvel::production
