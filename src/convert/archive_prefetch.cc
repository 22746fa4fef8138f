// Work ahead on the next archive.
#include "convert/archive_prefetch.h"

#include <cerrno>
#include <optional>

#include "platform/dos_path_posix.h"
#include "platform/error_number.h"
#include "platform/requests.h"
#include "platform/system_error_posix.h"
#include "platform/system_file_posix.h"

namespace ketra {
namespace {

constexpr std::string_view kArchiveCopy = "ketra.gz";
constexpr std::string_view kWorkLog = "ketra";
// Where each command's output is caught before it is appended to the run log.
constexpr std::string_view kCapture = "ketra.tpm";
constexpr std::size_t kCaptureBlockSize = std::size_t{64} << 10;

CommandLine copy_archive_command(std::string_view log_directory, std::string_view archive_name) {
  return CommandLine::copy_over(text_concat(log_directory, archive_name), kArchiveCopy, kCapture);
}

CommandLine delete_work_log_command() { return CommandLine::del(kWorkLog, kCapture); }

CommandLine decompress_command() { return CommandLine::call("gzip.exe", {"-dN", kWorkLog}, kNul); }

CommandLine convert_command() { return CommandLine::call("unix2dos.exe", {kWorkLog}, kCapture); }

// The system's name of a work file; the work files' names always have one.
std::string work_path(std::string_view name) { return dos_path_to_posix(name).value_or(""); }

// Reads the whole file `path` into `bytes`. 0, or the errno of the failure.
int read_whole_file(const std::string& path, std::string& bytes) {
  bytes.clear();
  FileDescriptor file(system_open(path, FileAccess::kReadOnly));
  if (!file.valid()) return errno;
  // Read into a block of its own, so that the string is never filled with zeros first.
  char block[kCaptureBlockSize];
  for (;;) {
    const std::int64_t got = system_read(file.get(), block, sizeof block);
    if (got < 0) return errno;
    bytes.append(block, static_cast<std::size_t>(got));
    // A short read is the end of the file: no further read is needed to find it.
    if (static_cast<std::size_t>(got) < sizeof block) return 0;
  }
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
    step.capture_error = read_whole_file(work_path(kCapture), step.capture);
  }
  if (step.capture_error != 0) step.capture.clear();
  ahead_.steps_run = index + 1;
  return step.outcome == CommandOutcome::kDone;
}

void ArchivePrefetch::prepare() {
  PreparedArchive& ahead = ahead_;
  ahead.steps_run = 0;
  ahead.work_log_error = 0;
  ahead.size_error = 0;
  ahead.work_log_size = -1;
  const CommandLine copy = copy_archive_command(log_directory_, archive_name_);
  ahead.fits = copy.fits();
  if (!ahead.fits || !run_step(kCopyStep, copy)) return;
  // An empty work log is made when there is none, so that the delete always finds one.
  const std::string work_log = work_path(kWorkLog);
  if (!system_create(work_log)) {
    ahead.work_log_error = system_error_number(errno, kErrPathFileAccess);
    return;
  }
  if (!run_step(kDeleteStep, delete_work_log_command())) return;
  if (!run_step(kUnpackStep, decompress_command())) return;
  FileDescriptor unpacked(system_open(work_log, FileAccess::kReadOnly));
  if (!unpacked.valid()) {
    ahead.size_error = system_error_number(errno, kErrPathFileAccess);
    return;
  }
  ahead.work_log_size = system_size(unpacked.get());
  if (ahead.work_log_size < 0) ahead.size_error = kErrBadRecordNumber;
  unpacked.close();
  if (ahead.work_log_size <= 0) return;
  run_step(kConvertStep, convert_command());
}

CommandOutcome append_capture(std::string_view run_log, const CommandStep& step) {
  if (step.capture_error != 0) return read_failure(step.capture_error);
  const std::optional<std::string> path = dos_path_to_posix(run_log);
  if (!path) return CommandOutcome::kIoError;
  FileDescriptor file;
  const std::int64_t earlier_size = system_open_for_append(*path, file);
  if (earlier_size < 0) return write_failure(errno);
  if (!step.capture.empty() && !system_write(file.get(), step.capture)) {
    const int error = errno;
    [[maybe_unused]] const bool cut = system_truncate(file.get(), earlier_size);
    return write_failure(error);
  }
  return file.close() ? CommandOutcome::kDone : write_failure(errno);
}

}  // namespace ketra
