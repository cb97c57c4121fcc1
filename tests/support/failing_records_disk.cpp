/*
 * Builds a SQLite file system that wraps the default one and refuses changes to main database
 * files, and replaces fsync for the whole process so that flushes of the journal can be refused.
 * Open decides per file: a main database gets a wrapper whose methods forward reads, locks and
 * shared memory but fail writes, truncations and syncs, while other files go straight to the
 * wrapped system. UseFailingRecordsDisk must run first, since it finds the wrapped system that the
 * forwarding functions call. The fsync switch is independent of it and takes effect at the next
 * flush.
 */
#include "failing_records_disk.h"

#include <dlfcn.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

namespace {

sqlite3_vfs* underlying = nullptr;
sqlite3_vfs failingDisk;

// Laid over the buffer SQLite allocates for a file. The real file is a separate allocation, made
// in Open and freed in Close, so the wrapper must not be used after Close.
struct FailingFile {
  sqlite3_file base;  // first: SQLite sees this
  sqlite3_file* real;
};

sqlite3_file* Real(sqlite3_file* file) { return reinterpret_cast<FailingFile*>(file)->real; }

int Close(sqlite3_file* file) {
  sqlite3_file* real = Real(file);
  // A null method table means the real file was never opened, so there is only memory to free.
  const int rc = real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
  sqlite3_free(real);
  return rc;
}
int Read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
  return Real(f)->pMethods->xRead(Real(f), buffer, amount, offset);
}
// Fails before reaching the real file, so its bytes stay as they were and reads still return the
// old pages.
int Write(sqlite3_file*, const void*, int, sqlite3_int64) { return SQLITE_IOERR_WRITE; }
int Truncate(sqlite3_file*, sqlite3_int64) { return SQLITE_IOERR_TRUNCATE; }
int Sync(sqlite3_file*, int) { return SQLITE_IOERR_FSYNC; }
int FileSize(sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); }
int Lock(sqlite3_file* f, int level) { return Real(f)->pMethods->xLock(Real(f), level); }
int Unlock(sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); }
int CheckReservedLock(sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); }
int FileControl(sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); }
int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int DeviceCharacteristics(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) { return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags); }
void ShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
int ShmUnmap(sqlite3_file* f, int deleteFlag) { return Real(f)->pMethods->xShmUnmap(Real(f), deleteFlag); }

// No memory-mapped reads: every page of the file goes through Read.
int Fetch(sqlite3_file*, sqlite3_int64, int, void** out) {
  *out = nullptr;
  // Success with a null pointer makes SQLite fall back to Read; an error code here would fail the
  // read instead.
  return SQLITE_OK;
}
int Unfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; }

// The entries are positional, and version 3 promises SQLite all of them up to Unfetch.
const sqlite3_io_methods kFailingMethods = {
    3,         Close,       Read,       Write,      Truncate, Sync,   FileSize, Lock, Unlock, CheckReservedLock,
    FileControl, SectorSize, DeviceCharacteristics, ShmMap, ShmLock, ShmBarrier, ShmUnmap, Fetch, Unfetch,
};

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  // The wrapped system fills the buffer with its own methods here, so none of the functions above
  // see such a file.
  if (!(flags & SQLITE_OPEN_MAIN_DB)) return underlying->xOpen(underlying, name, file, flags, outFlags);
  auto* wrapper = reinterpret_cast<FailingFile*>(file);
  // SQLite calls xClose even after a failed open if this is set, so it stays null until the real
  // file is open. Otherwise Close would free the real file a second time.
  wrapper->base.pMethods = nullptr;
  wrapper->real = static_cast<sqlite3_file*>(sqlite3_malloc(underlying->szOsFile));
  if (!wrapper->real) return SQLITE_NOMEM;
  // Zeroed so that the method table reads as null if the open fails before setting it.
  std::memset(wrapper->real, 0, static_cast<std::size_t>(underlying->szOsFile));
  const int rc = underlying->xOpen(underlying, name, wrapper->real, flags, outFlags);
  if (rc != SQLITE_OK) {
    // A failed open may still leave a file that needs closing.
    if (wrapper->real->pMethods) wrapper->real->pMethods->xClose(wrapper->real);
    sqlite3_free(wrapper->real);
    return rc;
  }
  wrapper->base.pMethods = &kFailingMethods;
  return SQLITE_OK;
}

