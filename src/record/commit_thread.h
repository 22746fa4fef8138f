// Recording archives behind the run: once an archive has written all its lines, a worker of its
// own puts its files on disk and then appends the archive's line to the ledger and puts that on
// disk, in the order the archives were handed over, while the run goes on with the next archive.
// Archives handed over while the worker is busy wait for it, a few at most, and its next job
// records all of them at once; from the ninth archive of a run on, an archive waits at least for
// the next one, so that they are recorded in pairs or more: each of their files synced once, one
// write of their fingerprint lines and one of their ledger lines, each synced once, which for
// many small archives saves most of the syncs. A second worker puts the journal's notes on disk
// as soon as they are written, beside the recording, and from the ninth archive on it also
// writes the guarded channels' bytes behind the run (see WritesBehind), so that the program's
// thread does not wait for them. The journal keeps every archive not yet recorded, so that whatever ends the run
// leaves each archive either recorded with all its lines or without a trace.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "platform/system_file_posix.h"
#include "platform/worker_posix.h"
#include "record/journal.h"
#include "record/writes_behind.h"
#include "support/text/text.h"

namespace ketra {

// Its members are called on the program's own thread.
class CommitThread {
 public:
  // Records into the ledger `ledger_name` the archives that `journal` keeps. A worker of its own
  // puts the journal's notes on disk when asked (sync_journal_soon); when no thread can be had
  // (or the call hook refuses the recorder one), each archive is recorded before record
  // returns and the notes wait for the first write that needs them.
  CommitThread(Journal& journal, std::string ledger_name);
  // Waits until every archive handed over is recorded or recording has failed; raises nothing,
  // as the journal's rollback puts back what was not recorded.
  ~CommitThread() = default;
  CommitThread(const CommitThread&) = delete;
  CommitThread& operator=(const CommitThread&) = delete;

  // An archive handed over: its files `files` (and the directories of new ones) go on disk, then
  // the first `journal_bytes` bytes of the journal; then `fingerprint_line`, unless empty, is
  // appended to ketra.fpr (made when missing) and put on disk, its directory entry too when it
  // is new; then `ledger_line` is appended to the ledger and put on disk, before the run's first
  // line a CR LF when the ledger's last byte (an end mark cut) is no LF; all of it together with
  // the archives waiting beside it. Waits for room first (see wait_for_room). After a failure
  // nothing more is recorded. Without a thread, raises the failure of recording it.
  void record(std::string ledger_line, std::string fingerprint_line, std::vector<std::string> files,
              std::int64_t journal_bytes);
  // Blocks until one more archive may wait to be recorded, or recording has failed and the
  // failure is there for check; raises nothing. The first kMaxWaiting archives of a run, and so
  // every short run, are recorded one at a time, each before the next is handed over, whatever
  // the timing of the threads; after them at most kMaxWaiting archives wait.
  void wait_for_room();
  // The journal has notes that no sync covers yet: with a thread, it puts them on disk soon.
  void sync_journal_soon();
  // Whether the guarded channels' bytes are to be written behind the run from now on: from the
  // ninth archive handed over on, when both workers have threads.
  bool writing_behind();
  // Takes the `count` bytes waiting in `buffer` for the file `path` open on `fd`, and has the
  // journal's worker write them once the notes written so far are on disk (WritesBehind::take).
  // A failing write is raised by check, and leaves every archive after it not recorded.
  CallFailure write_behind(int fd, const std::string& path, std::unique_ptr<char[]>& buffer,
                           std::size_t count, Here where);
  // The length of file `path` open on `fd`, the bytes held for it counted; -1 with errno set.
  std::int64_t file_length(int fd, const std::string& path);
  // Whether bytes taken for file `path` are not written yet.
  bool holds_bytes(const std::string& path);
  // Blocks until every byte taken by write_behind is written, then raises as check.
  void wait_for_writes();
  // Raises the failure that recording an archive met, with its error number and the place of
  // the call that failed; nothing when none has. The failure stays.
  void check();
  // Waits until every archive handed over is recorded, then raises as check.
  void wait();
  // Waits until every archive handed over is recorded or dropped behind a failure, and the
  // journal's syncs asked for have run, raising nothing: then no other thread touches the
  // journal's files.
  void settle();

 private:
  // An archive handed over and not yet taken by a job of the worker.
  struct WaitingArchive {
    std::vector<std::string> files;  // to be synced before its lines are written
    std::int64_t journal_bytes = 0;  // of the journal, on disk before its lines
    std::uint64_t writes = 0;        // the writes behind the run that go before its syncs
    std::string fingerprint_line;    // empty: none
    std::string ledger_line;
  };

  // Hands the worker a job for the archives waiting, unless none wait or one is due already.
  void start_recording();
  // A job of the worker: takes every archive waiting and records them.
  void record_waiting();
  // Puts the files of `batch` (each once), the journal through the last one's entry, then their
  // fingerprint lines and then their ledger lines, each in one write, on disk, and counts them
  // recorded in the journal; raises the failure, which leaves every archive of the batch not
  // recorded. Waits for the bytes written behind the run first: false, with nothing recorded,
  // when one of those writes failed.
  bool record_batch(const std::vector<WaitingArchive>& batch);
  // Appends `lines` to ketra.fpr and puts them on disk.
  void append_fingerprints(const std::string& lines);
  // Appends `lines` to the ledger and puts them on disk.
  void append_ledger_lines(const std::string& lines);

  static constexpr std::size_t kMaxWaiting = 8;
  static constexpr std::size_t kPair = 2;

  Journal& journal_;
  const std::string ledger_name_;
  FileDescriptor ledger_;        // open for appending from the first record on; the worker's
  bool line_end_due_ = false;    // the ledger's last name has no line end yet; the worker's
  FileDescriptor fingerprints_;  // ketra.fpr, open for appending from its first line on; the
                                 // worker's
  std::exception_ptr failure_;   // the failure taken from a worker, kept for every check
  WritesBehind writes_;          // the journal's worker writes them

  // mutex_ guards the archives waiting and the counts that wait_for_room reads; recorded_ is
  // signalled when archives are recorded or recording fails.
  std::mutex mutex_;
  std::condition_variable recorded_;
  std::vector<WaitingArchive> waiting_;
  std::size_t handed_over_ = 0;     // archives handed over in the run
  std::size_t recorded_count_ = 0;  // of them, recorded
  bool failed_ = false;             // a job failed: nothing waiting is recorded any more
  bool job_due_ = false;            // a job for the archives waiting is handed to the worker
  // Last, so that their threads end before the members their jobs use.
  Worker worker_;
  Worker journal_syncs_;  // puts the journal's notes on disk ahead of the writes that need
                          // them, and then writes what writes_ holds
};

}  // namespace ketra
