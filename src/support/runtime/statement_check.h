// The check at the start of every statement of the program's own logic: one test of the
// requests recorded by the keyboard watch and the signal handlers.
#pragma once

#include <cstdint>

#include "platform/requests.h"

namespace ketra {

// Acts on the pending requests: starts the watch, switches the printer echo, holds the program
// while paused, and ends the run on a break (throws BreakEnding). Called by statement_check only.
void take_requests();

// From now on counts every statement_check in `*counter` (nullptr: no longer); each check then
// takes the slow path through take_requests. For weighing the checks against a whole run.
void count_statement_checks(std::int64_t* counter);

// Returns at once when nothing is pending; otherwise acts on the requests.
inline void statement_check() {
  if (g_pending_requests.load(std::memory_order_relaxed) != 0) [[unlikely]] {
    take_requests();
  }
}

}  // namespace ketra
