// Work ahead on the next archives: their copy, unpacking and line-end conversion run on threads
// of their own while the program's thread files the lines of the archive before them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/files/work_files.h"
#include "support/runtime/background_work.h"
#include "support/runtime/command.h"
#include "support/text/text.h"

namespace ketra {

// One command of an archive and what the capture file ketra.tpm held right after it.
struct CommandStep {
  CommandOutcome outcome = CommandOutcome::kDone;
  std::string capture;  // the bytes of ketra.tpm, to be appended to the run log
  // How reading ketra.tpm ended: done, or why it could not be read; capture is then empty.
  CommandOutcome capture_read = CommandOutcome::kDone;
};

// The steps in the order the archive's commands run.
enum StepIndex { kCopyStep, kDeleteStep, kUnpackStep, kConvertStep, kStepCount };

// Whether the copy failed for the archive's sake (missing, unreadable, refused), not for want of
// room or a failing disk in the work files' directory.
inline bool archive_not_copied(CommandOutcome outcome) {
  return outcome != CommandOutcome::kDone && outcome != CommandOutcome::kDiskFull &&
         outcome != CommandOutcome::kIoError;
}
// Whether the unpacking found the archive's copy damaged or cut short.
inline bool is_damage(CommandOutcome outcome) {
  return outcome == CommandOutcome::kDamaged || outcome == CommandOutcome::kTruncated;
}

// What the commands did for one archive, stopped where the archive's handling stops: at a copy
// command too long to run, at the first step not done, at an empty work log, or after the
// conversion into unix2dos.out. Read by process_archive, which decides in that same order.
struct PreparedArchive {
  bool fits = true;   // false: the copy command passes the length limit; nothing ran
  int steps_run = 0;  // how many of `steps` ran
  CommandStep steps[kStepCount];
  CallFailure work_log_error{};     // why the empty work log could not be made
  CallFailure size_error{};         // why the work log's size could not be had
  std::int64_t work_log_size = -1;  // the unpacked log's length, once known
  // The fingerprint (file_fingerprint) of ketra.gz right after the copy: the bytes that were
  // copied, which ketra.fpr records. Empty when the copy was not done or could not be read.
  Text copied_fingerprint;
};

// How many archives are worked on ahead of the one whose lines are filed, each in a slot of its
// own work files: the first slot's are the working directory's, the others' lie in directories
// ketra.w1, ... made for the run and removed at its end. Each slot needs a few megabytes.
inline constexpr int kArchivesAhead = 2;

// Removes the slots' directories with what lies in them, as a run left them (a kill leaves them,
// with copies of archives and their logs); a link or a file under a slot's name is removed, never
// followed. What cannot be removed stays, and a run then works ahead without that slot.
void remove_work_slots();

// Runs the commands of the archives of a run in their order, up to kArchivesAhead of them ahead
// of the program's thread, each slot on a thread made once for the run. The workers never print
// and never touch a channel; the work files they write are made new in place, so a converted log
// that is still being read stays whole. The program's thread takes the outcomes in the archives'
// order. At the end of the run the work files of the working directory hold what the commands of
// the archives taken, run one after the other there, would have left. A slot whose directory
// cannot be made, emptied or written is given up: the work goes on in the working directory's
// work files alone, one archive ahead, and the outcomes are those of that work.
class ArchivePrefetch {
 public:
  // `log_directory` ends in "\" and names where the `archives` lie, which are handled in their
  // order and must outlive the work. When no thread can be had, the work is done in the calls
  // that start it.
  ArchivePrefetch(std::string_view log_directory, const std::vector<Text>& archives);
  // Waits for the work in hand, which a break cuts short, gives the working directory's work
  // files their contents and removes the slots' directories (remove_work_slots).
  ~ArchivePrefetch();
  ArchivePrefetch(const ArchivePrefetch&) = delete;
  ArchivePrefetch& operator=(const ArchivePrefetch&) = delete;

  // Starts the work on the first archive, `archive_name`.
  void start(std::string_view archive_name);
  // Waits for the work on the next archive to end and hands its outcome over: it stays the
  // caller's until the next take, which reuses its storage. Work that a break cut short is done
  // again when no break is pending any more (it ended a pause). Raises what the work threw.
  PreparedArchive& take();
  // The archive taken last no longer needs its work files under their names: the work on the
  // archives after it begins, up to kArchivesAhead ahead.
  void release();
  // The name, as the program spells names, of the work file `name` (work_file_names.h) of the
  // archive taken last.
  std::string work_name(std::string_view name) const;

 private:
  struct Slot;
  // Starts the work on archive `index` in its slot.
  void start_index(std::size_t index);
  // Whether `slot` has its directory, made now when it has none yet; when it cannot be made, the
  // run works in the first slot alone from here on.
  bool directory_ready(Slot& slot);
  // Carries out the commands of `slot`'s archive into its outcome, up to where its handling stops.
  void prepare(Slot& slot);
  // Waits for the work of `slot` to end whole, or cut short by a break that is still pending.
  void wait_whole(Slot& slot);
  // Does the work of `slot`'s archive, which fell short there, again in the first slot, and gives
  // `slot` up when it comes through there. The first slot, whose outcome is then the archive's.
  Slot& work_again_in_first_slot(Slot& slot);
  // Runs `command` as step `index` of `slot` and keeps the capture after it; true when it was
  // done.
  bool run_step(Slot& slot, StepIndex index, const CommandLine& command);
  // Notes which work files the taken outcome of `slot_index` changed.
  void note_changes(int slot_index, const PreparedArchive& prepared);
  // Gives the working directory's work files the contents the archives taken left in the slots.
  void publish_work_files();

  std::string log_directory_;
  const std::vector<Text>& archives_;
  std::size_t started_ = 0;  // how many archives were started
  std::size_t taken_ = 0;    // how many were taken
  int slot_count_ = 1;       // the slots in use; 1 when no directory can be had for another
  int last_slot_ = 0;        // the slot of the archive taken last
  // For each work file (kWorkFileNames), the slot whose archive, of those taken, changed it last;
  // -1 when none did.
  std::vector<int> changed_in_;
  // The outcome that take handed over last; its storage goes back to the slots' work.
  PreparedArchive outcome_;
  // Last, so that they end first: their threads may still be working on the members above.
  std::unique_ptr<Slot> slots_[kArchivesAhead];
};

// Appends `step`'s capture to the file `run_log` as "copy RUN_LOG + ketra.tpm RUN_LOG" did: a
// last-byte end mark cut off first, the file created when missing, put back to its length when
// the bytes do not all fit. How it ended: a capture that could not be read as a failure to read.
CommandOutcome append_capture(std::string_view run_log, const CommandStep& step);

}  // namespace ketra
