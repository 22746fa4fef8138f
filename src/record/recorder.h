// The recorder: what puts an archive's work on disk and then records it, behind the run. It
// takes three kinds of steps, in one queue, in the order the run hands them over:
//
//   put the notes on disk   the journal's notes just written, ahead of the bytes that need them;
//   write held bytes        a guarded channel's buffer, taken whole, written to its file once
//                           the notes before it are on disk;
//   record an archive       its files (and the directories of new ones) synced, the journal
//                           through its entry, then its ketra.fpr line and its ledger line
//                           (record_lines.h); the archives waiting together are one batch.
//
// Lanes run them: two disk lanes the first two kinds, the oldest that may run first, side by
// side but each file's held bytes in queue order and by one lane at a time; and the record lane
// the records, each batch once every step handed over before its last archive has run. So the
// run's own thread never waits for a sync: it goes on with the next archive's lines while the
// disk lanes write and the record lane syncs. RecordingPlan says when archives are recorded one
// at a time and when together, and so when bytes are held at all. Every step and every check
// reads one failure (RecordingFailure): once a step has failed, no step handed over after it
// begins or writes anything, and the run's next check raises it. The rules these steps keep are
// listed, numbered, with the tests that hold them, in DURABILITY.md beside this file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/error_number.h"
#include "platform/system_file_posix.h"
#include "platform/thread_annotations.h"
#include "platform/worker_posix.h"
#include "record/journal.h"
#include "record/record_lines.h"
#include "record/recording_failure.h"
#include "support/files/line_reader.h"
#include "support/text/text.h"

namespace ketra {

// When archives are recorded one at a time and when together. Every archive of a short run (at
// most kShortRun archives) is recorded alone, each before the next is handed over, whatever the
// timing of the threads, and writes its own guarded bytes: a failure is met where it happens.
// A longer run records its first archive so (with what the channels wrote before the archives);
// from the second on an archive waits until kTogether archives wait, so that their files,
// ketra.fpr and the ledger are synced once for all of them, at most kMaxWaiting wait, and their
// guarded bytes are held and written behind the run, while the next ones are filed.
class RecordingPlan {
 public:
  static constexpr std::size_t kShortRun = 8;
  static constexpr std::size_t kTogether = 2;
  static constexpr std::size_t kMaxWaiting = 8;

  // The plan of a run of `archives` archives.
  static constexpr RecordingPlan for_run(std::size_t archives) {
    return RecordingPlan(archives <= kShortRun ? kShortRun : 1);
  }
  // The first `alone` archives recorded alone, the later ones together.
  explicit constexpr RecordingPlan(std::size_t alone) : alone_(alone) {}

  // Whether archive `number` of the run (the first handed over is 1) is recorded together with
  // others, its guarded bytes written behind the run.
  constexpr bool together(std::size_t number) const { return number > alone_; }
  // How many archives handed over before archive `number` may still wait to be recorded when it
  // is handed over: none up to the first archive recorded together, so that the last one alone
  // is recorded before it; then fewer than kMaxWaiting.
  constexpr std::size_t may_wait_before(std::size_t number) const {
    return number <= alone_ + 1 ? 0 : kMaxWaiting - 1;
  }
  // Whether archive `number`, just handed over with `waiting` archives waiting (it among them),
  // starts their recording.
  constexpr bool starts_recording(std::size_t number, std::size_t waiting) const {
    return !together(number) || waiting >= kTogether;
  }

 private:
  std::size_t alone_;  // how many archives are recorded alone first
};

// Its members are called on the program's own thread.
class Recorder {
 public:
  // Records into the ledger `ledger_name` the archives that `journal` keeps, by `plan`. The
  // lanes get threads of their own; when none can be had (or a kThread fault is armed for the
  // ledger's name), none has one: each archive is recorded before record returns, the notes
  // wait for the first write that needs them, and no byte is held.
  Recorder(Journal& journal, std::string ledger_name, RecordingPlan plan);
  // Waits for the lanes' work; raises nothing, as the journal's rollback puts back what was not
  // recorded.
  ~Recorder() = default;
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Whether the archive about to begin holds its guarded bytes for the disk lanes
  // (RecordingPlan::together), when both lanes have threads.
  bool writing_behind() EXCLUDES(mutex_);

  // Step "put the notes on disk": the journal has notes that no sync covers yet; with a thread,
  // a disk lane puts them on disk soon.
  void put_notes_on_disk_soon() EXCLUDES(mutex_);
  // The journal's notes written so far on disk, for guarded bytes that the program's thread
  // writes itself: no failure, or the failure, which is this caller's to raise.
  // After a failed sync of the journal that a step met, no sync is made (it would prove
  // nothing): that failure's number is the answer.
  CallFailure notes_on_disk() EXCLUDES(mutex_);

