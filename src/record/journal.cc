// The journal: the notes written before an archive's first byte reaches a file, the replay at
// the start of a run and the rollback inside one.
#include "record/journal.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/system_error_posix.h"
#include "platform/system_file_posix.h"
#include "support/runtime/error.h"

namespace ketra {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

struct JournalState {
  std::uint64_t archive_number = 0;
  bool in_hand = false;
  std::string archive_name;
  std::string ledger_name;
  bool entry_written = false;  // the archive's name and the ledger's length are in the journal
  FileDescriptor file;                    // the journal, open while it holds entries
  std::unordered_set<std::string> noted;  // the files noted for the archive in hand
  std::string lines;                      // the lines of one note, storage reused

  // The entries since the journal last started over: archives handed over and recorded, handed
  // over and waiting for their ledger lines, and the one in hand.
  std::size_t entries = 0;
  std::size_t handed_over = 0;
  std::atomic<std::size_t> recorded{0};
  std::int64_t first_ledger_length = 0;  // the ledger's length when the first entry began
  std::int64_t handed_ledger_bytes = 0;  // the ledger lines of the archives handed over

  // The journal's bytes written and those known to be on disk; the sync itself one at a time.
  std::atomic<std::int64_t> written{0};
  std::atomic<std::int64_t> durable{0};
  std::mutex sync_mutex;
  bool directory_sync_due = false;  // guarded by sync_mutex
  std::atomic<int> ahead_error{0};  // a failure of journal_sync_ahead, not yet reported
  std::function<void()> sync_ahead;
};

JournalState g_journal;

// A file's line of the journal: the length to put it back to, and its name.
struct FileLength {
  std::int64_t length = 0;
  std::string name;
};

// One archive's entry: its name, the ledger's line and its files.
struct JournalEntry {
  std::string archive;
  FileLength ledger;
  std::vector<FileLength> files;
};

[[noreturn]] void raise_system_error(ErrorNumber otherwise, Here where) {
  raise_error(system_error_number(errno, otherwise), where);
}

// The length of the file `path` as appending leaves it, a last-byte end mark cut away; 0 for a
// file that does not exist.
std::int64_t appended_length(const std::string& path, Here where) {
  const FileDescriptor file(system_open(path, FileAccess::kReadOnly));
  if (!file.valid()) {
    if (errno == ENOENT) return 0;
    raise_system_error(kErrPathFileAccess, where);
  }
  const std::int64_t size = system_size(file.get());
  if (size < 0) raise_system_error(kErrDeviceIo, where);
  if (size == 0) return 0;
  char last = 0;
  if (system_read(file.get(), &last, 1, size - 1) != 1) raise_system_error(kErrDeviceIo, where);
  return last == kEndMark ? size - 1 : size;
}

void append_file_line(std::string& lines, std::int64_t length, std::string_view name) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, length).ptr;
  lines.append(digits, end).append(" ").append(name).append(kLineEnd);
}

// Opens the journal for writing, never through a symbolic link: a missing journal, or a link in
// its place, is made new, its owner's alone, and `made_new` is set, as its directory entry must
// then reach the disk with the first notes. The descriptor, or -1 with errno set.
int open_journal_file(bool& made_new) {
  const std::string name(kJournalFile);
  const int fd = system_open_not_through_link(name, FileAccess::kWriteOnly);
  if (fd >= 0 || (errno != ENOENT && errno != ELOOP)) return fd;
  made_new = true;
  return system_open_new(name);
}

// Starts the journal over for its first entry, opening it unless it is open from an entry
// before.
void open_journal(JournalState& journal, Here where) {
  const std::lock_guard lock(journal.sync_mutex);
  // An open journal holds what was written to it; one just opened may hold anything.
  std::int64_t size = journal.written;
  if (!journal.file.valid()) {
    const int fd = open_journal_file(journal.directory_sync_due);
    if (fd < 0) raise_system_error(kErrPathFileAccess, where);
    journal.file = FileDescriptor(fd);
    // Every note goes to the end, also once the journal has started over.
    if (!system_set_append(fd)) raise_system_error(kErrDeviceIo, where);
    size = system_size(fd);
    if (size < 0) raise_system_error(kErrDeviceIo, where);
  }
  journal.written = 0;
  journal.durable = 0;
  if (size > 0 && !system_truncate(journal.file.get(), 0)) raise_system_error(kErrDeviceIo, where);
}

