// Unpacking one archive.
#include "convert/archive_unpack.h"

#include "convert/error_report.h"
#include "support/channel.h"
#include "support/channel_numbers.h"
#include "support/command.h"
#include "support/console.h"
#include "support/ending.h"
#include "support/statement_check.h"

namespace ketra {
namespace {

constexpr std::string_view kArchiveCopy = "ketra.gz";
constexpr std::string_view kWorkLog = "ketra";
constexpr std::string_view kConvertedLog = "unix2dos.out";
// Where each command's output is caught before it is appended to the run log.
constexpr std::string_view kCapture = "ketra.tpm";
constexpr std::string_view kRunLog = "ketra.log";

// The console notices of an archive that is not handled, after its name; code page 850.
constexpr std::string_view kDamagedNotice =
    " nicht verarbeitet: Archiv besch\x84"
    "digt oder unvollst\x84"
    "ndig.";
constexpr std::string_view kUnreadableNotice = " nicht verarbeitet: Archiv nicht lesbar.";
constexpr std::string_view kNameTooLongNotice = " nicht verarbeitet: Name zu lang.";

CommandLine copy_archive_command(std::string_view log_directory, std::string_view archive_name) {
  return CommandLine::copy_over(text_concat(log_directory, archive_name), kArchiveCopy, kCapture);
}

CommandLine capture_command() { return CommandLine::copy_append(kRunLog, kCapture, kNul); }

CommandLine delete_work_log_command() { return CommandLine::del(kWorkLog, kCapture); }

CommandLine decompress_command() { return CommandLine::call("gzip.exe", {"-dN", kWorkLog}, kNul); }

CommandLine convert_command() { return CommandLine::call("unix2dos.exe", {kWorkLog}, kCapture); }

// A command of a step that must have done its work: a break that cut it short ends the run as a
// break; anything else is a fault of the working directory, not of the archive, and ends the run
// with its error.
void require_done(CommandOutcome outcome, Here where = Here::current()) {
  statement_check();
  if (outcome != CommandOutcome::kDone) fatal_error(failure_number(outcome), where);
}

// Runs a command, then appends what it wrote into the capture file to the run log, and returns
// how the command ended. A run log that cannot take the capture ends the run.
CommandOutcome run_and_capture(const CommandLine& command) {
  statement_check();
  const CommandOutcome outcome = run_command(command);
  statement_check();
  require_done(run_command(capture_command()));
  return outcome;
}

// Whether the copy failed for the archive's sake (missing, unreadable, refused), not for want of
// room or a failing disk in the working directory.
bool archive_not_copied(CommandOutcome outcome) {
  return outcome != CommandOutcome::kDone && outcome != CommandOutcome::kDiskFull &&
         outcome != CommandOutcome::kIoError;
}

bool is_damage(CommandOutcome outcome) {
  return outcome == CommandOutcome::kDamaged || outcome == CommandOutcome::kTruncated;
}

// Reports an archive that is not handled: its record in the error report, then its notice,
// which continues the name as one item (the console line is empty before it).
ArchiveResult not_handled(std::string_view archive_name, std::string_view notice) {
  statement_check();
  report_unhandled_archive(archive_name);
  statement_check();
  console_print({archive_name}, LineEnd::kNo);
  console().print_message(notice);
  console().line_end();
  return ArchiveResult::kNotHandled;
}

// The archive decompressed completely to nothing: the empty work log goes, the archive is
// reported as without data.
ArchiveResult no_data(std::string_view archive_name) {
  statement_check();
  delete_file(kWorkLog);
  report_missing_output(archive_name);
  statement_check();
  console_print({"ketra in " + Text(archive_name) + " nicht vorhanden."});
  return ArchiveResult::kNoData;
}

}  // namespace

ArchiveResult process_archive(std::string_view log_directory, std::string_view archive_name,
                              LogConverter& converter) {
  statement_check();
  const CommandLine copy = copy_archive_command(log_directory, archive_name);
  if (!copy.fits()) return not_handled(archive_name, kNameTooLongNotice);
  const CommandOutcome copied = run_and_capture(copy);
  statement_check();
  if (archive_not_copied(copied)) return not_handled(archive_name, kUnreadableNotice);
  require_done(copied);

  // Random mode creates an empty work log when there is none, so the delete always finds one.
  statement_check();
  channel_open(kWorkLogChannel, kWorkLog, "R");
  channel_close(kWorkLogChannel);
  require_done(run_and_capture(delete_work_log_command()));
  // The decompression's output is discarded, so the capture still holds the delete's output and
  // the run log receives it a second time.
  const CommandOutcome unpacked = run_and_capture(decompress_command());
  statement_check();
  if (is_damage(unpacked)) return not_handled(archive_name, kDamagedNotice);
  require_done(unpacked);

  statement_check();
  channel_open(kWorkLogChannel, kWorkLog, "R");
  const std::int64_t size = channel_size(kWorkLogChannel);
  statement_check();
  channel_close(kWorkLogChannel);
  if (size == 0) return no_data(archive_name);
  require_done(run_and_capture(convert_command()));
  statement_check();
  channel_open(kConvertedLogChannel, kConvertedLog, "I");
  converter.convert_channel(kConvertedLogChannel);
  statement_check();
  channel_close(kConvertedLogChannel);
  return ArchiveResult::kHandled;
}

}  // namespace ketra