  // Step "write held bytes": takes the `count` bytes waiting in `buffer` for the file `path`
  // open on `fd`, to be written once the notes written so far are on disk; `buffer` gets an
  // empty one of the same size. Waits while kMaxHeld buffers are held. Behind a failure the
  // bytes are dropped, `buffer` kept, as the rollback cuts what they belong to. No failure, or
  // the failure of a descriptor that cannot be had.
  CallFailure hold_bytes(int fd, const std::string& path, std::unique_ptr<char[]>& buffer,
                         std::size_t count, Here where) EXCLUDES(mutex_);
  // The length of file `path` open on `fd`, its held bytes counted; -1 with errno set.
  std::int64_t file_length(int fd, const std::string& path) EXCLUDES(mutex_);
  // Whether bytes held for file `path` are not written yet. Only hold_bytes adds such bytes, so
  // the answer holds until the caller's next hold_bytes when it is false.
  bool holds_bytes(const std::string& path) EXCLUDES(mutex_);
  // Blocks until no bytes are held any more (written, or dropped behind a failure), then raises
  // as check.
  void wait_for_writes() EXCLUDES(mutex_);

  // Step "record an archive": its files `files` go on disk, then the first `journal_bytes` bytes
  // of the journal, then `fingerprint_line` (unless empty) and `ledger_line` (RecordLines), all
  // of it together with the archives waiting beside it. Waits for room first (wait_for_room).
  // After a failure nothing more is recorded: an archive handed over behind it still joins the
  // archives waiting, and none of their batch is recorded. Without a thread, raises the failure
  // of recording it.
  void record(std::string ledger_line, std::string fingerprint_line, std::vector<std::string> files,
              std::int64_t journal_bytes) EXCLUDES(mutex_);
  // Blocks until one more archive may be handed over (RecordingPlan::may_wait_before), or a
  // failure is kept; raises nothing.
  void wait_for_room() EXCLUDES(mutex_);

  // Raises the failure kept, with its error number and the place of the call that failed;
  // nothing when none is. The failure stays.
  void check();
  // Waits until every archive handed over is recorded, then raises as check.
  void wait() EXCLUDES(mutex_);
  // Waits until every step handed over has run or been dropped behind a failure, raising
  // nothing: then no other thread touches the journal's files.
  void settle() EXCLUDES(mutex_);

 private:
  enum class StepKind { kPutNotesOnDisk, kWriteHeld, kRecord };
  // Bytes taken from a guarded channel.
  struct HeldBytes {
    FileDescriptor file;  // a descriptor of the channel's file of its own
    std::string path;
    std::unique_ptr<char[]> buffer;
    std::size_t count = 0;
    std::int64_t journal_bytes = 0;  // of the journal, on disk before them
    Here where;                      // of the channel's call, for a failure
  };
  // An archive handed over to be recorded.
  struct ArchiveRecord {
    std::vector<std::string> files;  // to be synced before its lines are written
    std::int64_t journal_bytes = 0;  // of the journal, on disk before its lines
    std::string fingerprint_line;    // empty: none
    std::string ledger_line;
  };
  struct Step {
    StepKind kind = StepKind::kPutNotesOnDisk;
    std::uint64_t number = 0;  // its place in the order, from 1
    bool taken = false;        // a disk lane runs it now
    HeldBytes held;            // kWriteHeld
    ArchiveRecord archive;     // kRecord
  };