// Writes the lines made for the archive in hand, its entry's head among them when it had none.
void write_lines(JournalState& journal, Here where) {
  if (!system_write(journal.file.get(), journal.lines)) raise_system_error(kErrDeviceIo, where);
  journal.written += static_cast<std::int64_t>(journal.lines.size());
  if (!journal.entry_written) ++journal.entries;
  journal.entry_written = true;
}

// Adds the lines that open an archive's entry: its name, then the ledger's length and name.
// The ledger gets its lines in order, so its length when the journal's first entry began is
// where every later entry's archive would be cut back to as well. With every archive before
// recorded, the journal starts over.
void append_entry_head(JournalState& journal, Here where) {
  if (journal.entries == 0 || journal.recorded == journal.handed_over) {
    // Starting over after entries whose archives are all recorded, the ledger has grown by
    // their lines alone: only the run writes it.
    const bool continued = journal.entries > 0;
    open_journal(journal, where);
    journal.first_ledger_length = continued
                                      ? journal.first_ledger_length + journal.handed_ledger_bytes
                                      : appended_length(journal.ledger_name, where);
    journal.entries = 0;
    journal.handed_over = 0;
    journal.recorded = 0;
    journal.handed_ledger_bytes = 0;
  }
  journal.lines.append(journal.archive_name).append(kLineEnd);
  append_file_line(journal.lines, journal.first_ledger_length, journal.ledger_name);
}

// The whole journal; false when there is none or it is empty.
bool read_journal(std::string& bytes, Here where) {
  const FileDescriptor file(system_open(std::string(kJournalFile), FileAccess::kReadOnly));
  if (!file.valid()) {
    if (errno == ENOENT) return false;
    raise_system_error(kErrPathFileAccess, where);
  }
  const std::int64_t size = system_size(file.get());
  if (size < 0) raise_system_error(kErrDeviceIo, where);
  bytes.resize(static_cast<std::size_t>(size));
  const std::int64_t got = system_read(file.get(), bytes.data(), bytes.size(), 0);
  if (got < 0) raise_system_error(kErrDeviceIo, where);
  bytes.resize(static_cast<std::size_t>(got));
  return !bytes.empty();
}

// "<digits> <name>"; false for any other line. Every file the journal notes lies in the working
// directory: a name with a separator was not written by a run, and nothing is done with it.
bool parse_file_line(std::string_view line, FileLength& file) {
  const std::size_t blank = line.find(' ');
  if (blank == 0 || blank == std::string_view::npos || blank + 1 == line.size()) return false;
  if (line.find('/', blank) != std::string_view::npos) return false;
  const auto [end, error] = std::from_chars(line.data(), line.data() + blank, file.length);
  if (error != std::errc() || end != line.data() + blank || file.length < 0) return false;
  file.name.assign(line.substr(blank + 1));
  return true;
}

// The entries of the journal, up to the first line that is not well formed: a line that a kill
// or a full disk cut short is left out. An entry begins with a line that the ledger's line
// follows: the first line always, later the name of an archive that began while those before
// it waited for their ledger lines. An entry without its ledger line is left out too.
std::vector<JournalEntry> parse_journal(std::string_view bytes) {
  std::vector<std::string_view> lines;
  for (std::size_t end; (end = bytes.find(kLineEnd)) != std::string_view::npos;
       bytes.remove_prefix(end + kLineEnd.size())) {
    lines.push_back(bytes.substr(0, end));
  }
  std::vector<JournalEntry> entries;
  FileLength ledger;
  if (lines.size() < 2 || !parse_file_line(lines[1], ledger)) return entries;
  const std::string ledger_name = ledger.name;
  for (std::size_t i = 0; i < lines.size();) {
    FileLength file;
    if (i + 1 < lines.size() && parse_file_line(lines[i + 1], file) && file.name == ledger_name) {
      entries.push_back({std::string(lines[i]), std::move(file), {}});
      i += 2;
      continue;
    }
    if (!parse_file_line(lines[i], file) || file.name == ledger_name) break;
    entries.back().files.push_back(std::move(file));
    ++i;
  }
  return entries;
}

