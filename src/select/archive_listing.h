// The archive listing: the bare directory listing of the log directory in ketra.tmp, its line
// count, and the archive list sized from that count.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "support/runtime/command.h"
#include "support/text/text.h"

namespace ketra {

inline constexpr std::string_view kListingFile = "ketra.tmp";
inline constexpr std::string_view kDefaultMask = "*.gz";

// The archives of the run: the selected ones, in listing order until they are ordered by date.
using ArchiveList = std::vector<Text>;

// The mask of the listing: the command-line tail when it is not empty, else "*.gz".
Text listing_mask();
// The listing command for `log_directory` (ending in "\"): every word of `mask` (split at
// blanks) joined to the directory, a pattern of its own, then /b, into ketra.tmp.
CommandLine listing_command(std::string_view log_directory, std::string_view mask);
// Has the interpreter write the bare listing of the archives that match listing_mask() into
// ketra.tmp, replacing it. A command line of more than 124 characters: error 5.
void list_archives(std::string_view log_directory);
// The number of lines of ketra.tmp, empty lines included. Errors of the channel operations, such
// as 53 for a missing listing file, end the run.
std::int64_t count_listing();
// Says on standard error that no file of `log_directory` (as the console shows it) matches the
// mask, so that a mistyped mask or an empty log directory is heard of under cron too: "ketra:
// Keine Datei passt zu MASK in DIRECTORY.", the mask as given ("*.gz" when none). The run goes on.
void report_empty_listing(std::string_view log_directory);
// Empties `list` and gives it room for `listing_count` archives. A count for which no storage
// can be had: error 7; a negative one: error 9.
void size_archive_list(ArchiveList& list, std::int64_t listing_count);

}  // namespace ketra
