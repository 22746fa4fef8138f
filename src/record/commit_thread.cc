// The worker that records archives behind the run, and the recording of one archive.
#include "record/commit_thread.h"

#include <cerrno>
#include <utility>

#include "platform/system_error_posix.h"
#include "select/fingerprints.h"
#include "support/files/durable_file.h"
#include "support/runtime/error.h"

namespace ketra {

CommitThread::CommitThread(Journal& journal, std::string ledger_name)
    : journal_(journal),
      ledger_name_(std::move(ledger_name)),
      worker_(WorkerMode::kThreaded, ThreadSignals::kNone, ledger_name_) {}

void CommitThread::append_fingerprint(const std::string& line) {
  if (!fingerprints_.valid()) {
    bool created = false;
    FileDescriptor file(create_durable_file(std::string(kFingerprintsFile), FileAccess::kReadWrite,
                                            NewFile::kShared, created));
    if (!file.valid() || system_cut_last_byte(file.get(), kEndMark) < 0 ||
        !system_set_append(file.get())) {
      raise_system_error(kErrPathFileAccess);
    }
    const std::string directory = directory_of(std::string(kFingerprintsFile));
    if (const int error = created ? system_sync_path(directory) : 0) {
      raise_error(system_error_number(error, kErrDeviceIo));
    }
    fingerprints_ = std::move(file);
  }
  if (!system_write(fingerprints_.get(), line)) raise_system_error(kErrDeviceIo);
  if (!system_sync(fingerprints_.get())) raise_system_error(kErrDeviceIo);
}

void CommitThread::record_one(const std::vector<std::string>& files, std::int64_t journal_bytes,
                              const std::string& fingerprint_line, const std::string& ledger_line) {
  if (const int error = sync_named_files(files)) {
    raise_error(system_error_number(error, kErrDeviceIo));
  }
  // The entry that lets a ledger line or a fingerprint line cut short be cut away.
  if (const ErrorNumber number = journal_.make_durable_through(journal_bytes)) {
    raise_error(number);
  }
  // The content is known before the name counts as done: a run ended between the two leaves an
  // archive the next run puts back and files again.
  if (!fingerprint_line.empty()) append_fingerprint(fingerprint_line);
  if (!ledger_.valid()) {
    bool created = false;
    FileDescriptor ledger(
        create_durable_file(ledger_name_, FileAccess::kReadWrite, NewFile::kShared, created));
    const std::int64_t length = ledger.valid() ? system_cut_last_byte(ledger.get(), kEndMark) : -1;
    if (length < 0 || !system_set_append(ledger.get())) raise_system_error(kErrPathFileAccess);
    line_end_due_ = ledger_lacks_line_end(ledger.get(), length);
    // A new ledger's directory entry goes to the disk before its first line counts.
    if (const int error = created ? system_sync_path(directory_of(ledger_name_)) : 0) {
      raise_error(system_error_number(error, kErrDeviceIo));
    }
    ledger_ = std::move(ledger);
  }
  // A name typed by hand without its line end stays a name of its own. The journal counts
  // these bytes with the first record, as Journal::hand_over says.
  if (line_end_due_) {
    if (!system_write(ledger_.get(), std::string(kLineEnd) + ledger_line)) {
      raise_system_error(kErrDeviceIo);
    }
    line_end_due_ = false;
  } else if (!system_write(ledger_.get(), ledger_line)) {
    raise_system_error(kErrDeviceIo);
  }
  if (!system_sync(ledger_.get())) raise_system_error(kErrDeviceIo);
  journal_.note_recorded();
}

void CommitThread::record(std::string ledger_line, std::string fingerprint_line,
                          std::vector<std::string> files, std::int64_t journal_bytes) {
  if (!failure_) failure_ = worker_.take_failure();
  // The archives behind a failure are not recorded: the rollback puts them back.
  if (failure_) return;
  worker_.post([this, line = std::move(ledger_line), fingerprint = std::move(fingerprint_line),
                names = std::move(files),
                journal_bytes] { record_one(names, journal_bytes, fingerprint, line); });
  if (!worker_.threaded()) check();
}

void CommitThread::sync_journal_soon() {
  // Without a thread the notes wait for the write that needs them.
  if (worker_.threaded()) worker_.post([this] { journal_.sync_ahead(); });
}

void CommitThread::check() {
  if (!failure_) failure_ = worker_.take_failure();
  if (failure_) std::rethrow_exception(failure_);
}

void CommitThread::wait() {
  worker_.wait_idle();
  check();
}

void CommitThread::settle() { worker_.wait_idle(); }

}  // namespace ketra
