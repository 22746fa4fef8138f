// The run driver.
#include "app/run_driver.h"

#include "app/path_file.h"
#include "app/run_log.h"
#include "app/version.h"
#include "convert/archive_prefetch.h"
#include "convert/archive_unpack.h"
#include "convert/error_report.h"
#include "convert/log_converter.h"
#include "record/archive_transactions.h"
#include "record/replay.h"
#include "select/archive_listing.h"
#include "select/archive_order.h"
#include "select/fingerprints.h"
#include "select/ledger.h"
#include "support/console/console.h"
#include "support/files/channel.h"
#include "support/files/channel_numbers.h"
#include "support/files/directory_lock.h"
#include "support/runtime/command.h"
#include "support/runtime/ending.h"
#include "support/runtime/startup_checks.h"
#include "support/runtime/statement_check.h"

namespace ketra {
namespace {

constexpr std::string_view kMonthAbbreviations[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr std::string_view kDirectoryBusy = "Ketra l\x84uft bereits in diesem Verzeichnis.";

// The lock on the working directory, held from the banner to the end of the run.
FileDescriptor g_directory_lock;

// The month table, built at the start of every run, and the month string made from it.
struct RunConstants {
  TextArray month_table{12};
  Text month_string;
};

void print_banner() {
  statement_check();
  console_print({""});
  console_print({"Ketra - Logs von Trevisor nach Tagen sortieren."});
  console_print({attribution_line()});
  console_print({"Siehe auch ", kHomeAddress});
}

// One run at a time in a working directory: a second one ends before it touches a file. Where
// the file system has no locks, the run goes on without.
void lock_working_directory() {
  statement_check();
  if (working_directory_busy(g_directory_lock)) {
    console().print_message(kDirectoryBusy);
    console().line_end();
    program_busy();
  }
}

// The ketra.fpr line of the archive `name` just handled: by the fingerprint `copied` of the
// bytes its copy took; when the copy could not be read for it, by the one read at the selection,
// most likely of the same bytes (a recorded name without a line would be adopted by whatever it
// holds next time, perhaps the next rotation's content); empty when neither could be read.
Text recorded_fingerprint_line(const SelectedFingerprints& fingerprints, std::string_view name,
                               const Text& copied) {
  statement_check();
  return copied.empty() ? fingerprints.line_of(name) : fingerprint_line(copied, name);
}

// Every archive of the list in turn; each is recorded in the ledger once every line it gave, in
// its day files and in the error report, is on disk. An archive that cannot be handled is not
// recorded, and the run then ends with exit status 3. The journal notes what each file held
// before the archive wrote to it, so that an archive not recorded can be taken back whole: a
// break or a failure in here takes back every archive not recorded before the run ends. Each
// archive recorded is also recorded in ketra.fpr by the fingerprint of the bytes its copy took,
// before its ledger line.
void handle_archives(std::string_view log_directory, const ArchiveList& archives,
                     const SelectedFingerprints& fingerprints, LogConverter& converter) {
  // The commands of each archive run ahead, while the lines of the one before are filed; the
  // archives before that are put on disk and recorded meanwhile.
  ArchivePrefetch prefetch(log_directory, archives);
  ArchiveTransactions transactions{
      std::string(kLedgerFile), {kDayFileChannel, kErrorReportChannel},
      RecordingPlan::for_run(archives.size())};
  try {
    if (!archives.empty()) {
      statement_check();
      transactions.cut_fingerprints(fingerprints.complete_length());
      prefetch.start(archives.front());
    }
    for (std::size_t index = 0; index < archives.size(); ++index) {
      const Text& name = archives[index];
      const Text* next = index + 1 < archives.size() ? &archives[index + 1] : nullptr;
      statement_check();
      transactions.check();
      console_print({name});
      transactions.begin(name);
      const ProcessedArchive processed = process_archive(prefetch, name, next, converter);
      statement_check();
      if (processed.result == ArchiveResult::kNotHandled) {
        // Not recorded, so that the next run tries it again.
        transactions.leave_unhandled();
        note_archive_left_unhandled();
        continue;
      }
      // The archives before were recorded while this one's lines were filed; a few may wait,
      // to be recorded together.
      transactions.wait_for_room();
      statement_check();
      transactions.record(
          name, recorded_fingerprint_line(fingerprints, name, processed.copied_fingerprint));
    }
    statement_check();
    transactions.commit();
  } catch (...) {
    transactions.abandon(std::current_exception());
  }
}

void make_month_table(RunConstants& constants) {
  for (int month = 1; month <= 12; ++month) {
    statement_check();
    text_array_at(constants.month_table, month) = Text(kMonthAbbreviations[month - 1]);
  }
  for (int month = 1; month <= 12; ++month) {
    statement_check();
    constants.month_string =
        text_concat(constants.month_string, text_array_at(constants.month_table, month));
  }
}

}  // namespace

void run_driver() {
  RunConstants constants;
  print_banner();
  lock_working_directory();
  // What a run before left of the work ahead goes now, whether or not this run works ahead.
  statement_check();
  remove_work_slots();
  make_month_table(constants);
  LogConverter converter(ConversionConstants{constants.month_string});

  statement_check();
  const Text log_directory = read_log_directory();
  // A run that ended before recording its archive left that archive's bytes behind.
  statement_check();
  replay_journal();
  statement_check();
  list_archives(log_directory);
  statement_check();
  prepare_ledger();
  statement_check();
  const std::int64_t listing_count = count_listing();
  statement_check();
  if (listing_count == 0) report_empty_listing(log_directory);
  statement_check();
  write_start_stamp();

  statement_check();
  ArchiveList archives;
  size_archive_list(archives, listing_count);
  statement_check();
  // An archive changed since it was recorded gets its record in the error report, as one that
  // cannot be handled does.
  SelectedFingerprints fingerprints;
  select_archives(archives, log_directory, fingerprints,
                  [](std::string_view name) { report_changed_archive(name); });
  statement_check();
  order_archives(archives, log_directory);
  statement_check();
  console_print({"Dateien:", print_form(static_cast<std::int64_t>(archives.size()))});

  statement_check();
  converter.reset_current_day_key();
  handle_archives(log_directory, archives, fingerprints, converter);

  statement_check();
  converter.print_day_count();
  statement_check();
  write_end_stamp();
  statement_check();
  program_end();
}

int ketra_main(const std::vector<std::string>& arguments) {
  if (const auto status = startup_checks()) return *status;
  set_program_arguments(arguments);
  g_pending_requests.fetch_or(kRequestStartWatch);
  const int status = run_program(run_driver);
  g_directory_lock.close();
  return status;
}

}  // namespace ketra
