// The endings of a run.
#include "support/runtime/ending.h"

#include <exception>
#include <new>
#include <string>

#include "platform/system_error_posix.h"
#include "platform/terminal_posix.h"
#include "support/console/console.h"
#include "support/console/keyboard_watch.h"
#include "support/console/locale_text.h"
#include "support/files/channel.h"
#include "support/runtime/command.h"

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

// The line on standard error that names the cause of `failure`, written after its termination
// message, whose bytes it leaves as they are: the file or directory and the system's text for
// the error, or the command line that passed the limit. Nothing when no cause is known.
void write_cause(const Failure& failure) {
  const FailureCause& cause = failure.cause;
  LocaleText line;
  line.text(kProgramPrefix);
  if (cause.error != 0) {
    if (!cause.name.empty()) {
      line.user_bytes(cause.name);
      line.text(": ");
    }
    line.system_text(system_error_reason(cause.error));
  } else if (failure.number == kErrIllegalCall && !cause.name.empty()) {
    line.text("Befehlszeile mit " + std::to_string(cause.name.size()) +
              " Zeichen, h\x94"
              "chstens " +
              std::to_string(kMaxCommandLength) + ": ");
    line.user_bytes(cause.name);
  } else {
    return;
  }
  line.line("");
  line.write_to_error();
}

// The termination message of `failure`, then its cause on standard error.
void report_failure(const Failure& failure) {
  write_termination_message(error_text(failure.number), failure.where);
  write_cause(failure);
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
      report_failure(failure);
      failed = true;
    }
  }
}

// Shows the message of `ending` and gives its exit status; an ending that is none of the
// program's is thrown on.
ExitStatus report_ending(const std::exception_ptr& ending) {
  try {
    std::rethrow_exception(ending);
  } catch (const ProgramEnd&) {
    return ExitStatus::kNormal;
  } catch (const BusyEnding&) {
    return ExitStatus::kBusy;
  } catch (const ProgramStop& stop) {
    console().line_end();
    write_termination_message(kStopText, stop.where);
    return ExitStatus::kStop;
  } catch (const BreakEnding&) {
    console().print_message(kBreakText);
    return ExitStatus::kBreak;
  } catch (const RollbackFailure& failed) {
    // The ending first, then why its archives could not be put back; the journal stays for the
    // next run.
    const ExitStatus status = report_ending(failed.ending);
    report_failure(failed.rollback);
    return status;
  } catch (const Failure& failure) {
    report_failure(failure);
    return ExitStatus::kFailure;
  } catch (const std::bad_alloc&) {
    write_termination_message(error_text(kErrOutOfStringSpace), Here::current());
    return ExitStatus::kFailure;
  } catch (const std::exception&) {
    // Nothing of the program throws anything else; should the library, the run still ends here
    // with its channels written.
    write_termination_message(error_text(kErrInternal), Here::current());
    return ExitStatus::kFailure;
  }
}

}  // namespace

void program_end() { throw ProgramEnd{}; }

void program_busy() { throw BusyEnding{}; }

void program_stop(Here where) { throw ProgramStop{where}; }


void note_archive_left_unhandled() { g_archive_left_unhandled = true; }

std::string termination_line(std::string_view text, const Here& where) {
  std::string line(text);
  line += " in Zeile Keine Zeilennummer in Modul ";
  line += kModuleName;
  line += " an Adresse ";
  line += code_location(where);
  return line;
}

bool is_break_or_failure(const std::exception_ptr& ending) {
  try {
    std::rethrow_exception(ending);
  } catch (const BreakEnding&) {
    return true;
  } catch (const Failure&) {
    return true;
  } catch (const std::exception&) {
    return true;
  } catch (...) {
    return false;
  }
}

int run_program(void (*body)()) {
  ExitStatus status = ExitStatus::kNormal;
  g_archive_left_unhandled = false;
  std::exception_ptr ending;
  try {
    body();
  } catch (...) {
    ending = std::current_exception();
  }
  if (ending) status = report_ending(ending);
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
