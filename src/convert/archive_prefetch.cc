// Work ahead on the next archive.
#include "convert/archive_prefetch.h"

#include "support/files/file_fingerprint.h"
#include "support/files/work_file_names.h"
#include "support/runtime/statement_check.h"

namespace ketra {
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

}  // namespace

// A break signal that meets the worker's thread is acted on as any other. Without a thread,
// start does the work in the caller's.
ArchivePrefetch::ArchivePrefetch(std::string_view log_directory)
    : log_directory_(log_directory), worker_(WorkerMode::kThreaded, ThreadSignals::kBreaksOnly) {}

void ArchivePrefetch::start(std::string_view archive_name) {
  archive_name_.assign(archive_name);
  worker_.post([this] { prepare(); });
}

void ArchivePrefetch::take(PreparedArchive& prepared) {
  for (;;) {
    worker_.wait();
    // A break still pending is the program's thread's to take, at its next statement.
    if (!cut_short(ahead_) || break_requested()) {
      std::swap(prepared, ahead_);
      return;
    }
    // The break that cut the work short was taken as the end of a pause: the run goes on and
    // needs the work whole.
    start(archive_name_);
  }
}

bool ArchivePrefetch::run_step(StepIndex index, const CommandLine& command) {
  CommandStep& step = ahead_.steps[index];
  step.outcome = run_command_off_thread(command);
  if (index == kUnpackStep) {
    // The unpacking writes its output nowhere: the capture file still holds what the delete
    // left there, read just before.
    const CommandStep& before = ahead_.steps[kDeleteStep];
    step.capture = before.capture;
    step.capture_error = before.capture_error;
  } else {
    step.capture_error = work_file_read(kCaptureFile, step.capture);
  }
  ahead_.steps_run = index + 1;
  return step.outcome == CommandOutcome::kDone;
}

void ArchivePrefetch::prepare() {
  PreparedArchive& ahead = ahead_;
  ahead.steps_run = 0;
  ahead.work_log_error = kErrNone;
  ahead.size_error = kErrNone;
  ahead.work_log_size = -1;
  ahead.copied_fingerprint.clear();
  const CommandLine copy = copy_archive_command(log_directory_, archive_name_);
  ahead.fits = copy.fits();
  if (!ahead.fits || !run_step(kCopyStep, copy)) return;
  // What is recorded is what was copied, whatever the archive in the log directory holds by now.
  ahead.copied_fingerprint = file_fingerprint(kArchiveCopy).value_or(Text());
  // An empty work log is made when there is none, so that the delete always finds one.
  ahead.work_log_error = work_file_create(kWorkLog);
  if (ahead.work_log_error != kErrNone) return;
  if (!run_step(kDeleteStep, delete_work_log_command())) return;
  if (!run_step(kUnpackStep, decompress_command())) return;
  const WorkFileSize unpacked = work_file_size(kWorkLog);
  ahead.work_log_size = unpacked.bytes;
  ahead.size_error = unpacked.error;
  if (ahead.work_log_size <= 0) return;
  run_step(kConvertStep, convert_command());
}

CommandOutcome append_capture(std::string_view run_log, const CommandStep& step) {
  if (step.capture_error) return read_failure(step.capture_error.value);
  return work_file_append(run_log, step.capture);
}

}  // namespace ketra