  // Numbers `step` and puts it at the end of the queue.
  void hand_over(Step step) REQUIRES(mutex_);
  // Takes the oldest step of the disk lanes that may run now: one not taken by a lane, and for
  // held bytes, none for the same file before it in the queue (a file's bytes are written in
  // order, by one lane at a time). nullptr when none may.
  Step* take_disk_step() REQUIRES(mutex_);
  // Whether a disk lane is writing held bytes for file `path` now (writing_).
  bool being_written(const std::string& path) REQUIRES(mutex_);
  // Whether held bytes for file `path` are ahead of step `number`: waiting, or being written.
  bool writes_before(const std::string& path, std::uint64_t number) REQUIRES(mutex_);
  // The step numbered `number`, still in the queue.
  Step& step_numbered(std::uint64_t number) REQUIRES(mutex_);
  // Whether a step of the disk lanes handed over before step `number` is still in the queue.
  bool disk_steps_before(std::uint64_t number) REQUIRES(mutex_);
  // Removes `step` from the queue.
  void remove(const Step& step) REQUIRES(mutex_);
  // A job of disk lane `lane` (from 0): runs the steps that may run, the oldest first, until none
  // may. Their failures are kept: a lane's job never throws, so that the steps after it are never
  // left waiting.
  void run_disk_steps(std::size_t lane) EXCLUDES(mutex_);
  // Hands every disk lane a job for a step just handed over: whichever is free takes it.
  void post_disk_jobs();
  // Writes `held`, with mutex_ let go: the program's thread fills the next buffer meanwhile, and
  // only a question for the length of a file being written waits for its write (writing_).
  // No failure, or the write's failure.
  CallFailure write_held(const HeldBytes& held) EXCLUDES(mutex_);
  // Lets go of the held bytes of `step`, written or dropped: their count, their buffer for the
  // next hold_bytes.
  void release_held(Step& step) REQUIRES(mutex_);
  // Hands the record lane a job for the archives waiting, unless none wait, one is due already
  // or a failure is kept.
  void start_recording() EXCLUDES(mutex_);
  // A job of the record lane: takes every archive waiting and records them as one batch. Its
  // failure, whatever it is, is kept: no job of a lane ever throws.
  void record_waiting() EXCLUDES(mutex_);
  // Takes every archive waiting into `batch`, `last` numbering the last one, and waits until
  // every step handed over before it has run. False when there is nothing to record: none
  // waits, or a failure stops them.
  bool take_batch(std::vector<ArchiveRecord>& batch, std::uint64_t& last) EXCLUDES(mutex_);
  // Puts the files of `batch` (each once), the journal through the last one's entry, then their
  // fingerprint lines and then their ledger lines, each in one write, on disk, and counts them
  // recorded in the journal; raises the failure, which leaves every archive of the batch not
  // recorded. `last` numbers the batch's last archive.
  void record_batch(const std::vector<ArchiveRecord>& batch, std::uint64_t last);
  // The journal's first `bytes` bytes on disk for the step numbered `step`, 0 for the program
  // thread's own writes (Journal::make_durable_through with failure_).
  CallFailure put_notes_on_disk(std::int64_t bytes, std::uint64_t step, Here where);
  // Whether one more archive may be handed over.
  bool has_room() REQUIRES(mutex_);

  // Bounds the memory the held bytes take. Each takes a channel buffer, so at most kMaxHeld
  // are held and kMaxHeld + 1 buffers are ever spare.
  static constexpr std::size_t kMaxHeldBytes = std::size_t{16} << 20;
  static constexpr std::size_t kMaxHeld = kMaxHeldBytes / kChannelBufferSize;
  // Two lanes write held bytes, each file's in order: a day file's writes take its lock in the
  // kernel, so one file takes bytes only as fast as one thread can copy them into the page
  // cache, and the run reaches the next day's file while the last one's are still held.
  static constexpr std::size_t kDiskLanes = 2;

  Journal& journal_;
  const RecordingPlan plan_;
  RecordLines lines_;  // the record lane's
  RecordingFailure failure_;

  // changed_ is signalled whenever a step leaves the queue, archives are recorded or a failure
  // is kept.
  Mutex mutex_;
  CondVar changed_{&mutex_};
  std::deque<Step> steps_ GUARDED_BY(mutex_);  // handed over, not yet run (or running)
  std::uint64_t steps_handed_over_ GUARDED_BY(mutex_) = 0;
  std::size_t records_waiting_ GUARDED_BY(mutex_) = 0;  // kRecord steps in steps_
  std::size_t held_count_ GUARDED_BY(mutex_) = 0;       // kWriteHeld steps in steps_
  std::unordered_map<std::string, std::int64_t> held_bytes_ GUARDED_BY(mutex_);  // per file
  std::vector<std::unique_ptr<char[]>> spare_ GUARDED_BY(mutex_);  // buffers written out
  // The held bytes the disk lanes are writing now, nullptr where a lane writes none: until
  // their write ends, the file's length on disk counts part of them, and held_bytes_ all of them.
  std::array<const HeldBytes*, kDiskLanes> writing_ GUARDED_BY(mutex_) = {};
  std::size_t handed_over_ GUARDED_BY(mutex_) = 0;  // archives handed over in the run
  std::size_t recorded_ GUARDED_BY(mutex_) = 0;     // of them, recorded
  bool record_job_due_ GUARDED_BY(mutex_) = false;  // the record lane has a job for them
  // Last, so that their threads end before the members their jobs use.
  Worker record_lane_;
  std::array<Worker, kDiskLanes> disk_lanes_;
  // Puts the journal's notes on disk as soon as they are written, beside the disk lanes, which
  // may still be writing the held bytes before them: a disk lane's step for those notes then
  // finds them on disk, or waits for the sync under way.
  Worker notes_lane_;
};

}  // namespace ketra
