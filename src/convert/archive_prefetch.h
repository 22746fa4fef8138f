// Work ahead on the next archive: its copy, unpacking and line-end conversion run on a thread of
// their own while the program's thread files the lines of the archive before it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/files/work_files.h"
#include "support/runtime/background_work.h"
#include "support/runtime/command.h"
#include "support/text/text.h"

namespace ketra {

// One command of an archive and what the capture file ketra.tpm held right after it.
struct CommandStep {
  CommandOutcome outcome = CommandOutcome::kDone;
  std::string capture;        // the bytes of ketra.tpm, to be appended to the run log
  SystemErrno capture_error;  // why ketra.tpm could not be read; capture is then empty
};

// The steps in the order the archive's commands run.
enum StepIndex { kCopyStep, kDeleteStep, kUnpackStep, kConvertStep, kStepCount };

// What the commands did for one archive, stopped where the archive's handling stops: at a copy
// command too long to run, at the first step not done, at an empty work log, or after the
// conversion into unix2dos.out. Read by process_archive, which decides in that same order.
struct PreparedArchive {
  bool fits = true;   // false: the copy command passes the length limit; nothing ran
  int steps_run = 0;  // how many of `steps` ran
  CommandStep steps[kStepCount];
  ErrorNumber work_log_error = kErrNone;  // why the empty work log could not be made
  ErrorNumber size_error = kErrNone;      // why the work log's size could not be had
  std::int64_t work_log_size = -1;        // the unpacked log's length, once known
  // The fingerprint (file_fingerprint) of ketra.gz right after the copy: the bytes that were
  // copied, which ketra.fpr records. Empty when the copy was not done or could not be read.
  Text copied_fingerprint;
};

// Runs the commands of one archive at a time, ahead of the program's thread, on a thread made
// once for the run. The worker never prints and never touches a channel; the work files it
// writes are made new in place, so a converted log that is still being read stays whole.
class ArchivePrefetch {
 public:
  // `log_directory` ends in "\" and names where the archives lie. When no thread can be had,
  // start does the work itself.
  explicit ArchivePrefetch(std::string_view log_directory);
  // Waits for the work in hand, which a break cuts short, and ends the thread.
  ~ArchivePrefetch() = default;
  ArchivePrefetch(const ArchivePrefetch&) = delete;
  ArchivePrefetch& operator=(const ArchivePrefetch&) = delete;

  // Starts the work on `archive_name`; the work started before must have been taken.
  void start(std::string_view archive_name);
  // Waits for the work last started to end and hands its outcome over into `prepared`. Work that
  // a break cut short is done again when no break is pending any more (it ended a pause). Raises
  // what the work threw.
  void take(PreparedArchive& prepared);

 private:
  // Carries out the commands of `archive_name_` into `ahead_`, up to where its handling stops.
  void prepare();
  // Runs `command` as step `index` and keeps the capture after it; true when it was done.
  bool run_step(StepIndex index, const CommandLine& command);

  std::string log_directory_;
  // Written by start and read by the work; the worker's hand-over orders the two.
  std::string archive_name_;
  // Written by the work, read by take once the worker is idle.
  PreparedArchive ahead_;
  // Last, so that it ends first: its thread may still be working on the members above.
  Worker worker_;
};

// Appends `step`'s capture to the file `run_log` as "copy RUN_LOG + ketra.tpm RUN_LOG" did: a
// last-byte end mark cut off first, the file created when missing, put back to its length when
// the bytes do not all fit. How it ended: a capture that could not be read as a failure to read.
CommandOutcome append_capture(std::string_view run_log, const CommandStep& step);

}  // namespace ketra
