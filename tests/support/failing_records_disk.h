#pragma once

namespace quorvel::testing {

// A disk that fails every write, sync and truncation of an SQLite database file itself, made
// SQLite's default file system in this process while `failing` (it wraps the one SQLite had).
// The -wal, -shm and journal files are written as usual, so records already in WAL mode open
// and commit; only the checkpoint that folds the WAL into the file meets the failing disk.
// Files opened before the change keep the disk they were opened on. Needs the test to link
// the SQLite library: the program under test loads the same one.
void UseFailingRecordsDisk(bool failing);

// A disk that takes the records journal's writes but fails their fsync (EIO), while `failing`:
// a line so written is not known to be kept. Every file named records-journal-* is the
// journal, as the program names it. This stands in for fsync in every program that links it.
void FailJournalSyncs(bool failing);

}  // namespace quorvel::testing
