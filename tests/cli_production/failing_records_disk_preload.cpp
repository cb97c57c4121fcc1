// Preloaded into quorvel-cli by a test: the records' disk fails from the start.
#include "failing_records_disk.h"

namespace {

__attribute__((constructor)) void FailTheRecordsDisk() { quorvel::testing::UseFailingRecordsDisk(true); }

}  // namespace