// How many of the entries, from the first, the ledger holds in order right at the length that
// the first one recorded: their records reached the ledger before the run ended.
std::size_t recorded_in_ledger(const std::vector<JournalEntry>& entries, Here where) {
  const FileLength& ledger = entries.front().ledger;
  const FileDescriptor file(system_open(ledger.name, FileAccess::kReadOnly));
  if (!file.valid()) {
    if (errno == ENOENT) return 0;
    raise_system_error(kErrPathFileAccess, where);
  }
  std::string records;
  for (const JournalEntry& entry : entries) records.append(entry.archive).append(kLineEnd);
  std::string found(records.size(), '\0');
  const std::int64_t got = system_read(file.get(), found.data(), found.size(), ledger.length);
  if (got < 0) raise_system_error(kErrDeviceIo, where);
  found.resize(static_cast<std::size_t>(got));
  std::size_t count = 0;
  std::size_t at = 0;
  for (const JournalEntry& entry : entries) {
    const std::size_t size = entry.archive.size() + kLineEnd.size();
    if (at + size > found.size() || found.compare(at, size, records, at, size) != 0) break;
    at += size;
    ++count;
  }
  return count;
}

// Cuts the file back to its recorded length and puts it on disk; a shorter or missing file is
// left as it is.
void put_back(const FileLength& file, Here where) {
  const FileDescriptor fd(system_open(file.name, FileAccess::kWriteOnly));
  if (!fd.valid()) {
    if (errno == ENOENT) return;
    raise_system_error(kErrPathFileAccess, where);
  }
  const std::int64_t size = system_size(fd.get());
  if (size < 0) raise_system_error(kErrDeviceIo, where);
  if (size <= file.length) return;
  if (!system_truncate(fd.get(), file.length)) raise_system_error(kErrDeviceIo, where);
  if (!system_sync(fd.get())) raise_system_error(kErrDeviceIo, where);
}

// Puts back what the entries from `recorded` on wrote: each file to the smallest length they
// noted, the ledger to the end of the records before them.
void put_back_unrecorded(const std::vector<JournalEntry>& entries, std::size_t recorded,
                         Here where) {
  FileLength ledger = entries.front().ledger;
  for (std::size_t i = 0; i < recorded; ++i) {
    ledger.length += static_cast<std::int64_t>(entries[i].archive.size() + kLineEnd.size());
  }
  std::vector<FileLength> files;
  std::unordered_map<std::string_view, std::size_t> index;
  for (std::size_t i = recorded; i < entries.size(); ++i) {
    for (const FileLength& file : entries[i].files) {
      const auto [at, added] = index.try_emplace(file.name, files.size());
      if (added) {
        files.push_back(file);
      } else if (file.length < files[at->second].length) {
        files[at->second].length = file.length;
      }
    }
  }
  put_back(ledger, where);
  for (const FileLength& file : files) put_back(file, where);
}

void empty_journal(Here where) {
  bool made_new = false;
  const FileDescriptor file(open_journal_file(made_new));
  if (!file.valid()) raise_system_error(kErrPathFileAccess, where);
  if (!system_truncate(file.get(), 0)) raise_system_error(kErrDeviceIo, where);
}

// Lets go of the archive in hand, keeping the entries of the archives handed over.
void forget_archive(JournalState& journal) {
  journal.in_hand = false;
  journal.entry_written = false;
  journal.noted.clear();
}

// Lets go of every entry without touching the journal's file.
void forget_entries(JournalState& journal) {
  forget_archive(journal);
  const std::lock_guard lock(journal.sync_mutex);
  journal.entries = 0;
  journal.handed_over = 0;
  journal.recorded = 0;
  journal.handed_ledger_bytes = 0;
  journal.written = 0;
  journal.durable = 0;
  journal.directory_sync_due = false;
  journal.ahead_error = 0;
  journal.file.close();
}

