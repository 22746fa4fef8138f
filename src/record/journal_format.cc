// Writing and reading the journal's lines.
#include "record/journal_format.h"

#include <charconv>

#include "select/fingerprints.h"
#include "select/ledger.h"
#include "support/files/day_file_names.h"
#include "support/files/durable_file.h"
#include "support/files/work_file_names.h"
#include "support/text/text.h"

namespace ketra {

// Builds journal lines in a caller's string and turns a journal's bytes back into entries. What
// append_file_line writes is what parse_file_line takes apart, so the two must change together.
// parse_journal splits the bytes into lines first, then tells an entry's head from a file line by
// looking one line ahead for the ledger's.
int open_journal_file(bool& made_new) {
  return create_durable_file(std::string(kJournalFile), FileAccess::kWriteOnly, NewFile::kWorkFile,
                             made_new);
}

void append_file_line(std::string& lines, std::int64_t length, std::string_view name) {
  // A 64-bit length takes at most 20 characters, sign included, so to_chars cannot run out of
  // room.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, length).ptr;
  lines.append(digits, end).append(" ").append(name).append(kLineEnd);
}

void append_entry_head(std::string& lines, std::string_view archive, std::string_view ledger_name,
                       std::int64_t ledger_length, std::int64_t fingerprints_length) {
  lines.append(archive).append(kLineEnd);
  append_file_line(lines, ledger_length, ledger_name);
  append_file_line(lines, fingerprints_length, kFingerprintsFile);
}

bool parse_file_line(std::string_view line, FileLength& file) {
  const std::size_t blank = line.find(' ');
  // Only the first blank separates: "12 a b" gives length 12 and name "a b".
  if (blank == 0 || blank == std::string_view::npos || blank + 1 == line.size()) return false;
  const auto [end, error] = std::from_chars(line.data(), line.data() + blank, file.length);
  // from_chars stops at the x of "12x name", which the end check refuses, but file.length is
  // already 12 by then.
  if (error != std::errc() || end != line.data() + blank || file.length < 0) return false;
  file.name.assign(line.substr(blank + 1));
  return true;
}

bool is_journaled_name(std::string_view name) {
  return name == kLedgerFile || name == kFingerprintsFile || name == kErrorReportName ||
         is_day_file_name(name);
}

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
  // This makes the loop's first pass push an entry, so entries.back() below is never called on an
  // empty vector.
  if (!ledger_line_at(1, ledger)) return entries;
  for (std::size_t i = 0; i < lines.size();) {
    FileLength file;
    // Tested before the line is read as a file's, since an archive name such as "5 a" would parse
    // as one.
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

}  // namespace ketra
