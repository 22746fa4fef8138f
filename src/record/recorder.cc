// The recorder's queue of steps and its lanes.
#include "record/recorder.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "platform/system_error_posix.h"
#include "support/files/durable_file.h"
#include "support/files/line_reader.h"
#include "support/errors/error.h"

namespace ketra {
namespace {

// A lane beside the record lane: one refusal refuses every lane, as without a thread for the
// records nothing is held.
Worker lane_beside(const Worker& record_lane, const char* name) {
  return Worker(record_lane.threaded() ? WorkerMode::kThreaded : WorkerMode::kInline,
                ThreadSignals::kNone, ThreadRole::kNone, name);
}

}  // namespace

Recorder::Recorder(Journal& journal, std::string ledger_name, RecordingPlan plan)
    : journal_(journal),
      plan_(plan),
      lines_(ledger_name),
      record_lane_(WorkerMode::kThreaded, ThreadSignals::kNone, ThreadRole::kRecorder,
                   "ketra-record"),
      disk_lanes_{lane_beside(record_lane_, "ketra-disk0"),
                  lane_beside(record_lane_, "ketra-disk1")},
      notes_lane_(lane_beside(record_lane_, "ketra-notes")) {
  const MutexLock lock(&mutex_);
  // So that letting a buffer go never allocates on the disk lane.
  spare_.reserve(kMaxHeld + 1);
}

bool Recorder::writing_behind() {
  if (!record_lane_.threaded() || !disk_lanes_.front().threaded()) return false;
  const MutexLock lock(&mutex_);
  return plan_.together(handed_over_ + 1);
}

namespace {

// Where a failure to put notes on disk is met, whichever lane meets it.
Here notes_site(Here where = Here::current()) { return where; }

}  // namespace

void Recorder::hand_over(Step step) {
  step.number = ++steps_handed_over_;
  steps_.push_back(std::move(step));
}

bool Recorder::being_written(const std::string& path) {
  return std::ranges::any_of(
      writing_, [&path](const HeldBytes* held) { return held != nullptr && held->path == path; });
}

bool Recorder::writes_before(const std::string& path, std::uint64_t number) {
  if (being_written(path)) return true;
  for (const Step& step : steps_) {
    if (step.number >= number) return false;
    if (step.kind == StepKind::kWriteHeld && step.held.path == path) return true;
  }
  return false;
}

Recorder::Step* Recorder::take_disk_step() {
  for (Step& step : steps_) {
    if (step.kind == StepKind::kRecord || step.taken) continue;
    if (step.kind == StepKind::kWriteHeld && writes_before(step.held.path, step.number)) continue;
    step.taken = true;
    return &step;
  }
  return nullptr;
}

Recorder::Step& Recorder::step_numbered(std::uint64_t number) {
  for (Step& step : steps_) {
    if (step.number == number) return step;
  }
  // Only the lane that took a step removes it.
  std::terminate();
}

void Recorder::post_disk_jobs() {
  for (std::size_t lane = 0; lane < disk_lanes_.size(); ++lane) {
    disk_lanes_[lane].post([this, lane] { run_disk_steps(lane); });
  }
}

bool Recorder::disk_steps_before(std::uint64_t number) {
  for (const Step& step : steps_) {
    if (step.number >= number) return false;
    if (step.kind != StepKind::kRecord) return true;
  }
  return false;
}

void Recorder::remove(const Step& step) {
  for (auto at = steps_.begin(); at != steps_.end(); ++at) {
    if (at->number == step.number) {
      steps_.erase(at);
      return;
    }
  }
}

CallFailure Recorder::put_notes_on_disk(std::int64_t bytes, std::uint64_t step, Here where) {
  return journal_.make_durable_through(bytes, failure_, step, where);
}

CallFailure Recorder::notes_on_disk() {
  return put_notes_on_disk(journal_.written_bytes(), 0, Here::current());
}

void Recorder::put_notes_on_disk_soon() {
  // Without a thread the notes wait for the write that needs them.
  if (!disk_lanes_.front().threaded()) return;
  std::uint64_t number = 0;
  {
    const MutexLock lock(&mutex_);
    Step step;
    step.kind = StepKind::kPutNotesOnDisk;
    hand_over(std::move(step));
    number = steps_handed_over_;
  }
  if (notes_lane_.threaded()) {
    notes_lane_.post([this, number, notes = journal_.written_bytes()] {
      // Behind a failure the step does nothing, and neither does this.
      if (failure_.stops(number)) return;
      static_cast<void>(put_notes_on_disk(notes, number, notes_site()));
    });
  }
  post_disk_jobs();
}

CallFailure Recorder::hold_bytes(int fd, const std::string& path, std::unique_ptr<char[]>& buffer,
                                 std::size_t count, Here where) {
  FileDescriptor file(system_duplicate(fd, path));
  if (!file.valid()) return call_failure(path, kErrDeviceIo);
  {
    MutexLock lock(&mutex_);
    while (!failure_.held() && held_count_ >= kMaxHeld) changed_.wait();
    // Behind a failure nothing is written: the bytes are dropped at once, as the rollback cuts
    // what the archives not recorded wrote, and the failure is raised at the next check.
    if (failure_.held()) return {};
    std::unique_ptr<char[]> spare;
    if (!spare_.empty()) {
      spare = std::move(spare_.back());
      spare_.pop_back();
    } else {
      spare = std::make_unique_for_overwrite<char[]>(kChannelBufferSize);
    }
    held_bytes_[path] += static_cast<std::int64_t>(count);
    ++held_count_;
    Step step;
    step.kind = StepKind::kWriteHeld;
    step.held = {std::move(file), path, std::move(buffer), count, journal_.written_bytes(), where};
    hand_over(std::move(step));
    buffer = std::move(spare);
  }
  post_disk_jobs();
  return {};
}

std::int64_t Recorder::file_length(int fd, const std::string& path) {
  MutexLock lock(&mutex_);
  while (being_written(path)) changed_.wait();
  const std::int64_t size = system_size(fd);
  if (size < 0) return size;
  const auto held = held_bytes_.find(path);
  return held == held_bytes_.end() ? size : size + held->second;
}

bool Recorder::holds_bytes(const std::string& path) {
  const MutexLock lock(&mutex_);
  return held_bytes_.contains(path);
}

void Recorder::wait_for_writes() {
  {
    const MutexLock lock(&mutex_);
    while (held_count_ > 0) changed_.wait();
  }
  check();
}

CallFailure Recorder::write_held(const HeldBytes& held) {
  if (system_write(held.file.get(), std::string_view(held.buffer.get(), held.count))) return {};
  return call_failure(held.path, kErrDeviceIo);
}

void Recorder::release_held(Step& step) {
  const auto bytes = held_bytes_.find(step.held.path);
  if ((bytes->second -= static_cast<std::int64_t>(step.held.count)) == 0) {
    held_bytes_.erase(bytes);
  }
  spare_.push_back(std::move(step.held.buffer));
  --held_count_;
}

void Recorder::run_disk_steps(std::size_t lane) {
  MutexLock lock(&mutex_);
  while (Step* taken = take_disk_step()) {
    const std::uint64_t number = taken->number;
    const bool writes = taken->kind == StepKind::kWriteHeld;
    const Here where = writes ? taken->held.where : notes_site();
    CallFailure error;
    // Behind a failure the step does nothing: held bytes are dropped.
    if (!failure_.stops(number)) {
      const std::int64_t notes = writes ? taken->held.journal_bytes : journal_.written_bytes();
      lock.unlock();
      // The notes first: no byte before the note of its file's length is on disk.
      try {
        error = put_notes_on_disk(notes, number, where);
      } catch (...) {
        // Only for want of memory; kept like any failure of the step.
        failure_.hold(std::current_exception(), number);
        error = {failure_.number()};
      }
      lock.lock();
      // A failure met meanwhile by a step before this one stops it too.
      if (!error && writes && !failure_.stops(number)) {
        // The bytes are taken out of the step for the write: the step stays in the queue, but
        // the queue may change around it (a batch taking its records, the other lane's steps).
        HeldBytes held = std::move(step_numbered(number).held);
        writing_[lane] = &held;
        lock.unlock();
        error = write_held(held);
        lock.lock();
        writing_[lane] = nullptr;
        step_numbered(number).held = std::move(held);
      }
    }
    Step& step = step_numbered(number);
    // Kept before the step leaves the queue: a batch waiting for it then finds the failure.
    if (error) failure_.hold(error, where, number);
    if (writes) release_held(step);
    remove(step);
    changed_.notify_all();
  }
}

void Recorder::record(std::string ledger_line, std::string fingerprint_line,
                      std::vector<std::string> files, std::int64_t journal_bytes) {
  // An archive handed over behind a failure is not recorded: the rollback puts it back. It
  // still joins the archives waiting, whose batch it then stops, so that a failure leaves its
  // whole batch not recorded however soon a lane met it.
  wait_for_room();
  bool start = false;
  {
    const MutexLock lock(&mutex_);
    Step step;
    step.kind = StepKind::kRecord;
    step.archive = {std::move(files), journal_bytes, std::move(fingerprint_line),
                    std::move(ledger_line)};
    hand_over(std::move(step));
    ++records_waiting_;
    ++handed_over_;
    start =
        !record_lane_.threaded() || plan_.starts_recording(handed_over_, records_waiting_);
  }
  if (start) start_recording();
  if (!record_lane_.threaded()) check();
}

bool Recorder::has_room() {
  return failure_.held() ||
         handed_over_ - recorded_ <= plan_.may_wait_before(handed_over_ + 1);
}

void Recorder::wait_for_room() {
  MutexLock lock(&mutex_);
  if (has_room()) return;
  // The archives waiting are recorded before there is room.
  lock.unlock();
  start_recording();
  lock.lock();
  while (!has_room()) changed_.wait();
}

void Recorder::start_recording() {
  {
    const MutexLock lock(&mutex_);
    if (records_waiting_ == 0 || record_job_due_) return;
    record_job_due_ = true;
  }
  record_lane_.post([this] { record_waiting(); });
}

bool Recorder::take_batch(std::vector<ArchiveRecord>& batch, std::uint64_t& last) {
  MutexLock lock(&mutex_);
  record_job_due_ = false;
  for (auto at = steps_.begin(); at != steps_.end();) {
    if (at->kind != StepKind::kRecord) {
      ++at;
      continue;
    }
    last = at->number;
    batch.push_back(std::move(at->archive));
    at = steps_.erase(at);
  }
  records_waiting_ = 0;
  // An earlier job took them.
  if (batch.empty()) return false;
  // Their held bytes are written first, and so their notes on disk.
  while (disk_steps_before(last)) changed_.wait();
  // Behind a failure nothing more is recorded, also once the failure has been raised.
  return !failure_.stops(last);
}

void Recorder::record_waiting() {
  std::vector<ArchiveRecord> batch;
  // A failure before the batch is known stops every step.
  std::uint64_t last = 0;
  try {
    if (!take_batch(batch, last)) return;
    record_batch(batch, last);
  } catch (...) {
    const MutexLock lock(&mutex_);
    failure_.hold(std::current_exception(), last);
    changed_.notify_all();
    return;
  }
  const MutexLock lock(&mutex_);
  recorded_ += batch.size();
  changed_.notify_all();
}

void Recorder::record_batch(const std::vector<ArchiveRecord>& batch, std::uint64_t last) {
  // A file that several archives of the batch wrote, or a directory in which they created
  // files, is synced once, after every byte of theirs.
  std::vector<std::string> files;
  std::unordered_set<std::string_view> named;
  std::string fingerprint_lines;
  std::string ledger_lines;
  for (const ArchiveRecord& archive : batch) {
    for (const std::string& name : archive.files) {
      if (named.insert(name).second) files.push_back(name);
    }
    fingerprint_lines += archive.fingerprint_line;
    ledger_lines += archive.ledger_line;
  }
  if (const CallFailure failed = sync_named_files(files)) raise_error(failed);
  // The entries that let ledger lines or fingerprint lines cut short be cut away: the last
  // archive's comes after those of the archives before it.
  if (const CallFailure failed =
          put_notes_on_disk(batch.back().journal_bytes, last, Here::current())) {
    raise_error(failed);
  }
  lines_.append(fingerprint_lines, ledger_lines);
  for (std::size_t i = 0; i < batch.size(); ++i) journal_.note_recorded();
}

void Recorder::check() { failure_.check(); }

void Recorder::wait() {
  settle();
  check();
}

void Recorder::settle() {
  start_recording();
  record_lane_.wait_idle();
  // A write held for the archive in hand, or a step behind a failure, may still be due.
  for (Worker& lane : disk_lanes_) lane.wait_idle();
  notes_lane_.wait_idle();
}

}  // namespace ketra