// journal_make_durable with sync_mutex held.
int make_durable_locked(JournalState& journal) {
  const std::int64_t target = journal.written.load();
  if (journal.durable.load() >= target) return 0;
  if (!system_sync(journal.file.get())) return system_error_number(errno, kErrDeviceIo);
  if (journal.directory_sync_due) {
    if (const int error = system_sync_path(".")) return system_error_number(error, kErrDeviceIo);
    journal.directory_sync_due = false;
  }
  journal.durable = target;
  return 0;
}

// Puts back every file that the entries not recorded wrote, counting as recorded the first
// `recorded` entries or, without that, those the ledger holds; then empties the journal.
void undo_journal(std::optional<std::size_t> recorded, Here where) {
  std::string bytes;
  if (!read_journal(bytes, where)) return;
  const std::vector<JournalEntry> entries = parse_journal(bytes);
  if (!entries.empty()) {
    const std::size_t kept = recorded ? *recorded : recorded_in_ledger(entries, where);
    if (kept < entries.size()) put_back_unrecorded(entries, kept, where);
  }
  empty_journal(where);
}

}  // namespace

const std::uint64_t* journal_archive_number() { return &g_journal.archive_number; }

void journal_begin_archive(std::string_view archive_name, std::string_view ledger_name) {
  JournalState& journal = g_journal;
  forget_archive(journal);
  ++journal.archive_number;
  journal.in_hand = true;
  journal.archive_name.assign(archive_name);
  journal.ledger_name.assign(ledger_name);
}

void journal_note_file(const std::string& path, std::int64_t length, Here where) {
  JournalState& journal = g_journal;
  if (!journal.in_hand || journal.noted.contains(path)) return;
  journal.lines.clear();
  if (!journal.entry_written) append_entry_head(journal, where);
  append_file_line(journal.lines, length, path);
  write_lines(journal, where);
  journal.noted.insert(path);
  if (journal.sync_ahead) journal.sync_ahead();
}

int journal_make_durable() { return journal_make_durable_through(g_journal.written.load()); }

int journal_make_durable_through(std::int64_t bytes) {
  JournalState& journal = g_journal;
  if (journal.durable.load() >= bytes) return 0;
  const std::lock_guard lock(journal.sync_mutex);
  if (journal.durable.load() >= bytes) return 0;
  // A failure met ahead is the caller's: a second sync may report none for the notes it missed.
  if (const int error = journal.ahead_error.exchange(0)) return error;
  return make_durable_locked(journal);
}

void journal_sync_ahead() {
  JournalState& journal = g_journal;
  const std::lock_guard lock(journal.sync_mutex);
  if (journal.ahead_error.load() != 0) return;
  journal.ahead_error = make_durable_locked(journal);
}

void journal_set_sync_ahead(std::function<void()> wake) { g_journal.sync_ahead = std::move(wake); }

std::int64_t journal_hand_over(Here where) {
  JournalState& journal = g_journal;
  if (!journal.in_hand) return journal.written.load();
  if (!journal.entry_written) {
    journal.lines.clear();
    append_entry_head(journal, where);
    write_lines(journal, where);
  }
  ++journal.handed_over;
  journal.handed_ledger_bytes +=
      static_cast<std::int64_t>(journal.archive_name.size() + kLineEnd.size());
  forget_archive(journal);
  return journal.written.load();
}

void journal_note_recorded() { ++g_journal.recorded; }

void journal_commit(Here where) {
  JournalState& journal = g_journal;
  const bool emptied = journal.entries == 0 || system_truncate(journal.file.get(), 0);
  const int error = errno;
  forget_entries(journal);
  // Left as it is, the journal names archives that the ledger holds and perhaps one not handled:
  // a replay puts back no more than that archive's record, which the next run makes again.
  if (!emptied) raise_error(system_error_number(error, kErrDeviceIo), where);
}

bool journal_archive_in_hand() { return g_journal.in_hand || g_journal.entries > 0; }

void journal_replay(Here where) {
  forget_entries(g_journal);
  undo_journal(std::nullopt, where);
}

void journal_roll_back(Here where) {
  JournalState& journal = g_journal;
  if (!journal_archive_in_hand()) return;
  const std::size_t recorded = journal.recorded;
  forget_entries(journal);
  undo_journal(recorded, where);
}

}  // namespace ketra
