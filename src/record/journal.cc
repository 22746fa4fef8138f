// The journal: the notes written before an archive's first byte reaches a file, the replay at
// the start of a run and the rollback inside one.
#include "record/journal.h"

#include <cerrno>
#include <charconv>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/system_error_posix.h"
#include "select/fingerprints.h"
#include "select/ledger.h"
#include "support/files/day_file_names.h"
#include "support/files/durable_file.h"
#include "support/files/whole_file.h"
#include "support/files/work_file_names.h"
#include "support/runtime/error.h"

namespace ketra {
namespace {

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

// The length of the file `path` as appending leaves it, a last-byte end mark cut away; 0 for a
// file that does not exist. With `line_end_due`, also whether its last byte then is no LF.
std::int64_t appended_length(const std::string& path, Here where, bool* line_end_due = nullptr) {
  if (line_end_due != nullptr) *line_end_due = false;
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
  const std::int64_t length = last == kEndMark ? size - 1 : size;
  if (line_end_due != nullptr) *line_end_due = ledger_lacks_line_end(file.get(), length, where);
  return length;
}

void append_file_line(std::string& lines, std::int64_t length, std::string_view name) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, length).ptr;
  lines.append(digits, end).append(" ").append(name).append(kLineEnd);
}

// Opens the journal for writing, never through a symbolic link (ELOOP): a missing journal is
// made new, its owner's alone, and `made_new` is set, as its directory entry must then reach the
// disk with the first notes. The descriptor, or -1 with errno set.
int open_journal_file(bool& made_new) {
  return create_durable_file(std::string(kJournalFile), FileAccess::kWriteOnly, NewFile::kWorkFile,
                             made_new);
}

