// Recording archives behind the run: once an archive has written all its lines, a worker of its
// own puts its files on disk and then appends the archive's line to the ledger and puts that on
// disk, archive after archive in the order they were handed over, while the run goes on with the
// next archive. The journal keeps every archive not yet recorded, so that whatever ends the run
// leaves each archive either recorded with all its lines or without a trace.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "platform/system_file_posix.h"
#include "platform/worker_posix.h"
#include "record/journal.h"
#include "support/text/text.h"

namespace ketra {

// Its members are called on the program's own thread.
class CommitThread {
 public:
  // Records into the ledger `ledger_name` the archives that `journal` keeps. The worker also
  // puts the journal's notes on disk when asked (sync_journal_soon); when no thread can be had
  // (or a kThread fault is armed for the ledger's name), each archive is recorded before record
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
  // line a CR LF when the ledger's last byte (an end mark cut) is no LF. After a failure nothing
  // more is recorded. Without a thread, raises the failure of recording it.
  void record(std::string ledger_line, std::string fingerprint_line, std::vector<std::string> files,
              std::int64_t journal_bytes);
  // The journal has notes that no sync covers yet: with a thread, it puts them on disk soon.
  void sync_journal_soon();
  // Raises the failure that recording an archive met, with its error number and the place of
  // the call that failed; nothing when none has. The failure stays.
  void check();
  // Waits until every archive handed over is recorded, then raises as check.
  void wait();
  // Waits until every archive handed over is recorded or dropped behind a failure, raising
  // nothing: then no other thread touches the journal's files.
  void settle();

 private:
  // Puts the files, the journal, the fingerprint line and then the ledger line on disk; raises
  // the failure.
  void record_one(const std::vector<std::string>& files, std::int64_t journal_bytes,
                  const std::string& fingerprint_line, const std::string& ledger_line);
  // Appends `line` to ketra.fpr and puts it on disk.
  void append_fingerprint(const std::string& line);

  Journal& journal_;
  const std::string ledger_name_;
  FileDescriptor ledger_;        // open for appending from the first record on; the worker's
  bool line_end_due_ = false;    // the ledger's last name has no line end yet; the worker's
  FileDescriptor fingerprints_;  // ketra.fpr, open for appending from its first line on; the
                                 // worker's
  std::exception_ptr failure_;   // the failure taken from the worker, kept for every check
  // Last, so that its thread ends before the members its jobs use.
  Worker worker_;
};

}  // namespace ketra
