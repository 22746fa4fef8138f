// The archive transactions of one run: the journal, the recorder that records archives behind
// the run, and the guard of the channels whose files the archives write, in one object owned by
// the loop over the archives. Each archive is a transaction: begun, its guarded files noted in
// the journal before their first byte, handed over once it has written every line, committed by
// its ledger line on disk; a break or a failure inside the archives rolls back every archive not
// recorded. DURABILITY.md lists the rules this keeps.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "record/journal.h"
#include "record/recorder.h"
#include "support/files/write_guard.h"
#include "support/files/written_files.h"
#include "support/text/text.h"

namespace ketra {

// Its members are called on the program's own thread.
class ArchiveTransactions final : public WriteGuard {
 public:
  // Records archives in the ledger `ledger_name` by `plan` and guards the files of the channels
  // `guarded`. What channels wrote before (the ledger prepare_ledger made, the run log's start)
  // goes on disk with the first archive's record.
  ArchiveTransactions(std::string ledger_name, std::initializer_list<int> guarded,
                      RecordingPlan plan);
  // Waits for the archives handed over to be recorded and lets go of the channels. A journal
  // left with entries (a stop inside an archive) is put on disk first, so that the waiting bytes
  // the ending writes come after it; should that fail, they are dropped instead.
  ~ArchiveTransactions();
  ArchiveTransactions(const ArchiveTransactions&) = delete;
  ArchiveTransactions& operator=(const ArchiveTransactions&) = delete;

  // Before the run's first archive: cuts ketra.fpr to `complete_length`, the end of its complete
  // lines, when it is longer (a line cut short, a last-byte end mark), and puts the cut on disk,
  // so that the lengths the journal notes are where the run's lines begin. Raises the error of a
  // failing cut.
  void cut_fingerprints(std::int64_t complete_length, Here where = Here::current());
  // Begins the transaction of archive `archive_name`.
  void begin(std::string_view archive_name);
  // The archive in hand has written all its lines: the files the channels wrote are taken from
  // them and the archive goes to the journal's waiting ones and to the recorder, which appends
  // `fingerprint_line` (fingerprint_line's form; empty: none) to ketra.fpr and then its ledger
  // line once they are on disk. Raises the error of a channel's or the journal's failing write,
  // or of recording without a thread.
  void record(std::string_view archive_name, std::string_view fingerprint_line,
              Here where = Here::current());
  // Blocks until the recorder has room for one more archive (see Recorder::wait_for_room),
  // then raises as check.
  void wait_for_room();
  // Raises the failure that recording an archive met; nothing when none has.
  void check();
  // Waits until every archive handed over is recorded, then raises as check.
  void wait();
  // wait, then ends the journal: every archive handed over is recorded, and the archive in hand,
  // if any, has its record of an archive not handled on disk. Raises the failure's error.
  void commit(Here where = Here::current());
  // The archive in hand is not recorded: once the archives before it are, what it wrote (its
  // record in the error report) is put on disk and the journal lets it go, as commit does.
  void leave_unhandled(Here where = Here::current());
  // Ends the run's archives by `ending`, which it rethrows. After a break or a failure (see
  // is_break_or_failure) it first waits for the recorder, closes the guarded channels with their
  // waiting bytes dropped and rolls back every archive not recorded; when the rollback fails,
  // it throws RollbackFailure carrying `ending` and the rollback's failure, the journal then
  // left for the next run's replay.
  [[noreturn]] void abandon(std::exception_ptr ending);

  // The guard of the channels: notes a file in the journal, and keeps a file's bytes back until
  // the notes are on disk.
  void before_first_write(const std::string& path, std::int64_t length, Here where) override;
  std::int64_t file_length(int fd, const std::string& path) override;
  bool holds_bytes(const std::string& path) override;
  // Takes the bytes when the archive in hand writes behind the run.
  CallFailure take_waiting(int fd, const std::string& path, std::unique_ptr<char[]>& buffer,
                           std::size_t count, Here where, bool& taken) override;
  CallFailure before_flush() override;
  WrittenFiles& written_files() override { return written_; }

 private:
  // The guarded files written since the last record, and the directories of new ones, in
  // `files`: the guarded channels' waiting bytes are written (or held) first.
  void take_written(std::vector<std::string>& files, Here where);

  Journal journal_;
  Recorder recorder_;  // after journal_, which its lanes use until they end
  std::vector<int> guarded_;
  WrittenFiles written_;         // what the guarded channels wrote since the last record
  bool writing_behind_ = false;  // the archive in hand's guarded bytes go to recorder_
};

}  // namespace ketra
