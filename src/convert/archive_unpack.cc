// Unpacking one archive.
#include "convert/archive_unpack.h"

#include "convert/error_report.h"
#include "support/console/console.h"
#include "support/files/channel.h"
#include "support/files/channel_numbers.h"
#include "support/files/file_deletion.h"
#include "support/files/work_file_names.h"
#include "support/runtime/command.h"
#include "support/runtime/ending.h"
#include "support/runtime/statement_check.h"

namespace ketra {
namespace {

// The console notices of an archive that is not handled, after its name; code page 850.
constexpr std::string_view kDamagedNotice =
    " nicht verarbeitet: Archiv besch\x84"
    "digt oder unvollst\x84"
    "ndig.";
constexpr std::string_view kUnreadableNotice = " nicht verarbeitet: Archiv nicht lesbar.";
constexpr std::string_view kNameTooLongNotice = " nicht verarbeitet: Name zu lang.";

// A command of a step that must have done its work: a break that cut it short ends the run as a
// break; anything else is a fault of the working directory, not of the archive, and ends the run
// with its error.
void require_done(CommandOutcome outcome, Here where = Here::current()) {
  statement_check();
  if (outcome != CommandOutcome::kDone) raise_error(command_failure(outcome), where);
}

// Appends what a command of the archive wrote into the capture file to the run log, and returns
// how the command ended. A run log that cannot take the capture ends the run.
CommandOutcome capture_step(const PreparedArchive& prepared, StepIndex index) {
  statement_check();
  const CommandStep& step = prepared.steps[index];
  statement_check();
  require_done(append_capture(kRunLog, step));
  return step.outcome;
}

// The work files are free for the next archives: their work begins.
void start_next(ArchivePrefetch& prefetch, const Text* next_archive) {
  if (next_archive != nullptr) prefetch.release();
}

// Reports an archive that is not handled, once the next archive's work has begun: its record in
// the error report, then its notice, which continues the name as one item (the console line is
// empty before it).
ArchiveResult not_handled(std::string_view archive_name, std::string_view notice,
                          ArchivePrefetch& prefetch, const Text* next_archive) {
  statement_check();
  start_next(prefetch, next_archive);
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
ArchiveResult no_data(std::string_view archive_name, ArchivePrefetch& prefetch,
                      const Text* next_archive) {
  statement_check();
  delete_file(prefetch.work_name(kWorkLog));
  start_next(prefetch, next_archive);
  report_missing_output(archive_name);
  statement_check();
  console_print({"ketra in " + Text(archive_name) + " nicht vorhanden."});
  return ArchiveResult::kNoData;
}

// The steps of process_archive once the archive's outcome is taken, in the order its work ran.
ArchiveResult convert_prepared(ArchivePrefetch& prefetch, const PreparedArchive& prepared,
                               std::string_view archive_name, const Text* next_archive,
                               LogConverter& converter) {
  if (!prepared.fits) {
    return not_handled(archive_name, kNameTooLongNotice, prefetch, next_archive);
  }
  const CommandOutcome copied = capture_step(prepared, kCopyStep);
  statement_check();
  if (archive_not_copied(copied)) {
    return not_handled(archive_name, kUnreadableNotice, prefetch, next_archive);
  }
  require_done(copied);

  statement_check();
  if (prepared.work_log_error) raise_error(prepared.work_log_error);
  require_done(capture_step(prepared, kDeleteStep));
  // The decompression's output is discarded, so the capture still holds the delete's output and
  // the run log receives it a second time.
  const CommandOutcome unpacked = capture_step(prepared, kUnpackStep);
  statement_check();
  if (is_damage(unpacked)) {
    return not_handled(archive_name, kDamagedNotice, prefetch, next_archive);
  }
  require_done(unpacked);

  statement_check();
  if (prepared.size_error) raise_error(prepared.size_error);
  statement_check();
  if (prepared.work_log_size == 0) return no_data(archive_name, prefetch, next_archive);
  require_done(capture_step(prepared, kConvertStep));
  statement_check();
  // The open channel holds this archive's converted log, which the next one's work replaces.
  channel_open(kConvertedLogChannel, prefetch.work_name(kConvertedLog), "I");
  start_next(prefetch, next_archive);
  converter.convert_channel(kConvertedLogChannel);
  statement_check();
  channel_close(kConvertedLogChannel);
  return ArchiveResult::kHandled;
}

}  // namespace

ProcessedArchive process_archive(ArchivePrefetch& prefetch, std::string_view archive_name,
                                 const Text* next_archive, LogConverter& converter) {
  statement_check();
  PreparedArchive& prepared = prefetch.take();
  ProcessedArchive processed{ArchiveResult::kNotHandled, std::move(prepared.copied_fingerprint)};
  processed.result = convert_prepared(prefetch, prepared, archive_name, next_archive, converter);
  return processed;
}

}  // namespace ketra
