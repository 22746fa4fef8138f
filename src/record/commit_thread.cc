// The worker that records archives behind the run, and the recording of the archives waiting.
#include "record/commit_thread.h"

#include <cerrno>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "platform/system_error_posix.h"
#include "select/fingerprints.h"
#include "support/files/durable_file.h"
#include "support/runtime/error.h"

namespace ketra {

CommitThread::CommitThread(Journal& journal, std::string ledger_name)
    : journal_(journal),
      ledger_name_(std::move(ledger_name)),
      writes_(journal),
      worker_(WorkerMode::kThreaded, ThreadSignals::kNone, ledger_name_),
      journal_syncs_(WorkerMode::kThreaded, ThreadSignals::kNone, ledger_name_) {}

void CommitThread::append_fingerprints(const std::string& lines) {
  if (!fingerprints_.valid()) {
    bool created = false;
    FileDescriptor file;
    if (system_open_for_append(std::string(kFingerprintsFile), file, &created) < 0) {
      raise_system_error(kErrPathFileAccess);
    }
    if (const int error = created ? sync_new_entry(std::string(kFingerprintsFile)) : 0) {
      raise_error(system_error_number(error, kErrDeviceIo));
    }
    fingerprints_ = std::move(file);
  }
  if (!system_write(fingerprints_.get(), lines)) raise_system_error(kErrDeviceIo);
  if (!system_sync(fingerprints_.get())) raise_system_error(kErrDeviceIo);
}

void CommitThread::append_ledger_lines(const std::string& lines) {
  if (!ledger_.valid()) {
    bool created = false;
    FileDescriptor ledger;
    const std::int64_t length = system_open_for_append(ledger_name_, ledger, &created);
    if (length < 0) raise_system_error(kErrPathFileAccess);
    line_end_due_ = ledger_lacks_line_end(ledger.get(), length);
    // A new ledger's directory entry goes to the disk before its first line counts.
    if (const int error = created ? sync_new_entry(ledger_name_) : 0) {
      raise_error(system_error_number(error, kErrDeviceIo));
    }
    ledger_ = std::move(ledger);
  }
  // A name typed by hand without its line end stays a name of its own. The journal counts
  // these bytes with the first record, as Journal::hand_over says. One write: a kill or a power
  // cut may keep a part of it, and the journal's replay counts as recorded only the whole lines,
  // in order.
  if (line_end_due_) {
    if (!system_write(ledger_.get(), std::string(kLineEnd) + lines)) {
      raise_system_error(kErrDeviceIo);
    }
    line_end_due_ = false;
  } else if (!system_write(ledger_.get(), lines)) {
    raise_system_error(kErrDeviceIo);
  }
  if (!system_sync(ledger_.get())) raise_system_error(kErrDeviceIo);
}

bool CommitThread::record_batch(const std::vector<WaitingArchive>& batch) {
  if (!writes_.written_through(batch.back().writes)) return false;
  // A file that several archives of the batch wrote, or a directory in which they created
  // files, is synced once, after every byte of theirs.
  std::vector<std::string> files;
  std::unordered_set<std::string_view> named;
  std::string fingerprint_lines;
  std::string ledger_lines;
  for (const WaitingArchive& archive : batch) {
    for (const std::string& name : archive.files) {
      if (named.insert(name).second) files.push_back(name);
    }
    fingerprint_lines += archive.fingerprint_line;
    ledger_lines += archive.ledger_line;
  }
  if (const int error = sync_named_files(files)) {
    raise_error(system_error_number(error, kErrDeviceIo));
  }
  // The entries that let ledger lines or fingerprint lines cut short be cut away: the last
  // archive's comes after those of the archives before it.
  if (const ErrorNumber number = journal_.make_durable_through(batch.back().journal_bytes)) {
    raise_error(number);
  }
  // The content is known before the name counts as done: a run ended between the two leaves
  // archives the next run puts back and files again.
  if (!fingerprint_lines.empty()) append_fingerprints(fingerprint_lines);
  append_ledger_lines(ledger_lines);
  for (std::size_t i = 0; i < batch.size(); ++i) journal_.note_recorded();
  return true;
}

void CommitThread::record_waiting() {
  std::vector<WaitingArchive> batch;
  {
    const std::lock_guard lock(mutex_);
    job_due_ = false;
    // Behind a failure nothing more is recorded, also once the failure has been taken.
    if (failed_) return;
    batch.swap(waiting_);
  }
  // An earlier job took them.
  if (batch.empty()) return;
  try {
    if (!record_batch(batch)) {
      // The failed write is the journal's worker's to report.
      const std::lock_guard lock(mutex_);
      failed_ = true;
      recorded_.notify_all();
      return;
    }
  } catch (...) {
    const std::lock_guard lock(mutex_);
    failed_ = true;
    recorded_.notify_all();
    throw;
  }
  const std::lock_guard lock(mutex_);
  recorded_count_ += batch.size();
  recorded_.notify_all();
}

void CommitThread::start_recording() {
  {
    const std::lock_guard lock(mutex_);
    if (waiting_.empty() || job_due_ || failed_) return;
    job_due_ = true;
  }
  worker_.post([this] { record_waiting(); });
}

void CommitThread::wait_for_room() {
  const auto has_room = [this] {
    const std::size_t room = recorded_count_ < kMaxWaiting ? 1 : kMaxWaiting;
    return failed_ || handed_over_ - recorded_count_ < room;
  };
  std::unique_lock lock(mutex_);
  if (!has_room()) {
    // The archives waiting are recorded before there is room.
    lock.unlock();
    start_recording();
    lock.lock();
    recorded_.wait(lock, has_room);
  }
  if (!failed_) return;
  // The failed job ends before its worker keeps its failure: once it has, check raises it.
  lock.unlock();
  worker_.wait_idle();
  journal_syncs_.wait_idle();
}

void CommitThread::record(std::string ledger_line, std::string fingerprint_line,
                          std::vector<std::string> files, std::int64_t journal_bytes) {
  if (!failure_) failure_ = worker_.take_failure();
  // The archives behind a failure are not recorded: the rollback puts them back.
  if (failure_) return;
  wait_for_room();
  bool start = false;
  {
    const std::lock_guard lock(mutex_);
    if (failed_) return;
    waiting_.push_back({std::move(files), journal_bytes, writes_.taken(),
                        std::move(fingerprint_line), std::move(ledger_line)});
    ++handed_over_;
    // From the ninth archive on, archives are recorded in pairs at least: the syncs of the
    // files they share, of the fingerprints file and of the ledger are then made once for two.
    start = !worker_.threaded() || handed_over_ <= kMaxWaiting || waiting_.size() >= kPair;
  }
  if (start) start_recording();
  if (!worker_.threaded()) check();
}

void CommitThread::sync_journal_soon() {
  // Without a thread the notes wait for the write that needs them.
  if (journal_syncs_.threaded()) journal_syncs_.post([this] { journal_.sync_ahead(); });
}

bool CommitThread::writing_behind() {
  if (!worker_.threaded() || !journal_syncs_.threaded()) return false;
  const std::lock_guard lock(mutex_);
  return handed_over_ >= kMaxWaiting;
}

ErrorNumber CommitThread::write_behind(int fd, const std::string& path,
                                       std::unique_ptr<char[]>& buffer, std::size_t count,
                                       Here where) {
  const ErrorNumber number =
      writes_.take(fd, path, buffer, count, journal_.written_bytes(), where);
  if (number == kErrNone) journal_syncs_.post([this] { writes_.write_oldest(); });
  return number;
}

std::int64_t CommitThread::file_length(int fd, const std::string& path) {
  return writes_.length(fd, path);
}

bool CommitThread::holds_bytes(const std::string& path) { return writes_.holds(path); }

void CommitThread::wait_for_writes() {
  if (!writes_.written_through(writes_.taken())) journal_syncs_.wait_idle();
  check();
}

void CommitThread::check() {
  if (!failure_) failure_ = worker_.take_failure();
  if (!failure_) failure_ = journal_syncs_.take_failure();
  if (failure_) std::rethrow_exception(failure_);
}

void CommitThread::wait() {
  start_recording();
  worker_.wait_idle();
  // A write behind the run that failed kept the archives from being recorded.
  journal_syncs_.wait_idle();
  check();
}

void CommitThread::settle() {
  start_recording();
  worker_.wait_idle();
  journal_syncs_.wait_idle();
}

}  // namespace ketra
