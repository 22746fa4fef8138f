// Appending the fingerprint and ledger lines of recorded archives.
#include "record/record_lines.h"

#include <utility>

#include "platform/system_error_posix.h"
#include "select/fingerprints.h"
#include "select/ledger.h"
#include "support/files/durable_file.h"
#include "support/errors/error.h"

namespace ketra {
namespace {

// Opens `path` for appending as system_open_for_append does; a file it made has its directory
// entry put on disk before its first line counts. Raises the failure (75, or the system error's
// number; 57 for the entry's sync).
std::int64_t open_for_lines(const std::string& path, FileDescriptor& file) {
  bool created = false;
  const std::int64_t length = system_open_for_append(path, file, &created);
  if (length < 0) raise_system_error(kErrPathFileAccess, path);
  if (const int error = created ? sync_new_entry(path) : 0) {
    raise_error(call_failure(directory_of(path), error, kErrDeviceIo));
  }
  return length;
}

}  // namespace

RecordLines::RecordLines(std::string ledger_name) : ledger_name_(std::move(ledger_name)) {}

void RecordLines::append(const std::string& fingerprint_lines, const std::string& ledger_lines) {
  // The content is known before the name counts as done: a run ended between the two leaves
  // archives the next run puts back and files again.
  if (!fingerprint_lines.empty()) append_fingerprints(fingerprint_lines);
  append_ledger_lines(ledger_lines);
}

void RecordLines::append_fingerprints(const std::string& lines) {
  if (!fingerprints_.valid()) {
    FileDescriptor file;
    open_for_lines(std::string(kFingerprintsFile), file);
    fingerprints_ = std::move(file);
  }
  if (!system_write(fingerprints_.get(), lines)) {
    raise_system_error(kErrDeviceIo, kFingerprintsFile);
  }
  if (!system_sync(fingerprints_.get())) raise_system_error(kErrDeviceIo, kFingerprintsFile);
}

void RecordLines::append_ledger_lines(const std::string& lines) {
  if (!ledger_.valid()) {
    FileDescriptor ledger;
    const std::int64_t length = open_for_lines(ledger_name_, ledger);
    line_end_due_ = ledger_lacks_line_end(ledger.get(), length, ledger_name_);
    ledger_ = std::move(ledger);
  }
  // A name typed by hand without its line end stays a name of its own. The journal counts
  // these bytes with the first record, as Journal::hand_over says. One write: a kill or a power
  // cut may keep a part of it, and the journal's replay counts as recorded only the whole lines,
  // in order.
  if (line_end_due_) {
    if (!system_write(ledger_.get(), std::string(kLineEnd) + lines)) {
      raise_system_error(kErrDeviceIo, ledger_name_);
    }
    line_end_due_ = false;
  } else if (!system_write(ledger_.get(), lines)) {
    raise_system_error(kErrDeviceIo, ledger_name_);
  }
  if (!system_sync(ledger_.get())) raise_system_error(kErrDeviceIo, ledger_name_);
}

bool ledger_lacks_line_end(int fd, std::int64_t length, std::string_view name, Here where) {
  if (length == 0) return false;
  char last = 0;
  if (system_read(fd, &last, 1, length - 1) != 1) raise_system_error(kErrDeviceIo, name, where);
  return ledger_needs_line_end(last);
}

}  // namespace ketra
