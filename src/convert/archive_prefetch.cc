// Work ahead on the next archives.
#include "convert/archive_prefetch.h"

#include <optional>
#include <utility>

#include "support/files/file_fingerprint.h"
#include "support/files/work_file_names.h"
#include "support/runtime/statement_check.h"

namespace ketra {

namespace {

// The directory of slot `number`, "" for the first slot's, the working directory.
std::string slot_directory(int number) {
  return number == 0 ? std::string() : std::string(kSlotDirectoryStem) + std::to_string(number);
}

}  // namespace

// One slot of work files and the thread that works in it. The first slot's work files are the
// working directory's own.
struct ArchivePrefetch::Slot {
  explicit Slot(int number)
      : directory(slot_directory(number)),
        dos_directory(directory.empty() ? std::string() : directory + "\\"),
        system_directory(directory.empty() ? std::string() : directory + "/"),
        worker(WorkerMode::kThreaded, ThreadSignals::kBreaksOnly, ThreadRole::kNone,
               number == 0 ? "ketra-ahead0" : "ketra-ahead1") {}

  // The slot's directory, "" for the working directory or "ketra.wN"; the work files lie in it,
  // under "" or "ketra.wN\" as the program spells names and "" or "ketra.wN/" as the system does.
  const std::string directory;
  const std::string dos_directory;
  const std::string system_directory;
  bool directory_made = false;
  // Written by start_index and read by the work; the worker's hand-over orders the two.
  std::string archive_name;
  // Written by the work, read by take once the worker is idle.
  PreparedArchive ahead;
  // What the last command wrote into the capture file, when it wrote it whole; the work's own.
  std::optional<std::string> written;
  // Last, so that it ends first: its thread may still be working on the members above.
  Worker worker;
};

namespace {

CommandLine copy_archive_command(std::string_view log_directory, std::string_view archive_name) {
  return CommandLine::copy_over(text_concat(log_directory, archive_name), kArchiveCopy,
                                kCaptureFile);
}

CommandLine delete_work_log_command() { return CommandLine::del(kWorkLog, kCaptureFile); }

CommandLine decompress_command() { return CommandLine::call("gzip.exe", {"-dN", kWorkLog}, kNul); }

CommandLine convert_command() {
  return CommandLine::call("unix2dos.exe", {kWorkLog}, kCaptureFile);
}

// Whether a break cut the last command that ran short.
bool cut_short(const PreparedArchive& prepared) {
  return prepared.steps_run > 0 &&
         prepared.steps[prepared.steps_run - 1].outcome == CommandOutcome::kInterrupted;
}

// Whether the work of `prepared` stopped short of where the archive's handling would stop for
// the archive's own sake: a step failed, a capture or the copy could not be read back, the work
// log could not be made or measured. An archive that cannot be copied, a name too long for the
// copy and damage found in the copy are the archive's own.
bool fell_short(const PreparedArchive& prepared) {
  if (!prepared.fits) return false;
  if (prepared.work_log_error || prepared.size_error) return true;
  for (int index = 0; index < prepared.steps_run; ++index) {
    const CommandStep& step = prepared.steps[index];
    if (step.capture_read != CommandOutcome::kDone) return true;
    if (index == kCopyStep && archive_not_copied(step.outcome)) return false;
    if (index == kUnpackStep && is_damage(step.outcome)) return false;
    if (step.outcome != CommandOutcome::kDone) return true;
  }
  if (prepared.steps_run > kCopyStep && prepared.copied_fingerprint.empty()) return true;
  return prepared.steps_run < (prepared.work_log_size == 0 ? kConvertStep : kStepCount);
}

// The work files of a slot, in the order of the `changed_in_` entries.
constexpr std::string_view kWorkFileNames[] = {kArchiveCopy, kWorkLog, kConvertedLog, kCaptureFile};
enum WorkFileIndex { kArchiveCopyFile, kWorkLogFile, kConvertedLogFile, kCaptureFileIndex };

}  // namespace

// A break signal that meets a worker's thread is acted on as any other. Without a thread, the
// work is done in the caller's.
ArchivePrefetch::ArchivePrefetch(std::string_view log_directory, const std::vector<Text>& archives)
    : log_directory_(log_directory),
      archives_(archives),
      changed_in_(std::size(kWorkFileNames), -1) {
  slot_count_ = archives.size() > 1 ? kArchivesAhead : 1;
  for (int number = 0; number < kArchivesAhead; ++number) {
    if (number < slot_count_) slots_[number] = std::make_unique<Slot>(number);
  }
}

ArchivePrefetch::~ArchivePrefetch() {
  for (const std::unique_ptr<Slot>& slot : slots_) {
    if (slot) slot->worker.wait_idle();
  }
  publish_work_files();
  remove_work_slots();
}

void ArchivePrefetch::start(std::string_view /*archive_name*/) {
  if (started_ != 0 || archives_.empty()) return;
  start_index(0);
  // The other slots begin at once too, each in a directory of its own. Without one the work goes
  // on in the first slot alone, once its archive is released.
  while (started_ < archives_.size() && started_ < static_cast<std::size_t>(slot_count_)) {
    if (!directory_ready(*slots_[started_])) return;
    start_index(started_);
  }
}

bool ArchivePrefetch::directory_ready(Slot& slot) {
  if (slot.directory.empty() || slot.directory_made) return true;
  slot.directory_made = !work_directory_make(slot.directory);
  // Without a directory of its own the work goes on in one slot, one archive ahead.
  if (!slot.directory_made) slot_count_ = 1;
  return slot.directory_made;
}

void ArchivePrefetch::start_index(std::size_t index) {
  Slot* slot = slots_[index % static_cast<std::size_t>(slot_count_)].get();
  if (!directory_ready(*slot)) slot = slots_[0].get();
  slot->archive_name.assign(archives_[index]);
  ++started_;
  slot->worker.post([this, slot] { prepare(*slot); });
}

PreparedArchive& ArchivePrefetch::take() {
  int number = static_cast<int>(taken_ % static_cast<std::size_t>(slot_count_));
  Slot* slot = slots_[number].get();
  wait_whole(*slot);
  // A slot's directory that the program may not write fails the work there: it is done again in
  // the working directory's work files, whose outcome is the one the run goes on with.
  if (number != 0 && !cut_short(slot->ahead) && fell_short(slot->ahead)) {
    slot = &work_again_in_first_slot(*slot);
    number = 0;
  }
  std::swap(outcome_, slot->ahead);
  ++taken_;
  last_slot_ = number;
  note_changes(number, outcome_);
  return outcome_;
}

void ArchivePrefetch::wait_whole(Slot& slot) {
  for (;;) {
    slot.worker.wait();
    // A break still pending is the program's thread's to take, at its next statement.
    if (!cut_short(slot.ahead) || break_requested()) return;
    // The break that cut the work short was taken as the end of a pause: the run goes on and
    // needs the work whole.
    slot.worker.post([this, &slot] { prepare(slot); });
  }
}

ArchivePrefetch::Slot& ArchivePrefetch::work_again_in_first_slot(Slot& slot) {
  // The work on the archives after this one, begun in the other slots meanwhile, gives way: its
  // outcomes and any failure of it are dropped, and it is begun again as the archives before it
  // are released.
  for (const std::unique_ptr<Slot>& other : slots_) {
    if (!other || other.get() == &slot) continue;
    other->worker.wait_idle();
    static_cast<void>(other->worker.take_failure());
  }
  started_ = taken_ + 1;
  Slot& first = *slots_[0];
  first.archive_name = slot.archive_name;
  first.worker.post([this, &first] { prepare(first); });
  wait_whole(first);
  // Through in the working directory, short in the slot: the slot's directory is at fault, and
  // the run works ahead in one slot from here on. Short in both, it was the archive.
  if (!cut_short(first.ahead) && !fell_short(first.ahead)) slot_count_ = 1;
  return first;
}

void ArchivePrefetch::release() {
  while (started_ < archives_.size() && started_ < taken_ + static_cast<std::size_t>(slot_count_)) {
    start_index(started_);
  }
}

std::string ArchivePrefetch::work_name(std::string_view name) const {
  return std::string(slots_[last_slot_]->dos_directory).append(name);
}

void ArchivePrefetch::note_changes(int slot_index, const PreparedArchive& prepared) {
  // The copy writes the work archive and the capture; the delete and the unpacking the work log;
  // the conversion the converted log and the capture.
  if (prepared.steps_run >= 1 || prepared.work_log_error) {
    changed_in_[kArchiveCopyFile] = slot_index;
    changed_in_[kCaptureFileIndex] = slot_index;
  }
  if (prepared.steps_run >= 2 || prepared.work_log_error) {
    changed_in_[kWorkLogFile] = slot_index;
  }
  if (prepared.steps_run >= 4) changed_in_[kConvertedLogFile] = slot_index;
}

void ArchivePrefetch::publish_work_files() {
  for (std::size_t file = 0; file < std::size(kWorkFileNames); ++file) {
    const int slot_index = changed_in_[file];
    if (slot_index <= 0 || !slots_[slot_index]) continue;
    // The name is freed first, so that the rename replaces nothing and the file system need not
    // write the file out at once; a file the slot no longer holds leaves none.
    const std::string_view named = kWorkFileNames[file];
    work_file_remove(named);
    work_file_rename(std::string(slots_[slot_index]->dos_directory).append(named), named);
  }
}

bool ArchivePrefetch::run_step(Slot& slot, StepIndex index, const CommandLine& command) {
  PreparedArchive& ahead = slot.ahead;
  CommandStep& step = ahead.steps[index];
  step.outcome = run_command_off_thread(command, slot.system_directory, &slot.written);
  if (index == kUnpackStep) {
    // The unpacking writes its output nowhere: the capture file still holds what the delete
    // left there, read just before.
    const CommandStep& before = ahead.steps[kDeleteStep];
    step.capture = before.capture;
    step.capture_read = before.capture_read;
  } else if (slot.written) {
    // The capture file holds just what the command wrote there: no need to read it back.
    step.capture.swap(*slot.written);
    step.capture_read = CommandOutcome::kDone;
  } else {
    step.capture_read =
        work_file_read(std::string(slot.dos_directory).append(kCaptureFile), step.capture);
  }
  ahead.steps_run = index + 1;
  return step.outcome == CommandOutcome::kDone;
}

void ArchivePrefetch::prepare(Slot& slot) {
  PreparedArchive& ahead = slot.ahead;
  ahead.steps_run = 0;
  ahead.work_log_error = {};
  ahead.size_error = {};
  ahead.work_log_size = -1;
  ahead.copied_fingerprint.clear();
  const CommandLine copy = copy_archive_command(log_directory_, slot.archive_name);
  ahead.fits = copy.fits();
  if (!ahead.fits || !run_step(slot, kCopyStep, copy)) return;
  // What is recorded is what was copied, whatever the archive in the log directory holds by now.
  ahead.copied_fingerprint =
      file_fingerprint(std::string(slot.dos_directory).append(kArchiveCopy)).value_or(Text());
  const std::string work_log = std::string(slot.dos_directory).append(kWorkLog);
  // An empty work log is made when there is none, so that the delete always finds one.
  ahead.work_log_error = work_file_create(work_log);
  if (ahead.work_log_error) return;
  if (!run_step(slot, kDeleteStep, delete_work_log_command())) return;
  if (!run_step(slot, kUnpackStep, decompress_command())) return;
  ahead.size_error = work_file_size(work_log, ahead.work_log_size);
  if (ahead.work_log_size <= 0) return;
  run_step(slot, kConvertStep, convert_command());
}

void remove_work_slots() {
  for (int number = 1; number < kArchivesAhead; ++number) {
    work_directory_remove(slot_directory(number));
  }
}

CommandOutcome append_capture(std::string_view run_log, const CommandStep& step) {
  if (step.capture_read != CommandOutcome::kDone) return step.capture_read;
  return work_file_append(run_log, step.capture);
}

}  // namespace ketra
