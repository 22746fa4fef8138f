// Acting on the recorded requests.
#include "support/statement_check.h"

#include "support/ending.h"

namespace ketra {

void take_requests(Here) {
  const unsigned pending = g_pending_requests.exchange(0);
  if (pending & kRequestBreak) throw BreakEnding{};
  // kRequestStartWatch: the keyboard watch joins here.
}

}  // namespace ketra
