// The ways a run ends, and the one place where every run ends: the message, every channel
// closed with its waiting bytes written, the key wait, the terminal given back, the exit status.
#pragma once

#include <exception>

#include "support/errors/error.h"
#include "support/text/text.h"

namespace ketra {

enum class ExitStatus : int {
  kNormal = 0,
  kFailure = 1,
  kStop = 2,
  kArchivesUnhandled = 3,  // a normal end that left one or more archives not handled
  kBusy = 75,
  kBreak = 130,
  kStartupFailure = 255,
};

// Thrown by program_stop; carries the place of the stop.
struct ProgramStop {
  Here where;
};
// Thrown by program_end.
struct ProgramEnd {};
// Thrown by statement_check on a break request.
struct BreakEnding {};
// Thrown by program_busy.
struct BusyEnding {};
// Thrown in place of a break or a failure (`ending`) inside the archives whose rollback failed
// in turn (`rollback`): the run ends as `ending` says, and the rollback's failure is reported
// after its message.
struct RollbackFailure {
  std::exception_ptr ending;
  Failure rollback;
};

// Whether `ending` is a break or a failure, an ending after which the archives not recorded are
// put back at once; a stop or a normal end leaves them to the next run.
bool is_break_or_failure(const std::exception_ptr& ending);

// The normal end of the run. Never returns.
[[noreturn]] void program_end();
// The stop after a message of the program: the stop report, then the key wait. Never returns.
[[noreturn]] void program_stop(Here where = Here::current());
// Tells the ending that the run leaves an archive not handled: a normal end then gives exit
// status 3 instead of 0. run_program forgets it when it starts.
void note_archive_left_unhandled();
// Ends a run that found another run in its working directory, after the caller's message: no
// file touched, no key wait. Never returns.
[[noreturn]] void program_busy();

// Runs `body`, which ends through one of the functions above (or returns, which counts as
// program_end), and carries out the ending: the message (the one of a failed rollback after
// it), every channel closed, the keyboard watch released. Returns the exit status.
int run_program(void (*body)());

// The termination message line of error text `text` at `where`, without its line ends.
std::string termination_line(std::string_view text, const Here& where);

}  // namespace ketra
