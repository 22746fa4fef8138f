// The order of the run's archives: by the date in characters 5 to 12 of their names, or by their
// modification times for names that carry none.
#pragma once

#include <string_view>

#include "select/archive_listing.h"
#include "support/text/text.h"

namespace ketra {

inline constexpr int kDateKeyLength = 8;

// Characters 9 to 12, 7 and 8, 5 and 6 of `name`: YYYYMMDD for a name carrying DDMMYYYY in
// characters 5 to 12. Always 8 characters: the pieces a short name lacks are blanks at the end.
Text date_key(std::string_view name);
// date_key(name) followed by name, the form in which an archive whose name carries its date is
// ordered.
// A result of more than 32,767 characters: error 5.
Text keyed_name(std::string_view name);

// Whether characters 5 to 12 of `name` are a date DDMMYYYY: eight digits, the day 01 to 31, the
// month 01 to 12.
bool carries_date(std::string_view name);
// The key by which `name` is ordered: date_key(name) when it carries a date; otherwise the
// modification time of the archive in `log_directory` as YYYYMMDDhhmmss (local time), or
// date_key(name) when that cannot be had.
Text order_key(std::string_view log_directory, std::string_view name);

// Sorts `list` ascending by order_key followed by the name (text_compare), and among the same
// such texts by name, leaving the archive names ordered by date and, within one date, by name.
void order_archives(ArchiveList& list, std::string_view log_directory);

}  // namespace ketra
