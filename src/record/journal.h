// The journal ketra.jnl: the lengths that the day files, the error report and the ledger had
// before the archive in hand first wrote to them, so that an archive not recorded in the ledger
// leaves no byte behind, whatever ends the run. While archives handed over wait for their ledger
// lines, the next archive's entry follows theirs: the journal then holds one entry per archive,
// each its name, the ledger's length when the first of them began, and its files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "support/text/text.h"

namespace ketra {

inline constexpr std::string_view kJournalFile = "ketra.jnl";

// The number of the archive in hand, raised by every journal_begin_archive; 0 before the first.
// A channel compares it with the number it last noted its file for.
const std::uint64_t* journal_archive_number();

// Starts the journal of archive `archive_name`, whose record will go to the ledger `ledger_name`.
// Nothing is written yet. When every archive handed over before is recorded by the time the
// archive's entry is written, the journal starts over with it; otherwise the entry follows theirs.
void journal_begin_archive(std::string_view archive_name, std::string_view ledger_name);
// Records that file `path` (as the system is given it) held `length` bytes before the archive in
// hand first wrote to it; the archive's first note also records the ledger's length (a last-byte
// 0x1A left out). A file noted before for the same archive, or a note with no archive in hand,
// writes nothing. Raises the error of a failed journal write (61, 57, ...).
void journal_note_file(const std::string& path, std::int64_t length, Here where = Here::current());
// Puts the notes written so far on disk, the journal's directory entry too when the journal is
// new. Called before a noted file gets bytes and before a ledger line; safe from any thread.
// 0, or the error number of the failure, also of one that journal_sync_ahead met.
int journal_make_durable();
// As journal_make_durable, for the notes in the first `bytes` bytes of the journal.
int journal_make_durable_through(std::int64_t bytes);
// Has `wake` called by the thread that writes notes each time it has written some, so that
// another thread can put them on disk with journal_make_durable before a noted file needs them.
// An empty function stops the calls.
void journal_set_sync_ahead(std::function<void()> wake);
// journal_make_durable for such a thread: its failure goes to the next journal_make_durable.
void journal_sync_ahead();
// The archive in hand has written every line: it gets its entry now if it wrote nothing, so that
// a ledger line cut short is cut away, and waits in the journal until journal_note_recorded.
// Returns how many bytes of the journal must be on disk before its ledger line is written.
// Raises the error of a failed journal write.
std::int64_t journal_hand_over(Here where = Here::current());
// The oldest archive handed over has its ledger line on disk. Safe from any thread.
void journal_note_recorded();
// Ends the journal once every archive handed over is recorded, and the archive in hand, if any,
// has its record of an archive not handled on disk: the journal is emptied. Raises the failure's
// error.
void journal_commit(Here where = Here::current());
// Whether an archive is in hand, or the journal holds entries of archives handed over.
bool journal_archive_in_hand();

// At the start of a run: puts back the files that ketra.jnl names to their recorded lengths
// (only when longer), keeping what the archives that the ledger holds at the recorded length,
// in order, wrote; then empties the journal. A missing journal does nothing; an incomplete last
// line is ignored. Raises the error of a file that cannot be cut or synced; the journal then
// stays.
void journal_replay(Here where = Here::current());
// Inside a run that ends before every archive of the journal is recorded: puts back every file
// that the archives not recorded noted, the ledger included, and empties the journal. Does
// nothing when no archive is in hand and the journal holds no entry. Raises as journal_replay; the journal then
// stays for the next run. No other thread may record archives meanwhile.
void journal_roll_back(Here where = Here::current());

}  // namespace ketra
