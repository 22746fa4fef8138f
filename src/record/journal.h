// The live journal of one run's archives: the lengths that the day files, the error report, the
// ledger and the fingerprints file had before the archive in hand first wrote to them, written
// to ketra.jnl (journal_format.h) before the first byte, so that an archive not recorded in the
// ledger leaves no byte behind, whatever ends the run. While archives handed over wait for their
// ledger lines, the next archive's entry follows theirs: the journal then holds one entry per
// archive.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/error_number.h"
#include "platform/system_file_posix.h"
#include "platform/thread_annotations.h"
#include "record/recording_failure.h"
#include "support/text/text.h"

namespace ketra {

// The journal of one run's archives. Its members are called on the program's own thread, but
// make_durable_through, durable_through, written_bytes and note_recorded, which are safe from
// any thread. The program's thread writes the notes through a descriptor of its
// own; the syncs, from any thread, go through a second one of the same file, under sync_mutex_.
class Journal {
 public:
  // For archives recorded in the ledger `ledger_name`. Nothing is written yet.
  explicit Journal(std::string ledger_name);
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Starts the journal of archive `archive_name`. Nothing is written yet. When every archive
  // handed over before is recorded by the time the archive's entry is written, the journal
  // starts over with it; otherwise the entry follows theirs.
  void begin_archive(std::string_view archive_name);
  // Records that file `path` (as the system is given it) held `length` bytes before the archive
  // in hand first wrote to it; the archive's first note also records the ledger's length (a
  // last-byte 0x1A left out) and then the length that ketra.fpr has before the archive's line. A
  // file noted before for the same archive, or a note with no archive in hand, writes nothing.
  // Whether a note was written. Raises the error of a failed journal write (61, 57, ...).
  bool note_file(const std::string& path, std::int64_t length, Here where = Here::current());
  // Puts the notes in the first `bytes` bytes of the journal on disk, the journal's directory
  // entry too when the journal is new, for the step numbered `step` of the recording whose one
  // failure is `failure` (0: the program thread's own write). No failure, or the failure.
  // A failed sync of the journal kept in `failure` is this one's failure too: no sync is made
  // after it, as its answer would prove nothing for the notes the failed one missed. A failure
  // of this sync is kept there for `step`, at `where`, under the same lock, so that no other
  // sync comes between; the program thread's own is only returned, for it to raise.
  CallFailure make_durable_through(std::int64_t bytes, RecordingFailure& failure,
                                   std::uint64_t step, Here where) EXCLUDES(sync_mutex_);
  // Whether the first `bytes` bytes of the journal are on disk.
  bool durable_through(std::int64_t bytes) const { return durable_.load() >= bytes; }
  // How many bytes of notes the journal holds: what a write behind the run waits for.
  std::int64_t written_bytes() const { return written_.load(); }
  // The archive in hand has written every line: it gets its entry now if it wrote nothing, so
  // that a ledger line cut short is cut away, and waits in the journal until note_recorded. The
  // first archive handed over after the ledger was measured counts, with its ledger line, the
  // CR LF that goes before it when the ledger's last name has no line end.
  // Returns how many bytes of the journal must be on disk before its ledger line is written.
  // Raises the error of a failed journal write.
  // `fingerprint_bytes` is the length of the archive's ketra.fpr line, 0 for none.
  std::int64_t hand_over(std::int64_t fingerprint_bytes, Here where = Here::current());
  // The oldest archive handed over has its ledger line on disk.
  void note_recorded();
  // Ends the journal once every archive handed over is recorded, and the archive in hand, if
  // any, has its record of an archive not handled on disk: the journal is emptied. Raises the
  // failure's error.
  void commit(Here where = Here::current());
  // Whether an archive is in hand, or the journal holds entries of archives handed over.
  bool archive_in_hand() const;
  // Inside a run that ends before every archive of the journal is recorded: puts back every
  // file that the archives not recorded noted, the ledger included, and empties the journal
  // (roll_back_journal). Does nothing when no archive is in hand and the journal holds no entry.
  // Raises as replay_journal; the journal then stays for the next run. No other thread may
  // record archives meanwhile.
  void roll_back(Here where = Here::current());

 private:
  void open_file(Here where) EXCLUDES(sync_mutex_);
  void append_entry_head(Here where);
  void write_lines(Here where);
  void forget_archive();
  void forget_entries() EXCLUDES(sync_mutex_);
  CallFailure make_durable_locked() REQUIRES(sync_mutex_);

  const std::string ledger_name_;
  bool in_hand_ = false;
  std::string archive_name_;
  bool entry_written_ = false;  // the archive's name and the ledger's length are in the journal
  std::unordered_set<std::string> noted_;  // the files noted for the archive in hand
  std::string lines_;                      // the lines of one note, storage reused

  // The entries since the journal last started over: archives handed over and recorded, handed
  // over and waiting for their ledger lines, and the one in hand.
  std::size_t entries_ = 0;
  std::size_t handed_over_ = 0;
  std::atomic<std::size_t> recorded_{0};
  // The ledger's part of an entry: its length when the first entry began, and the lines of the
  // archives handed over since.
  std::int64_t first_ledger_length_ = 0;
  std::int64_t handed_ledger_bytes_ = 0;
  // The ledger's last name had no line end when the journal measured it: the recorder writes
  // one before the first record, which the first archive handed over counts.
  bool ledger_line_end_due_ = false;
  // The same for ketra.fpr: its length when the first entry began, and the lines of the archives
  // handed over since. An entry notes the sum, the length its archive's line begins at.
  std::int64_t first_fingerprints_length_ = 0;
  std::int64_t handed_fingerprint_bytes_ = 0;

  // The journal, open while it holds entries: the program thread's descriptor, which writes and
  // cuts it and is opened and closed under sync_mutex_ together with synced_, the descriptor
  // the syncs go through, one at a time.
  FileDescriptor writer_;
  Mutex sync_mutex_;
  FileDescriptor synced_ GUARDED_BY(sync_mutex_);
  // The journal is new: its directory entry goes with the notes.
  bool directory_sync_due_ GUARDED_BY(sync_mutex_) = false;
  // The journal's bytes written and those known to be on disk.
  std::atomic<std::int64_t> written_{0};
  std::atomic<std::int64_t> durable_{0};
};

}  // namespace ketra
