// The ledger ketra.shn of archives already handled: the line that records an archive, the
// selection of the listed archives that it does not name, and the rules by which its bytes are
// read back: the line end that a name typed by hand gets, and the records that a run appended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "select/archive_listing.h"
#include "select/archive_selection.h"
#include "select/fingerprints.h"
#include "support/files/channel_numbers.h"
#include "support/text/text.h"

namespace ketra {

inline constexpr std::string_view kLedgerFile = "ketra.shn";
inline constexpr std::string_view kHandledNotice = " schon verarbeitet.";

// Creates ketra.shn, empty, when it is missing; an existing ledger stays as it is. Channel
// errors (such as 75 when it cannot be created) end the run.
void prepare_ledger();

// Reads ketra.tmp and makes `list` hold, in listing order, the archives of the run as
// choose_archives chooses them against the ledger (a line equal to a listed name, letter case
// counting) and ketra.fpr, the fingerprint of each read in `log_directory`; prints the notice of
// every other one. Returns the number of archives in `list`.
std::int64_t select_archives(ArchiveList& list, std::string_view log_directory,
                             SelectedFingerprints& fingerprints,
                             ChangedArchiveReport report_changed);
// The line that records the archive `archive_name` at the ledger's end: the name and CR LF.
std::string ledger_line(std::string_view archive_name);
// The length of ledger_line(archive_name).
std::size_t ledger_line_size(std::string_view archive_name);
// How many of the archives `names`, from the first, `bytes` holds as ledger lines one after the
// other from its first byte on: read from the ledger where the first one's line would begin,
// those archives were recorded there in that order.
std::size_t ledger_lines_held(std::string_view bytes, std::span<const std::string> names);

// Whether a CR LF goes before the next name appended to a ledger whose last byte (a last-byte
// end mark left out) is `last`: a name typed by hand without its line end stays a name of its
// own. An empty ledger needs none.
bool ledger_needs_line_end(char last);

// What the ledger holds of the records a run appended from its length `length` on.
struct LedgerRecords {
  // The CR LF written before the first record, as the ledger's last name had no line end.
  std::int64_t line_end = 0;
  // How many of the archives, from the first, it holds in order there: their records reached
  // the ledger before the run ended.
  std::size_t count = 0;
};
// The records of the archives `names` (in the order they were handed over to be recorded) that
// a ledger of `length` bytes before them holds after it: `bytes` are the ledger's bytes from
// byte `length` - 1 on, or from its first when `length` is 0, at least those the records and a
// CR LF before them would take. The byte before the records tells whether a CR LF went first.
LedgerRecords ledger_records_from(std::string_view bytes, std::int64_t length,
                                  std::span<const std::string> names);
// How many bytes of the ledger ledger_records_from needs to see for the archives `names`.
std::size_t ledger_records_size(std::span<const std::string> names);

}  // namespace ketra
