// Test helpers for runs that meet their end at each moment of a kind: the archives they handle and
// the files a clean run of them leaves, the runs in forked children through the fault seam, many
// at once, and the next run of the real binary, which must leave the files of a clean run.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fault/fault_seam.h"
#include "run_util.h"

namespace ketra_test {

// The archives of every run, in the order a run handles them. Their logs have days that
// alternate, so that the day file changes inside the line loop; malformed lines after a good
// one; a day of more than one channel buffer; and an archive that gives no data.
inline constexpr int kArchiveCount = 4;
extern const char* const kArchives[kArchiveCount];

// The files that hold the lines and the records of the archives (the ledger and ketra.fpr), by
// name; empty files left out (a rollback leaves a day file it
// created at 0 bytes). The date and time line of each malformed-line record is masked.
using ResultFiles = std::map<std::string, std::string>;
ResultFiles result_files(const std::filesystem::path& directory);
// The number of lines of the ledger in `directory`.
int ledger_lines(const std::filesystem::path& directory);

// For every k from 0 to count(), a log directory of the first k archives and the files that a
// clean run of them leaves, made in a temporary directory of its own (entered while it lives,
// like every ScopedTempDir). The archives are kArchives, then `more` small ones of a day and
// the first lines of the next, so that each archive after the fifth appends to the day file the
// one before it wrote last: a run of more than eight archives records them together, and writes
// their lines behind the run.
class ArchiveCorpus {
 public:
  explicit ArchiveCorpus(int more = 0);
  // Whether every clean run ended with status 0 and recorded its archives.
  bool clean() const { return clean_; }
  // How many archives a run of all of them handles.
  int count() const { return static_cast<int>(files_.size()) - 1; }
  // The files a clean run of the first k archives leaves.
  const ResultFiles& files(int k) const { return files_[k]; }
  // Makes `directory` afresh as the working directory of a run of all the archives; with k > 0
  // it holds what a clean run of the first k of them left.
  void prepare(const std::filesystem::path& directory, int k = 0) const;

 private:
  ScopedTempDir store_;
  bool clean_ = true;
  std::vector<ResultFiles> files_;
};

// The child's exit status when its fault never fired: the run had no such moment left.
inline constexpr int kNotFired = 99;

// A run in the current directory that meets `fault`: the run's status, or kNotFired.
int run_meeting_fault(const ketra::Fault& fault);

// A kind of moment: the calls of an operation on a file ("*": on any file), every `stride`th
// of them in turn, each met with `action`.
struct MomentKind {
  ketra::FaultOperation operation;
  const char* file;
  int stride;
  ketra::FaultAction action;
};

// "kill before write 3 of ketra.jnl": the moment after `passes` calls of the kind.
std::string moment_label(const MomentKind& kind, int passes);

// A run that met its moment, in a working directory of its own.
struct MomentRun {
  int passes;
  std::filesystem::path directory;
  RunResult result;
};

// Starts one child per entry at once and collects each one's status and console.
std::vector<RunResult> run_at_once(const std::vector<ChildOptions>& runs);

// The moments of `kind` in turn, a batch at a time, until the run has no such moment left. Each
// run starts in a directory that `prepare` makes afresh; `check_left` sees what each run that
// met its moment left; then the next run of the binary in the same directory must end with
// status 0 and leave `expected`. Returns the number of moments.
int at_every_moment(const MomentKind& kind,
                    const std::function<void(const std::filesystem::path&)>& prepare,
                    const std::function<void(const MomentRun&)>& check_left,
                    const ResultFiles& expected);

}  // namespace ketra_test
