// The run's archive transactions: beginning, guarding, handing over, committing, rolling back.
#include "record/archive_transactions.h"

#include <cerrno>
#include <utility>

#include "platform/system_error_posix.h"
#include "select/fingerprints.h"
#include "select/ledger.h"
#include "support/files/channel.h"
#include "support/files/durable_file.h"
#include "support/runtime/ending.h"
#include "support/errors/error.h"

namespace ketra {

ArchiveTransactions::ArchiveTransactions(std::string ledger_name,
                                         std::initializer_list<int> guarded, RecordingPlan plan)
    : journal_(ledger_name),
      recorder_(journal_, std::move(ledger_name), plan),
      guarded_(guarded) {
  take_unguarded_written(written_);
  for (const int number : guarded_) channel_set_guard(number, this);
}

ArchiveTransactions::~ArchiveTransactions() {
  recorder_.settle();
  if (recorder_.notes_on_disk()) drop_guarded_channels(*this);
  for (const int number : guarded_) channel_set_guard(number, nullptr);
}

void ArchiveTransactions::cut_fingerprints(std::int64_t complete_length, Here where) {
  // Cut as its lines are appended, never through a symbolic link (75); a missing file is made
  // by its first line.
  if (!cut_to_length(std::string(kFingerprintsFile), complete_length, CutSync::kSynced, where) &&
      errno != ENOENT) {
    raise_system_error(kErrPathFileAccess, kFingerprintsFile, where);
  }
}

void ArchiveTransactions::begin(std::string_view archive_name) {
  // Once archives are recorded together, so are their bytes written behind the run: every
  // archive of a short run, and the first of a longer one, writes its own, each failure met
  // where it happens.
  writing_behind_ = recorder_.writing_behind();
  journal_.begin_archive(archive_name);
  channels_note_again(*this);
}

void ArchiveTransactions::take_written(std::vector<std::string>& files, Here where) {
  flush_guarded_channels(*this, where);
  written_.take(files);
}

void ArchiveTransactions::record(std::string_view archive_name, std::string_view fingerprint_line,
                                 Here where) {
  std::string line = ledger_line(archive_name);
  std::vector<std::string> files;
  take_written(files, where);
  const std::int64_t journal_bytes =
      journal_.hand_over(static_cast<std::int64_t>(fingerprint_line.size()), where);
  recorder_.record(std::move(line), std::string(fingerprint_line), std::move(files), journal_bytes);
}

void ArchiveTransactions::wait_for_room() {
  recorder_.wait_for_room();
  recorder_.check();
}

void ArchiveTransactions::check() { recorder_.check(); }

void ArchiveTransactions::wait() { recorder_.wait(); }

void ArchiveTransactions::commit(Here where) {
  recorder_.wait();
  journal_.commit(where);
}

void ArchiveTransactions::leave_unhandled(Here where) {
  recorder_.wait();
  // The archive's record of the error reaches the disk before the journal lets it go.
  std::vector<std::string> files;
  take_written(files, where);
  recorder_.wait_for_writes();
  if (const CallFailure failed = sync_named_files(files)) raise_error(failed, where);
  journal_.commit(where);
}

void ArchiveTransactions::abandon(std::exception_ptr ending) {
  if (!is_break_or_failure(ending)) std::rethrow_exception(ending);
  // What the recorder had in hand is recorded or dropped first: the rollback keeps what it
  // recorded.
  recorder_.settle();
  if (journal_.archive_in_hand()) {
    // The closing at the end of the run must not write waiting bytes after the cut.
    drop_guarded_channels(*this);
    try {
      journal_.roll_back();
    } catch (const Failure& failure) {
      throw RollbackFailure{std::move(ending), failure};
    }
  }
  std::rethrow_exception(ending);
}

void ArchiveTransactions::before_first_write(const std::string& path, std::int64_t length,
                                             Here where) {
  if (journal_.note_file(path, length, where)) recorder_.put_notes_on_disk_soon();
}

std::int64_t ArchiveTransactions::file_length(int fd, const std::string& path) {
  return recorder_.file_length(fd, path);
}

bool ArchiveTransactions::holds_bytes(const std::string& path) {
  return recorder_.holds_bytes(path);
}

CallFailure ArchiveTransactions::take_waiting(int fd, const std::string& path,
                                              std::unique_ptr<char[]>& buffer, std::size_t count,
                                              Here where, bool& taken) {
  taken = writing_behind_;
  return taken ? recorder_.hold_bytes(fd, path, buffer, count, where) : CallFailure{};
}

CallFailure ArchiveTransactions::before_flush() { return recorder_.notes_on_disk(); }

}  // namespace ketra
