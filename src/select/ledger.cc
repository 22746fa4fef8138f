// The ledger: its records, the selection against it, and the reading of what a run appended.
#include "select/ledger.h"

#include <optional>
#include <unordered_set>
#include <vector>

#include "select/archive_selection.h"
#include "support/errors/error.h"
#include "support/files/channel.h"
#include "support/errors/error.h"
#include "support/files/file_fingerprint.h"
#include "support/runtime/statement_check.h"

namespace ketra {
namespace {

// The ledger as read once for the whole selection. Each lookup gives the answer that reading
// the ledger from its first line up to the first equal line would give: a read failure is
// kept and raised by every lookup that finds no equal line before the failing one.
class LedgerNames {
 public:
  LedgerNames() {
    statement_check();
    channel_open(kLedgerChannel, kLedgerFile, "I", Here::current(), LineRule::kHandWritten);
    Text line;
    try {
      while (!channel_at_end(kLedgerChannel)) {
        statement_check();
        channel_read_line(kLedgerChannel, line);
        lines_.insert(line);
      }
    } catch (const Failure& failure) {
      failure_ = failure;
    }
    channel_close(kLedgerChannel);
  }

  // True when a ledger line equals `name`; the kept read failure when none before it does.
  bool holds(const Text& name) const {
    if (lines_.contains(name)) return true;
    if (failure_) throw *failure_;
    return false;
  }
  // True when a line read before any failure equals `name`.
  bool holds_read(const Text& name) const { return lines_.contains(name); }

 private:
  // Reading stops at a failure, so every line held lies before the failing one.
  std::unordered_set<Text> lines_;
  std::optional<Failure> failure_;
};

}  // namespace

void prepare_ledger() {
  statement_check();
  channel_open(kLedgerChannel, kLedgerFile, "R");
  channel_close(kLedgerChannel);
}

std::int64_t select_archives(ArchiveList& list, std::string_view log_directory,
                             SelectedFingerprints& fingerprints,
                             ChangedArchiveReport report_changed) {
  statement_check();
  channel_open(kListingChannel, kListingFile, "I");
  list.clear();
  // Read at the first listing line, where the first lookup would have opened the ledger.
  std::optional<LedgerNames> ledger;
  std::vector<Text> listed;
  Text line;
  while (!channel_at_end(kListingChannel)) {
    statement_check();
    channel_read_line(kListingChannel, line);
    if (!ledger) ledger.emplace();
    listed.push_back(line);
  }
  channel_close(kListingChannel);
  statement_check();
  if (ledger) {
    const LedgerLookup lookup{[&ledger](const Text& name) { return ledger->holds(name); },
                              [&ledger](const Text& name) { return ledger->holds_read(name); }};
    choose_archives(listed, log_directory, lookup, list, fingerprints, report_changed);
  }
  return static_cast<std::int64_t>(list.size());
}

std::string ledger_line(std::string_view archive_name) {
  std::string line(archive_name);
  line.append(kLineEnd);
  return line;
}

std::size_t ledger_line_size(std::string_view archive_name) {
  return archive_name.size() + kLineEnd.size();
}

std::size_t ledger_lines_held(std::string_view bytes, std::span<const std::string> names) {
  std::size_t count = 0;
  for (const std::string& name : names) {
    if (!bytes.starts_with(name) || !bytes.substr(name.size()).starts_with(kLineEnd)) break;
    bytes.remove_prefix(ledger_line_size(name));
    ++count;
  }
  return count;
}

bool ledger_needs_line_end(char last) { return last != '\n'; }

std::size_t ledger_records_size(std::span<const std::string> names) {
  std::size_t size = kLineEnd.size() + 1;
  for (const std::string& name : names) size += ledger_line_size(name);
  return size;
}

LedgerRecords ledger_records_from(std::string_view bytes, std::int64_t length,
                                  std::span<const std::string> names) {
  LedgerRecords records;
  if (length > 0) {
    if (bytes.empty()) return records;
    const bool ended = bytes.front() == '\n';
    bytes.remove_prefix(1);
    // A ledger from a binary that glued the next name on has no line end there.
    if (!ended && bytes.starts_with(kLineEnd)) {
      records.line_end = static_cast<std::int64_t>(kLineEnd.size());
      bytes.remove_prefix(kLineEnd.size());
    }
  }
  records.count = ledger_lines_held(bytes, names);
  return records;
}

}  // namespace ketra
