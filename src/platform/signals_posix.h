// Signals: the break request, the wake-up of a program held in a pause, and the terminal put
// back before the process stops for job control or dies from a fault.
#pragma once

#include <csignal>

namespace ketra {

// The signals that ask the program to break off: Ctrl+C, a request to terminate, a hang-up.
inline constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Installs the handlers that turn SIGINT, SIGTERM and SIGHUP into a break request, and creates
// the wake-up channel of wait_for_request. Safe to call again. False when either cannot be had.
bool install_break_signals();

// Ignores SIGPIPE: a console piped into a program that stops reading (ketra | head) then only
// loses the console text, and the run goes on to write its files whole. False on failure.
bool ignore_broken_pipe();

// Records `requests` in g_pending_requests and wakes wait_for_request. Async-signal-safe, and
// safe from any thread.
void post_request(unsigned requests);

// Blocks until a request is pending (at once when one already is). Only requests recorded
// through post_request wake it.
void wait_for_request();

// Has `give_back` called when the process stops for job control (SIGTSTP) or is ended by a
// signal other than a break (a fault, an abort, SIGQUIT, SIGPIPE, a limit, an alarm, SIGUSR1/2),
// after which the signal takes its earlier course; `take_again` is called when the process
// continues (SIGCONT). Both must be async-signal-safe. Replaces earlier guards. False when a
// handler cannot be installed.
bool install_terminal_guards(void (*give_back)(), void (*take_again)());

}  // namespace ketra
