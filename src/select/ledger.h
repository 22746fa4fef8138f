// The ledger ketra.shn of archives already handled: the line that records an archive, the
// selection of the listed archives that it does not name, and their order by the date in their
// names.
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
inline constexpr int kDateKeyLength = 8;
inline constexpr std::string_view kHandledNotice = " schon verarbeitet.";

// Characters 9 to 12, 7 and 8, 5 and 6 of `name`: YYYYMMDD for a name carrying DDMMYYYY in
// characters 5 to 12. Always 8 characters: the pieces a short name lacks are blanks at the end.
Text date_key(std::string_view name);
// date_key(name) followed by name, the form in which an archive whose name carries its date is
// ordered.
// A result of more than 32,767 characters: error 5.
Text keyed_name(std::string_view name);

// Creates ketra.shn, empty, when it is missing; an existing ledger stays as it is. Channel
// errors (such as 75 when it cannot be created) end the run.
void prepare_ledger();
// Whether characters 5 to 12 of `name` are a date DDMMYYYY: eight digits, the day 01 to 31, the
// month 01 to 12.
bool carries_date(std::string_view name);
// The key by which `name` is ordered: date_key(name) when it carries a date; otherwise the
// modification time of the archive in `log_directory` as YYYYMMDDhhmmss (local time), or
// date_key(name) when that cannot be had.
Text order_key(std::string_view log_directory, std::string_view name);

// Reads ketra.tmp and makes `list` hold, in listing order, the archives of the run as
// choose_archives chooses them against the ledger (a line equal to a listed name, letter case
// counting) and ketra.fpr, the fingerprint of each read in `log_directory`; prints the notice of
// every other one. Returns the number of archives in `list`.
std::int64_t select_archives(ArchiveList& list, std::string_view log_directory,
                             SelectedFingerprints& fingerprints,
                             ChangedArchiveReport report_changed);
// Sorts `list` ascending by order_key followed by the name (text_compare), and among the same
// such texts by name, leaving the archive names ordered by date and, within one date, by name.
void order_archives(ArchiveList& list, std::string_view log_directory);
// The line that records the archive `archive_name` at the ledger's end: the name and CR LF.
std::string ledger_line(std::string_view archive_name);
// The length of ledger_line(archive_name).
std::size_t ledger_line_size(std::string_view archive_name);
// How many of the archives `names`, from the first, `bytes` holds as ledger lines one after the
// other from its first byte on: read from the ledger where the first one's line would begin,
// those archives were recorded there in that order.
std::size_t ledger_lines_held(std::string_view bytes, std::span<const std::string> names);

}  // namespace ketra
