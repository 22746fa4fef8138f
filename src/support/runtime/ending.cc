// The endings of a run.
#include "support/runtime/ending.h"

#include <exception>
#include <new>

#include "platform/terminal_posix.h"
#include "support/files/channel.h"
#include "support/console/console.h"
#include "record/journal.h"
#include "support/console/keyboard_watch.h"

namespace ketra {
namespace {

constexpr std::string_view kModuleName = "KETRA   ";
constexpr std::string_view kStopText = "STOP";
constexpr std::string_view kBreakText = "*Unterbrochen*";
constexpr std::string_view kKeyPrompt = "Beliebige Taste zum Fortsetzen dr\x81" "cken";

// Whether the run in hand has left an archive not handled.
bool g_archive_left_unhandled = false;

void write_termination_message(std::string_view text, const Here& where) {
  console().line_end();
  console().print_message(termination_line(text, where));
  console().line_end();
}

void key_wait() {
  if (!is_terminal(kStandardInput) || !is_terminal(kStandardOutput)) return;
  console().line_end();
  console().print_message(kKeyPrompt);
  wait_for_key(kStandardInput, 200);
  console().line_end();
}

// Closes every channel; a failure while closing is reported with its own text and the closing
// goes on with the channels left.
bool close_channels() {
  bool failed = false;
  for (;;) {
    try {
      close_all_channels();
      return failed;
    } catch (const Failure& failure) {
      write_termination_message(error_text(failure.number), failure.where);
      failed = true;
    }
  }
}

// A break or a failure inside an archive puts back every file it wrote to, before the closing
// of the channels could write their waiting bytes after the cut. A failure of that is reported
// like a closing failure; the journal then stays for the next run.
void roll_back_archive() {
  if (!journal_archive_in_hand()) return;
  drop_journaled_channels();
  try {
    journal_roll_back();
  } catch (const Failure& failure) {
    write_termination_message(error_text(failure.number), failure.where);
  }
}

}  // namespace

void program_end() { throw ProgramEnd{}; }

void program_busy() { throw BusyEnding{}; }

void program_stop(Here where) { throw ProgramStop{where}; }

void fatal_error(int number, Here where) { raise_error(number, where); }

void note_archive_left_unhandled() { g_archive_left_unhandled = true; }

std::string termination_line(std::string_view text, const Here& where) {
  std::string line(text);
  line += " in Zeile Keine Zeilennummer in Modul ";
  line += kModuleName;
  line += " an Adresse ";
  line += code_location(where);
  return line;
}

int run_program(void (*body)()) {
  ExitStatus status = ExitStatus::kNormal;
  g_archive_left_unhandled = false;
  try {
    body();
  } catch (const ProgramEnd&) {
  } catch (const BusyEnding&) {
    status = ExitStatus::kBusy;
  } catch (const ProgramStop& stop) {
    console().line_end();
    write_termination_message(kStopText, stop.where);
    status = ExitStatus::kStop;
  } catch (const BreakEnding&) {
    console().print_message(kBreakText);
    status = ExitStatus::kBreak;
  } catch (const Failure& failure) {
    write_termination_message(error_text(failure.number), failure.where);
    status = ExitStatus::kFailure;
  } catch (const std::bad_alloc&) {
    write_termination_message(error_text(kErrOutOfStringSpace), Here::current());
    status = ExitStatus::kFailure;
  } catch (const std::exception&) {
    // Nothing of the program throws anything else; should the library, the run still ends here
    // with its channels written.
    write_termination_message(error_text(kErrInternal), Here::current());
    status = ExitStatus::kFailure;
  }
  if (status == ExitStatus::kBreak || status == ExitStatus::kFailure) roll_back_archive();
  if (close_channels() && status == ExitStatus::kNormal) status = ExitStatus::kFailure;
  // The watch lets go of the terminal first, so that the key wait alone reads the key.
  keyboard_watch_release();
  if (status != ExitStatus::kNormal && status != ExitStatus::kBusy) key_wait();
  // An end that left archives for the next run is normal, without a key wait, but no success.
  if (status == ExitStatus::kNormal && g_archive_left_unhandled) {
    status = ExitStatus::kArchivesUnhandled;
  }
  return static_cast<int>(status);
}

}  // namespace ketra
