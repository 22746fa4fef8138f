// The lines that make archives recorded: their fingerprint lines at the end of ketra.fpr, then
// their ledger lines at the end of the ledger, each file's lines in one write and synced.
#pragma once

#include <cstdint>
#include <string>

#include "platform/system_file_posix.h"
#include "support/text/text.h"

namespace ketra {

// Used by one thread at a time: the recorder's jobs, which run one after the other.
class RecordLines {
 public:
  // For the ledger `ledger_name`. Nothing is opened yet.
  explicit RecordLines(std::string ledger_name);
  RecordLines(const RecordLines&) = delete;
  RecordLines& operator=(const RecordLines&) = delete;

  // Appends `fingerprint_lines`, unless empty, to ketra.fpr (made when missing, a last-byte end
  // mark cut) and puts them on disk, its directory entry first when it is new; then the same
  // with `ledger_lines` and the ledger, before the run's first line a CR LF when the ledger's
  // last name has no line end. Raises the failure of an opening (75, ...), a write (61, 57) or a
  // sync (57, ...); the lines written before it stay.
  void append(const std::string& fingerprint_lines, const std::string& ledger_lines);

 private:
  void append_fingerprints(const std::string& lines);
  void append_ledger_lines(const std::string& lines);

  const std::string ledger_name_;
  FileDescriptor ledger_;        // open for appending from the first record on
  bool line_end_due_ = false;    // the ledger's last name has no line end yet
  FileDescriptor fingerprints_;  // ketra.fpr, open for appending from its first line on
};

// Whether the ledger `name`, open on `fd`, of `length` bytes as appending leaves it, gets a CR LF
// before its next name (ledger_needs_line_end); never an empty one. Raises error 57 when it cannot
// be read.
bool ledger_lacks_line_end(int fd, std::int64_t length, std::string_view name,
                           Here where = Here::current());

}  // namespace ketra
