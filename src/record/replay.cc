// The replay of a journal: which of its archives the ledger holds, and the files put back for the
// others.
#include "record/replay.h"

#include <cerrno>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/system_file_posix.h"
#include "record/journal_format.h"
#include "select/ledger.h"
#include "support/files/durable_file.h"
#include "support/files/whole_file.h"
#include "support/errors/error.h"

namespace ketra {
namespace {

// The whole journal; false when there is none or it is empty. A symbolic link in its place is
// not read, as its notes could name any length to cut a day file to: error 75.
bool read_journal(std::string& bytes, Here where) {
  return read_whole_file(kJournalFile, bytes, where) && !bytes.empty();
}

// What the ledger holds of the entries' records, from the length that the first entry noted on.
LedgerRecords read_ledger_records(const std::vector<JournalEntry>& entries, Here where) {
  const FileLength& ledger = entries.front().ledger;
  // A ledger that is a symbolic link is not read (75): what it names tells nothing of what the
  // run recorded, and the run would not record anything there either.
  if (!system_is_regular_file(ledger.name)) return {};
  const FileDescriptor file(system_open_not_through_link(ledger.name, FileAccess::kReadOnly));
  if (!file.valid()) {
    if (errno == ENOENT) return {};
    raise_system_error(kErrPathFileAccess, ledger.name, where);
  }
  std::vector<std::string> names;
  for (const JournalEntry& entry : entries) names.push_back(entry.archive);
  // From the byte before the records on, which tells whether a line end went first.
  const std::int64_t from = ledger.length > 0 ? ledger.length - 1 : 0;
  std::string found(ledger_records_size(names), '\0');
  const std::int64_t got = system_read(file.get(), found.data(), found.size(), from);
  if (got < 0) raise_system_error(kErrDeviceIo, ledger.name, where);
  found.resize(static_cast<std::size_t>(got));
  return ledger_records_from(found, ledger.length, names);
}

// Cuts the file back to its recorded length and puts it on disk; a shorter or missing file is
// left as it is, and so is anything but a regular file (a directory, a symbolic link, a device):
// a run never journals one.
void put_back(const FileLength& file, Here where) {
  if (system_is_plain_file(file.name))
    cut_to_length(file.name, file.length, CutSync::kSynced, where);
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
  if (!file.valid()) raise_system_error(kErrPathFileAccess, kJournalFile, where);
  if (!system_truncate(file.get(), 0)) raise_system_error(kErrDeviceIo, kJournalFile, where);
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

void replay_journal(Here where) { undo_journal(std::nullopt, where); }

void roll_back_journal(std::size_t recorded, Here where) { undo_journal(recorded, where); }

}  // namespace ketra