int Delete(sqlite3_vfs*, const char* name, int syncDir) { return underlying->xDelete(underlying, name, syncDir); }
int Access(sqlite3_vfs*, const char* name, int flags, int* out) { return underlying->xAccess(underlying, name, flags, out); }
int FullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return underlying->xFullPathname(underlying, name, size, out);
}
void* DlOpen(sqlite3_vfs*, const char* name) { return underlying->xDlOpen(underlying, name); }
void DlError(sqlite3_vfs*, int size, char* out) { underlying->xDlError(underlying, size, out); }
void (*DlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) { return underlying->xDlSym(underlying, handle, symbol); }
void DlClose(sqlite3_vfs*, void* handle) { underlying->xDlClose(underlying, handle); }
int Randomness(sqlite3_vfs*, int size, char* out) { return underlying->xRandomness(underlying, size, out); }
int Sleep(sqlite3_vfs*, int micros) { return underlying->xSleep(underlying, micros); }
int CurrentTime(sqlite3_vfs*, double* out) { return underlying->xCurrentTime(underlying, out); }
int GetLastError(sqlite3_vfs*, int size, char* out) { return underlying->xGetLastError(underlying, size, out); }
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return underlying->xCurrentTimeInt64(underlying, out); }

void MakeFailingDisk() {
  failingDisk = sqlite3_vfs{};
  failingDisk.iVersion = 2;
  // The buffer must hold either a wrapper or, for files passed through, the wrapped system's own
  // file. With a 16-byte wrapper and a 120-byte real file, 120 is used.
  failingDisk.szOsFile = static_cast<int>(sizeof(FailingFile)) > underlying->szOsFile ? static_cast<int>(sizeof(FailingFile))
                                                                                  : underlying->szOsFile;
  failingDisk.mxPathname = underlying->mxPathname;
  failingDisk.zName = "failing-records-disk";
  failingDisk.xOpen = Open;
  failingDisk.xDelete = Delete;
  failingDisk.xAccess = Access;
  failingDisk.xFullPathname = FullPathname;
  failingDisk.xDlOpen = DlOpen;
  failingDisk.xDlError = DlError;
  failingDisk.xDlSym = DlSym;
  failingDisk.xDlClose = DlClose;
  failingDisk.xRandomness = Randomness;
  failingDisk.xSleep = Sleep;
  failingDisk.xCurrentTime = CurrentTime;
  failingDisk.xGetLastError = GetLastError;
  failingDisk.xCurrentTimeInt64 = CurrentTimeInt64;
}

std::atomic<bool> journalSyncsFail{false};

bool IsJournal(int fd) {
  char target[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
  if (length <= 0) return false;
  const std::string path(target, static_cast<std::size_t>(length));
  // Compares just the file name: in /tmp/records-journal-1 the last slash is at 4, so 16
  // characters are compared from 5. Without a slash, rfind's npos plus 1 wraps to 0.
  return path.compare(path.rfind('/') + 1, 16, "records-journal-") == 0;
}

}  // namespace

extern "C" int fsync(int fd) {
  // Looks up the next definition after this one; calling fsync by name would recurse.
  static const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
  if (journalSyncsFail.load() && IsJournal(fd)) {
    errno = EIO;
    return -1;
  }
  return real(fd);
}

namespace quorvel::testing {

void UseFailingRecordsDisk(bool failing) {
  // Looked up once, before the wrapper is registered: a later lookup could return the wrapper
  // itself, which would then forward to itself endlessly.
  if (!underlying) {
    underlying = sqlite3_vfs_find(nullptr);
    MakeFailingDisk();
  }
  sqlite3_vfs_register(failing ? &failingDisk : underlying, 1);
}

void FailJournalSyncs(bool failing) { journalSyncsFail = failing; }

}  // namespace quorvel::testing
