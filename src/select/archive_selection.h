// The choice among the listed archives by content as well as by name: an archive whose content
// is already counted is done, whatever its name. New content under a recorded name is a rotation
// when that name's last content moved to another listed name; the same log compressed again when
// it ends in that content's gzip trailer, and then done; a change in place, reported and left
// unhandled, when it begins as that content did; and otherwise another archive under a name used
// before, selected.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "select/archive_listing.h"
#include "select/fingerprints.h"
#include "support/text/text.h"

namespace ketra {

// " schon verarbeitet, aber seitdem verändert." in code page 850.
inline constexpr std::string_view kChangedNotice =
    " schon verarbeitet, aber seitdem ver\x84"
    "ndert.";

// Writes the error report's record of an archive changed in place; its errors end the run.
using ChangedArchiveReport = void (*)(std::string_view archive_name);

// What the selection asks the ledger.
struct LedgerLookup {
  // Whether a ledger line equals the name; may raise the failure that cut the ledger's reading.
  std::function<bool(const Text&)> holds;
  // The same among the lines read, never raising.
  std::function<bool(const Text&)> holds_read;
};

// Chooses among `listed` (the listing's lines, in order) the archives of the run, appending each
// to `list` and keeping its fingerprint in `fingerprints`; for each other one prints its notice
// in listing order: "NAME schon verarbeitet." for one that is done, and for one changed in place
// first `report_changed`, then the notice "NAME schon verarbeitet, aber seitdem verändert.",
// which leaves the run to end with exit status 3. The fingerprint of each archive is read from
// `log_directory` (ending in "\"); ketra.fpr is read once, and a recorded name without a
// fingerprint, or done as the same log compressed again, gets its line appended there at once.
void choose_archives(const std::vector<Text>& listed, std::string_view log_directory,
                     const LedgerLookup& ledger, ArchiveList& list,
                     SelectedFingerprints& fingerprints, ChangedArchiveReport report_changed);

}  // namespace ketra
