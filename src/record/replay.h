// Putting back what archives not recorded wrote, by the journal: at the start of a run for the
// journal that an earlier run left, and inside a run for its own archives not recorded.
#pragma once

#include <cstddef>

#include "support/text/text.h"

namespace ketra {

// At the start of a run: puts back the files that ketra.jnl names to their recorded lengths
// (only when longer), keeping what the archives that the ledger holds at the recorded length,
// in order, wrote; then empties the journal. A missing journal does nothing; an incomplete last
// line, and every line after one that is no length and name, is ignored. Only lines naming the
// ledger, ketra.fpr, ketra.err or a day file (is_day_file_name) that is a regular file act; any
// other is passed over. Raises the error of a file that cannot be cut or synced; the journal then
// stays.
void replay_journal(Here where = Here::current());

// Inside a run whose first `recorded` archives of the journal are recorded: puts back every file
// that the archives after them noted, the ledger included, and empties the journal. Raises as
// replay_journal; the journal then stays for the next run's replay.
void roll_back_journal(std::size_t recorded, Here where = Here::current());

}  // namespace ketra
