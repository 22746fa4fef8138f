// The live journal: the notes written before an archive's first byte reaches a file, their
// syncs, the hand-over of an archive, the commit and the rollback.
#include "record/journal.h"

#include <cerrno>

#include "platform/end_mark.h"
#include "platform/system_error_posix.h"
#include "record/journal_format.h"
#include "record/record_lines.h"
#include "record/replay.h"
#include "select/fingerprints.h"
#include "select/ledger.h"
#include "support/files/durable_file.h"
#include "support/errors/error.h"

namespace ketra {
namespace {

// The length of the file `path` as appending leaves it, a last-byte end mark cut away; 0 for a
// file that does not exist. With `line_end_due`, also whether a ledger's next name then needs a
// CR LF before it.
std::int64_t appended_length(const std::string& path, Here where, bool* line_end_due = nullptr) {
  if (line_end_due != nullptr) *line_end_due = false;
  const FileDescriptor file(system_open(path, FileAccess::kReadOnly));
  if (!file.valid()) {
    if (errno == ENOENT) return 0;
    raise_system_error(kErrPathFileAccess, path, where);
  }
  const std::int64_t size = system_size(file.get());
  if (size < 0) raise_system_error(kErrDeviceIo, path, where);
  if (size == 0) return 0;
  char last = 0;
  if (system_read(file.get(), &last, 1, size - 1) != 1) {
    raise_system_error(kErrDeviceIo, path, where);
  }
  const std::int64_t length = last == kEndMark ? size - 1 : size;
  if (line_end_due != nullptr) *line_end_due = ledger_lacks_line_end(file.get(), length, path, where);
  return length;
}

}  // namespace

Journal::Journal(std::string ledger_name) : ledger_name_(std::move(ledger_name)) {}

// Starts the journal over for its first entry, opening it unless it is open from an entry
// before.
void Journal::open_file(Here where) {
  const MutexLock lock(&sync_mutex_);
  // An open journal holds what was written to it; one just opened may hold anything.
  std::int64_t size = written_;
  if (!writer_.valid()) {
    FileDescriptor file(open_journal_file(directory_sync_due_));
    if (!file.valid()) raise_system_error(kErrPathFileAccess, kJournalFile, where);
    // Every note goes to the end, also once the journal has started over.
    if (!system_set_append(file.get())) raise_system_error(kErrDeviceIo, kJournalFile, where);
    size = system_size(file.get());
    if (size < 0) raise_system_error(kErrDeviceIo, kJournalFile, where);
    FileDescriptor synced(system_duplicate(file.get(), std::string(kJournalFile)));
    if (!synced.valid()) raise_system_error(kErrPathFileAccess, kJournalFile, where);
    writer_ = std::move(file);
    synced_ = std::move(synced);
  }
  written_ = 0;
  durable_ = 0;
  if (size > 0 && !system_truncate(writer_.get(), 0)) raise_system_error(kErrDeviceIo, kJournalFile, where);
}

// Writes the lines made for the archive in hand, its entry's head among them when it had none.
// Only this thread writes the journal, through a descriptor of its own: a sync on another
// thread never holds the notes up.
void Journal::write_lines(Here where) {
  if (!system_write(writer_.get(), lines_)) raise_system_error(kErrDeviceIo, kJournalFile, where);
  written_ += static_cast<std::int64_t>(lines_.size());
  if (!entry_written_) ++entries_;
  entry_written_ = true;
}

// Adds the lines that open an archive's entry: its name, then the ledger's length and name.
// The ledger gets its lines in order, so its length when the journal's first entry began is
// where every later entry's archive would be cut back to as well. With every archive before
// recorded, the journal starts over.
void Journal::append_entry_head(Here where) {
  if (entries_ == 0 || recorded_ == handed_over_) {
    // Starting over after entries whose archives are all recorded, the ledger has grown by
    // their lines alone: only the run writes it.
    const bool continued = entries_ > 0;
    open_file(where);
    first_ledger_length_ = continued ? first_ledger_length_ + handed_ledger_bytes_
                                     : appended_length(ledger_name_, where, &ledger_line_end_due_);
    first_fingerprints_length_ = continued ? first_fingerprints_length_ + handed_fingerprint_bytes_
                                           : appended_length(std::string(kFingerprintsFile), where);
    entries_ = 0;
    handed_over_ = 0;
    recorded_ = 0;
    handed_ledger_bytes_ = 0;
    handed_fingerprint_bytes_ = 0;
  }
  // The recorder appends the lines in the order the archives were handed over.
  ketra::append_entry_head(lines_, archive_name_, ledger_name_, first_ledger_length_,
                           first_fingerprints_length_ + handed_fingerprint_bytes_);
}

// Lets go of the archive in hand, keeping the entries of the archives handed over.
void Journal::forget_archive() {
  in_hand_ = false;
  entry_written_ = false;
  noted_.clear();
}

// Lets go of every entry without touching the journal's file.
void Journal::forget_entries() {
  forget_archive();
  const MutexLock lock(&sync_mutex_);
  entries_ = 0;
  handed_over_ = 0;
  recorded_ = 0;
  handed_ledger_bytes_ = 0;
  handed_fingerprint_bytes_ = 0;
  written_ = 0;
  durable_ = 0;
  directory_sync_due_ = false;
  synced_.close();
  writer_.close();
}

CallFailure Journal::make_durable_locked() {
  const std::int64_t target = written_.load();
  if (durable_.load() >= target) return {};
  if (!system_sync(synced_.get())) return call_failure(kJournalFile, kErrDeviceIo);
  if (directory_sync_due_) {
    const std::string journal(kJournalFile);
    if (const int error = sync_new_entry(journal)) {
      return call_failure(directory_of(journal), error, kErrDeviceIo);
    }
    directory_sync_due_ = false;
  }
  durable_ = target;
  return {};
}

void Journal::begin_archive(std::string_view archive_name) {
  forget_archive();
  in_hand_ = true;
  archive_name_.assign(archive_name);
}

bool Journal::note_file(const std::string& path, std::int64_t length, Here where) {
  if (!in_hand_ || noted_.contains(path)) return false;
  lines_.clear();
  if (!entry_written_) append_entry_head(where);
  append_file_line(lines_, length, path);
  write_lines(where);
  noted_.insert(path);
  return true;
}

CallFailure Journal::make_durable_through(std::int64_t bytes, RecordingFailure& failure,
                                          std::uint64_t step, Here where) {
  if (durable_through(bytes)) return {};
  const MutexLock lock(&sync_mutex_);
  // A sync that ran while this one waited may have covered the bytes.
  if (durable_through(bytes)) return {};
  if (CallFailure kept = failure.journal_sync_failure()) return kept;
  CallFailure failed = make_durable_locked();
  if (failed && step != 0) failure.hold(failed, where, step, RecordingFailure::Met::kJournalSync);
  return failed;
}

std::int64_t Journal::hand_over(std::int64_t fingerprint_bytes, Here where) {
  if (!in_hand_) return written_.load();
  if (!entry_written_) {
    lines_.clear();
    append_entry_head(where);
    write_lines(where);
  }
  ++handed_over_;
  handed_ledger_bytes_ += static_cast<std::int64_t>(ledger_line_size(archive_name_));
  if (ledger_line_end_due_) handed_ledger_bytes_ += static_cast<std::int64_t>(kLineEnd.size());
  ledger_line_end_due_ = false;
  handed_fingerprint_bytes_ += fingerprint_bytes;
  forget_archive();
  return written_.load();
}

void Journal::note_recorded() { ++recorded_; }

void Journal::commit(Here where) {
  const bool emptied = entries_ == 0 || system_truncate(writer_.get(), 0);
  const int error = errno;
  forget_entries();
  // Left as it is, the journal names archives that the ledger holds and perhaps one not handled:
  // a replay puts back no more than that archive's record, which the next run makes again.
  if (!emptied) raise_error(call_failure(kJournalFile, error, kErrDeviceIo), where);
}

bool Journal::archive_in_hand() const { return in_hand_ || entries_ > 0; }

void Journal::roll_back(Here where) {
  if (!archive_in_hand()) return;
  const std::size_t recorded = recorded_;
  forget_entries();
  roll_back_journal(recorded, where);
}

}  // namespace ketra
