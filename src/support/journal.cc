// The journal: the notes written before an archive's first byte reaches a file, the replay at
// the start of a run and the rollback inside one.
#include "support/journal.h"

#include <cerrno>
#include <charconv>
#include <unordered_set>
#include <vector>

#include "platform/system_error_posix.h"
#include "platform/system_file_posix.h"
#include "support/error.h"

namespace ketra {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

struct JournalState {
  std::uint64_t archive_number = 0;
  bool in_hand = false;
  std::string archive_name;
  std::string ledger_name;
  bool entry_written = false;  // the archive's name and the ledger's length are in the journal
  bool sync_due = false;       // notes written since the journal was last put on disk
  bool directory_sync_due = false;
  FileDescriptor file;                    // the journal, open while the archive has an entry
  std::unordered_set<std::string> noted;  // the files noted for the archive in hand
  std::string lines;                      // the lines of one note, storage reused
};

JournalState g_journal;

// A file's line of the journal: the length to put it back to, and its name.
struct FileLength {
  std::int64_t length = 0;
  std::string name;
};

// The archive of a journal and its files, the ledger first.
struct JournalEntry {
  std::string archive;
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

// The lines that open an archive's entry: its name, then the ledger's length and name.
void append_entry_head(JournalState& journal, Here where) {
  journal.lines.append(journal.archive_name).append(kLineEnd);
  append_file_line(journal.lines, appended_length(journal.ledger_name, where), journal.ledger_name);
}

// Opens the journal for the archive's entry, which starts the file over; a new journal's
// directory entry is put on disk with the first notes.
void open_journal(JournalState& journal, Here where) {
  const std::string name(kJournalFile);
  int fd = system_open(name, FileAccess::kWriteOnly);
  if (fd < 0 && errno == ENOENT) {
    fd = system_open_or_create(name);
    journal.directory_sync_due = fd >= 0;
  }
  if (fd < 0) raise_system_error(kErrPathFileAccess, where);
  journal.file = FileDescriptor(fd);
  const std::int64_t size = system_size(fd);
  if (size < 0) raise_system_error(kErrDeviceIo, where);
  if (size > 0 && !system_truncate(fd, 0)) raise_system_error(kErrDeviceIo, where);
}

void write_lines(JournalState& journal, Here where) {
  if (!journal.file.valid()) open_journal(journal, where);
  if (!system_write(journal.file.get(), journal.lines)) raise_system_error(kErrDeviceIo, where);
  journal.entry_written = true;
  journal.sync_due = true;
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

// "<digits> <name>"; false for any other line.
bool parse_file_line(std::string_view line, FileLength& file) {
  const std::size_t blank = line.find(' ');
  if (blank == 0 || blank == std::string_view::npos || blank + 1 == line.size()) return false;
  const auto [end, error] = std::from_chars(line.data(), line.data() + blank, file.length);
  if (error != std::errc() || end != line.data() + blank || file.length < 0) return false;
  file.name.assign(line.substr(blank + 1));
  return true;
}

// The complete lines of the journal, up to the first that is not well formed: a line that a
// kill or a full disk cut short is left out.
JournalEntry parse_journal(std::string_view bytes) {
  JournalEntry entry;
  bool first = true;
  for (std::size_t end; (end = bytes.find(kLineEnd)) != std::string_view::npos;
       bytes.remove_prefix(end + kLineEnd.size())) {
    const std::string_view line = bytes.substr(0, end);
    if (first) {
      entry.archive.assign(line);
      first = false;
      continue;
    }
    FileLength file;
    if (!parse_file_line(line, file)) break;
    entry.files.push_back(std::move(file));
  }
  return entry;
}

// Whether the ledger holds the archive's line right at the length the journal recorded: then
// its record reached the ledger before the run ended.
bool ledger_holds_record(const FileLength& ledger, std::string_view archive, Here where) {
  const FileDescriptor file(system_open(ledger.name, FileAccess::kReadOnly));
  if (!file.valid()) {
    if (errno == ENOENT) return false;
    raise_system_error(kErrPathFileAccess, where);
  }
  std::string record(archive);
  record.append(kLineEnd);
  std::string found(record.size(), '\0');
  const std::int64_t got = system_read(file.get(), found.data(), found.size(), ledger.length);
  if (got < 0) raise_system_error(kErrDeviceIo, where);
  return got == static_cast<std::int64_t>(found.size()) && found == record;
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

void empty_journal(Here where) {
  const FileDescriptor file(system_open(std::string(kJournalFile), FileAccess::kWriteOnly));
  if (!file.valid()) raise_system_error(kErrPathFileAccess, where);
  if (!system_truncate(file.get(), 0)) raise_system_error(kErrDeviceIo, where);
}

// Lets go of the archive in hand without touching the journal's file.
void forget_archive(JournalState& journal) {
  journal.in_hand = false;
  journal.entry_written = false;
  journal.sync_due = false;
  journal.noted.clear();
  journal.file.close();
}

// Puts back every file of the journal unless `keep_recorded` finds the archive in the ledger,
// then empties the journal.
void undo_journal(bool keep_recorded, Here where) {
  std::string bytes;
  if (!read_journal(bytes, where)) return;
  const JournalEntry entry = parse_journal(bytes);
  if (!entry.files.empty() &&
      !(keep_recorded && ledger_holds_record(entry.files.front(), entry.archive, where))) {
    for (const FileLength& file : entry.files) put_back(file, where);
  }
  empty_journal(where);
}

}  // namespace

const std::uint64_t* journal_archive_number() { return &g_journal.archive_number; }

void journal_begin_archive(std::string_view archive_name, std::string_view ledger_name) {
  forget_archive(g_journal);
  ++g_journal.archive_number;
  g_journal.in_hand = true;
  g_journal.archive_name.assign(archive_name);
  g_journal.ledger_name.assign(ledger_name);
}

void journal_note_file(const std::string& path, std::int64_t length, Here where) {
  JournalState& journal = g_journal;
  if (!journal.in_hand || journal.noted.contains(path)) return;
  journal.lines.clear();
  if (!journal.entry_written) append_entry_head(journal, where);
  append_file_line(journal.lines, length, path);
  write_lines(journal, where);
  journal.noted.insert(path);
}

int journal_make_durable() {
  JournalState& journal = g_journal;
  if (!journal.sync_due) return 0;
  if (!system_sync(journal.file.get())) return system_error_number(errno, kErrDeviceIo);
  if (journal.directory_sync_due) {
    if (const int error = system_sync_path(".")) return system_error_number(error, kErrDeviceIo);
    journal.directory_sync_due = false;
  }
  journal.sync_due = false;
  return 0;
}

void journal_before_ledger_line(Here where) {
  JournalState& journal = g_journal;
  if (!journal.in_hand) return;
  if (!journal.entry_written) {
    journal.lines.clear();
    append_entry_head(journal, where);
    write_lines(journal, where);
  }
  if (const int number = journal_make_durable()) raise_error(number, where);
}

void journal_commit(Here where) {
  JournalState& journal = g_journal;
  const bool had_entry = journal.in_hand && journal.entry_written;
  const bool emptied = !had_entry || system_truncate(journal.file.get(), 0);
  const int error = errno;
  forget_archive(journal);
  // Left as it is, the journal still names an archive that the ledger holds: a replay empties it.
  if (!emptied) raise_error(system_error_number(error, kErrDeviceIo), where);
}

bool journal_archive_in_hand() { return g_journal.in_hand; }

void journal_replay(Here where) {
  forget_archive(g_journal);
  undo_journal(true, where);
}

void journal_roll_back(Here where) {
  if (!g_journal.in_hand) return;
  forget_archive(g_journal);
  undo_journal(false, where);
}

}  // namespace ketra
