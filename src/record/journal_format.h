// The journal ketra.jnl as a file: its name, its opening, and its line grammar. For each archive
// not yet known to be recorded it holds an entry, in the order the archives began:
//
//     ARCHIVE-NAME                   the archive's name
//     LENGTH ketra.shn               the ledger's length when the journal's first entry began
//     LENGTH ketra.fpr               ketra.fpr's length before the archive's line
//     LENGTH FILE                    one line for each file the archive wrote, as it found it
//
// every line ended by CR LF, LENGTH in decimal digits. A name may hold blanks. The live journal
// (journal.h) writes these lines, the replay (replay.h) reads them back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ketra {

inline constexpr std::string_view kJournalFile = "ketra.jnl";

// Opens the journal for writing, never through a symbolic link (ELOOP): a missing journal is
// made new, its owner's alone, and `made_new` is set, as its directory entry must then reach the
// disk with the first notes. The descriptor, or -1 with errno set.
int open_journal_file(bool& made_new);

// A file's line of the journal: the length to put the file back to, and its name.
struct FileLength {
  std::int64_t length = 0;
  std::string name;

  bool operator==(const FileLength&) const = default;
};

// One archive's entry: its name, the ledger's line and its files.
struct JournalEntry {
  std::string archive;
  FileLength ledger;
  std::vector<FileLength> files;

  bool operator==(const JournalEntry&) const = default;
};

// Appends the line "<length> <name>" and CR LF to `lines`.
void append_file_line(std::string& lines, std::int64_t length, std::string_view name);
// Appends the head of the entry of archive `archive` to `lines`: its name, then the lines of the
// ledger `ledger_name` and of ketra.fpr with their lengths.
void append_entry_head(std::string& lines, std::string_view archive, std::string_view ledger_name,
                       std::int64_t ledger_length, std::int64_t fingerprints_length);

// The line "<digits> <name>" as `file`; false for any other line.
bool parse_file_line(std::string_view line, FileLength& file);
// The entries of the journal `bytes`, up to the first line that is not well formed: a line that
// a kill or a full disk cut short is left out. An entry begins with a line that the ledger's
// line follows: the first line always, later the name of an archive that began while those
// before it waited for their ledger lines. An entry without its ledger line is left out too. A
// file line that names no file an archive writes (is_journaled_name) was not written by a run:
// it is passed over.
std::vector<JournalEntry> parse_journal(std::string_view bytes);
// Whether the journal may name `name` as a file that an archive wrote: the ledger, ketra.fpr,
// ketra.err or a day file. A name holding a separator is none of them.
bool is_journaled_name(std::string_view name);

}  // namespace ketra
