#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "records_store.h"

namespace quorvel::production {

// A result the store could not take when it was shown, kept until the store is back.
struct JournalEntry {
  std::int64_t runId = 0;
  ChipResult result;
};

// A line of the journal that is no result as this program wrote it: cut short, changed since,
// or of another format. It is never dropped: the journal is kept whole while it holds one.
struct UnreadableLine {
  std::size_t number = 0;  // 1 for the first line of the file
  std::string why;
};

// What the journal holds.
struct JournalContents {
  std::vector<JournalEntry> entries;  // the results waiting, oldest first
  std::vector<UnreadableLine> unreadable;
};

// "line 3 cannot be read: its checksum does not match, ...", naming a few lines when there
// are several.
std::string DescribeUnreadable(const std::vector<UnreadableLine>& lines);

// Where the results wait while their store is away: one file per store in the settings folder,
// a line per result with its own checksum, each line fsynced before the result is shown as
// kept. The file is ours
// alone (0600, a regular file with one link, never reached through a link); every access
// holds its lock, so that two programs on one store never lose each other's lines.
// Failures throw RecordsError.
class RecordsJournal {
 public:
  explicit RecordsJournal(std::filesystem::path path) : path_(std::move(path)) {}
  // The journal of the store with this description (a file path or a server address without
  // its password), in the settings folder; none for an empty one. It is named when first used:
  // its name is a digest, and the digest's library is not loaded before a run's first byte.
  struct OfStore {
    std::string description;
  };
  explicit RecordsJournal(OfStore store) : storeDescription_(std::move(store.description)) {}

  static std::filesystem::path PathFor(const std::string& storeDescription);

  const std::filesystem::path& Path() const;

  // Appends `entry` and syncs it to the disk; the folder is made private when it is not there.
  void Append(const JournalEntry& entry);

  // The results waiting and the lines that cannot be read; nothing when there is no journal.
  // Reads only.
  JournalContents Waiting() const;

  // Hands every waiting result to `write`, oldest first, then removes the journal. When
  // `write` throws, the journal stays as it was (a result written twice is one result) and the
  // error goes on to the caller. A journal with a line that cannot be read is kept as it is
  // and nothing of it is written: that throws, naming the line. Returns how many were written.
  std::size_t WriteOut(const std::function<void(const JournalEntry&)>& write);

 private:
  std::string storeDescription_;
  mutable std::once_flag named_;
  mutable std::filesystem::path path_;
};

}  // namespace quorvel::production
