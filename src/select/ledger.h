// The ledger ketra.shn of archives already handled, the selection of the listed archives that it
// does not name, their order by the date in their names, and the recording of each handled one.
#pragma once

#include <cstdint>
#include <string_view>

#include "record/archive_commit.h"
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
// Hands the archive in hand to `commits`, which appends `archive_name` and CR LF to the ledger
// once every line the archive wrote is on disk, and puts that line on disk too. Errors (such as
// 61 for a full disk) end the run, when `commits` reports them.
void record_archive(ArchiveCommits& commits, std::string_view archive_name);

}  // namespace ketra