// The whole journal; false when there is none or it is empty. A symbolic link in its place is
// not read, as its notes could name any length to cut a day file to: error 75.
bool read_journal(std::string& bytes, Here where) {
  return read_whole_file(kJournalFile, bytes, where) && !bytes.empty();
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

// Whether the journal may name `name` as a file that an archive wrote: one of the run's own
// files that archives append to, or a day file. A name holding a separator is none of them.
bool is_journaled_name(std::string_view name) {
  return name == kLedgerFile || name == kFingerprintsFile || name == kErrorReportName ||
         is_day_file_name(name);
}

// The entries of the journal, up to the first line that is not well formed: a line that a kill
// or a full disk cut short is left out. An entry begins with a line that the ledger's line
// follows: the first line always, later the name of an archive that began while those before
// it waited for their ledger lines. An entry without its ledger line is left out too. A file
// line that names no file an archive writes was not written by a run: it is passed over.
std::vector<JournalEntry> parse_journal(std::string_view bytes) {
  std::vector<std::string_view> lines;
  for (std::size_t end; (end = bytes.find(kLineEnd)) != std::string_view::npos;
       bytes.remove_prefix(end + kLineEnd.size())) {
    lines.push_back(bytes.substr(0, end));
  }
  std::vector<JournalEntry> entries;
  const auto ledger_line_at = [&lines](std::size_t i, FileLength& file) {
    return i < lines.size() && parse_file_line(lines[i], file) && file.name == kLedgerFile;
  };
  FileLength ledger;
  if (!ledger_line_at(1, ledger)) return entries;
  for (std::size_t i = 0; i < lines.size();) {
    FileLength file;
    if (ledger_line_at(i + 1, file)) {
      entries.push_back({std::string(lines[i]), std::move(file), {}});
      i += 2;
      continue;
    }
    if (!parse_file_line(lines[i], file) || file.name == kLedgerFile) break;
    if (is_journaled_name(file.name)) entries.back().files.push_back(std::move(file));
    ++i;
  }
  return entries;
}

LedgerRecords read_ledger_records(const std::vector<JournalEntry>& entries, Here where) {
  LedgerRecords records;
  const FileLength& ledger = entries.front().ledger;
  // A ledger that is a symbolic link is not read (75): what it names tells nothing of what the
  // run recorded, and the run would not record anything there either.
  if (!system_is_regular_file(ledger.name)) return records;
  const FileDescriptor file(system_open_not_through_link(ledger.name, FileAccess::kReadOnly));
  if (!file.valid()) {
    if (errno == ENOENT) return records;
    raise_system_error(kErrPathFileAccess, where);
  }
  std::vector<std::string> names;
  for (const JournalEntry& entry : entries) names.push_back(entry.archive);
  // From the byte before the records on, which tells whether a line end went first.
  const std::int64_t from = ledger.length > 0 ? ledger.length - 1 : 0;
  std::string found(ledger_records_size(names), '\0');
  const std::int64_t got = system_read(file.get(), found.data(), found.size(), from);
  if (got < 0) raise_system_error(kErrDeviceIo, where);
  found.resize(static_cast<std::size_t>(got));
  return ledger_records_from(found, ledger.length, names);
}

// Cuts the file back to its recorded length and puts it on disk; a shorter or missing file is
// left as it is, and so is anything but a regular file (a directory, a symbolic link, a device):
// a run never journals one.
void put_back(const FileLength& file, Here where) {
  if (system_is_plain_file(file.name)) cut_to_length(file.name, file.length, CutSync::kSynced, where);
}

// Puts back what the entries from `records.count` on wrote: each file to the smallest length
// they noted, the ledger to the end of the records before them.
void put_back_unrecorded(const std::vector<JournalEntry>& entries, const LedgerRecords& records,
                         Here where) {
  const std::size_t recorded = records.count;
  FileLength ledger = entries.front().ledger;
  if (recorded > 0) ledger.length += records.line_end;
  for (std::size_t i = 0; i < recorded; ++i) {
    ledger.length += static_cast<std::int64_t>(ledger_line_size(entries[i].archive));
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

// Puts back every file that the entries not recorded wrote, counting as recorded the first
// `recorded` entries or, without that, those the ledger holds; then empties the journal.
void undo_journal(std::optional<std::size_t> recorded, Here where) {
  std::string bytes;
  if (!read_journal(bytes, where)) return;
  const std::vector<JournalEntry> entries = parse_journal(bytes);
  if (!entries.empty()) {
    LedgerRecords records = read_ledger_records(entries, where);
    if (recorded) records.count = *recorded;
    if (records.count < entries.size()) put_back_unrecorded(entries, records, where);
  }
  empty_journal(where);
}

}  // namespace

Journal::Journal(std::string ledger_name) : ledger_name_(std::move(ledger_name)) {}

// Starts the journal over for its first entry, opening it unless it is open from an entry
// before.
void Journal::open_file(Here where) {
  const std::lock_guard lock(sync_mutex_);
  // An open journal holds what was written to it; one just opened may hold anything.
  std::int64_t size = written_;
  if (!file_.valid()) {
    const int fd = open_journal_file(directory_sync_due_);
    if (fd < 0) raise_system_error(kErrPathFileAccess, where);
    file_ = FileDescriptor(fd);
    // Every note goes to the end, also once the journal has started over.
    if (!system_set_append(fd)) raise_system_error(kErrDeviceIo, where);
    size = system_size(fd);
    if (size < 0) raise_system_error(kErrDeviceIo, where);
  }
  written_ = 0;
  durable_ = 0;
  if (size > 0 && !system_truncate(file_.get(), 0)) raise_system_error(kErrDeviceIo, where);
}

// Writes the lines made for the archive in hand, its entry's head among them when it had none.
void Journal::write_lines(Here where) {
  if (!system_write(file_.get(), lines_)) raise_system_error(kErrDeviceIo, where);
  written_ += static_cast<std::int64_t>(lines_.size());
  if (!entry_written_) ++entries_;
  entry_written_ = true;
}

// Adds the lines that open an archive's entry: its name, then the ledger's length and name.
// The ledger gets its lines in order, so its length when the journal's first entry began is
// where every later entry's archive would be cut back to as well. With every archive before
// recorded, the journal starts over.
void Journal::append_entry_head(Here where) {
  if (entries_ == 0 || recorded_ == handed_over_) {
    // Starting over after entries whose archives are all recorded, the ledger has grown by
    // their lines alone: only the run writes it.
    const bool continued = entries_ > 0;
    open_file(where);
    first_ledger_length_ = continued ? first_ledger_length_ + handed_ledger_bytes_
                                     : appended_length(ledger_name_, where, &ledger_line_end_due_);
    first_fingerprints_length_ = continued ? first_fingerprints_length_ + handed_fingerprint_bytes_
                                           : appended_length(std::string(kFingerprintsFile), where);
    entries_ = 0;
    handed_over_ = 0;
    recorded_ = 0;
    handed_ledger_bytes_ = 0;
    handed_fingerprint_bytes_ = 0;
  }
  lines_.append(archive_name_).append(kLineEnd);
  append_file_line(lines_, first_ledger_length_, ledger_name_);
  // The worker appends the lines in the order the archives were handed over.
  append_file_line(lines_, first_fingerprints_length_ + handed_fingerprint_bytes_,
                   kFingerprintsFile);
}

// Lets go of the archive in hand, keeping the entries of the archives handed over.
void Journal::forget_archive() {
  in_hand_ = false;
  entry_written_ = false;
  noted_.clear();
}

// Lets go of every entry without touching the journal's file.
void Journal::forget_entries() {
  forget_archive();
  const std::lock_guard lock(sync_mutex_);
  entries_ = 0;
  handed_over_ = 0;
  recorded_ = 0;
  handed_ledger_bytes_ = 0;
  handed_fingerprint_bytes_ = 0;
  written_ = 0;
  durable_ = 0;
  directory_sync_due_ = false;
  ahead_error_ = kErrNone;
  file_.close();
}

// make_durable with sync_mutex_ held.
ErrorNumber Journal::make_durable_locked() {
  const std::int64_t target = written_.load();
  if (durable_.load() >= target) return kErrNone;
  if (!system_sync(file_.get())) return system_error_number(errno, kErrDeviceIo);
  if (directory_sync_due_) {
    if (const int error = sync_new_entry(std::string(kJournalFile))) {
      return system_error_number(error, kErrDeviceIo);
    }
    directory_sync_due_ = false;
  }
  durable_ = target;
  return kErrNone;
}

void Journal::begin_archive(std::string_view archive_name) {
  forget_archive();
  in_hand_ = true;
  archive_name_.assign(archive_name);
}

bool Journal::note_file(const std::string& path, std::int64_t length, Here where) {
  if (!in_hand_ || noted_.contains(path)) return false;
  lines_.clear();
  if (!entry_written_) append_entry_head(where);
  append_file_line(lines_, length, path);
  write_lines(where);
  noted_.insert(path);
  return true;
}

ErrorNumber Journal::make_durable() { return make_durable_through(written_.load()); }

ErrorNumber Journal::make_durable_through(std::int64_t bytes) {
  if (durable_.load() >= bytes) return kErrNone;
  const std::lock_guard lock(sync_mutex_);
  if (durable_.load() >= bytes) return kErrNone;
  // A failure met ahead is the caller's: a second sync may report none for the notes it missed.
  if (const ErrorNumber error = ahead_error_.exchange(kErrNone)) return error;
  return make_durable_locked();
}

void Journal::sync_ahead() {
  const std::lock_guard lock(sync_mutex_);
  if (ahead_error_.load() != kErrNone) return;
  ahead_error_ = make_durable_locked();
}

std::int64_t Journal::hand_over(std::int64_t fingerprint_bytes, Here where) {
  if (!in_hand_) return written_.load();
  if (!entry_written_) {
    lines_.clear();
    append_entry_head(where);
    write_lines(where);
  }
  ++handed_over_;
  handed_ledger_bytes_ += static_cast<std::int64_t>(ledger_line_size(archive_name_));
  if (ledger_line_end_due_) handed_ledger_bytes_ += static_cast<std::int64_t>(kLineEnd.size());
  ledger_line_end_due_ = false;
  handed_fingerprint_bytes_ += fingerprint_bytes;
  forget_archive();
  return written_.load();
}

void Journal::note_recorded() { ++recorded_; }

void Journal::commit(Here where) {
  const bool emptied = entries_ == 0 || system_truncate(file_.get(), 0);
  const int error = errno;
  forget_entries();
  // Left as it is, the journal names archives that the ledger holds and perhaps one not handled:
  // a replay puts back no more than that archive's record, which the next run makes again.
  if (!emptied) raise_error(system_error_number(error, kErrDeviceIo), where);
}

bool Journal::archive_in_hand() const { return in_hand_ || entries_ > 0; }

void Journal::roll_back(Here where) {
  if (!archive_in_hand()) return;
  const std::size_t recorded = recorded_;
  forget_entries();
  undo_journal(recorded, where);
}

void replay_journal(Here where) { undo_journal(std::nullopt, where); }

bool ledger_lacks_line_end(int fd, std::int64_t length, Here where) {
  if (length == 0) return false;
  char last = 0;
  if (system_read(fd, &last, 1, length - 1) != 1) raise_system_error(kErrDeviceIo, where);
  return ledger_needs_line_end(last);
}

}  // namespace ketra
