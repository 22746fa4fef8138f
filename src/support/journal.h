// The journal ketra.jnl: the lengths that the day files, the error report and the ledger had
// before the archive in hand first wrote to them, so that an archive not recorded in the ledger
// leaves no byte behind, whatever ends the run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/text.h"

namespace ketra {

inline constexpr std::string_view kJournalFile = "ketra.jnl";

// The number of the archive in hand, raised by every journal_begin_archive; 0 before the first.
// A channel compares it with the number it last noted its file for.
const std::uint64_t* journal_archive_number();

// Starts the journal of archive `archive_name`, whose record will go to the ledger `ledger_name`.
// Nothing is written yet.
void journal_begin_archive(std::string_view archive_name, std::string_view ledger_name);
// Records that file `path` (as the system is given it) held `length` bytes before the archive in
// hand first wrote to it; the archive's first note also records the ledger's length (a last-byte
// 0x1A left out). A file noted before for the same archive, or a note with no archive in hand,
// writes nothing. Raises the error of a failed journal write (61, 57, ...).
void journal_note_file(const std::string& path, std::int64_t length, Here where = Here::current());
// Puts the notes written since the last call on disk, the journal's directory entry too when the
// journal is new. Called before a noted file gets bytes. 0, or the error number of the failure.
int journal_make_durable();
// Makes sure the archive in hand has its entry with the ledger's length even when it wrote
// nothing else, on disk, so that a ledger line cut short is cut away. Raises the failure's error.
void journal_before_ledger_line(Here where = Here::current());
// Ends the archive in hand once its ledger line (or the record of an archive not handled) is on
// disk: the journal is emptied. Raises the failure's error.
void journal_commit(Here where = Here::current());
// Whether an archive is in hand: begun and not yet committed or rolled back.
bool journal_archive_in_hand();

// At the start of a run: puts back the files that ketra.jnl names to their recorded lengths
// (only when longer), unless the ledger holds the journal's archive at its recorded length, then
// empties the journal. A missing journal does nothing; an incomplete last line is ignored.
// Raises the error of a file that cannot be cut or synced; the journal then stays.
void journal_replay(Here where = Here::current());
// Inside a run that ends before the archive in hand is recorded: puts back every file it noted,
// the ledger included, and empties the journal. Does nothing with no archive in hand. Raises as
// journal_replay; the journal then stays for the next run.
void journal_roll_back(Here where = Here::current());

}  // namespace ketra
