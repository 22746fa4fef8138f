// Recording archives behind the run: once an archive has written all its lines, a thread of its
// own puts its files on disk and then appends the archive's line to the ledger and puts that on
// disk, archive after archive in the order they were handed over, while the run goes on with the
// next archive. The journal keeps every archive not yet recorded, so that whatever ends the run
// leaves each archive either recorded with all its lines or without a trace.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "support/text/text.h"

namespace ketra {

class ArchiveCommits {
 public:
  // Records into the ledger `ledger_name`. The thread also puts the journal's notes on disk as
  // soon as they are written; when no thread can be had, each archive is recorded before record
  // returns and the notes wait for the first write that needs them.
  explicit ArchiveCommits(std::string ledger_name);
  // Waits until every archive handed over is recorded or recording has failed; raises nothing,
  // as the journal's rollback puts back what was not recorded.
  ~ArchiveCommits();
  ArchiveCommits(const ArchiveCommits&) = delete;
  ArchiveCommits& operator=(const ArchiveCommits&) = delete;

  // The archive in hand has written all its lines: the files the channels wrote are taken from
  // them and the archive goes to the journal's waiting ones and to the thread. Raises the error
  // of a channel's or the journal's failing write, or of recording without a thread.
  void record(std::string_view archive_name, Here where = Here::current());
  // Raises the failure that recording an archive met, with its error number and the place of the
  // call that failed; nothing when none has.
  void check();
  // Waits until every archive handed over is recorded, then raises as check.
  void wait();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace ketra
