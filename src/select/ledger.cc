// The ledger and the date ordering.
#include "select/ledger.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <vector>

#include "select/archive_selection.h"
#include "support/errors/error.h"
#include "support/files/channel.h"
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

Text date_key(std::string_view name) {
  Text key =
      text_concat(text_concat(text_mid(name, 9, 4), text_mid(name, 7, 2)), text_mid(name, 5, 2));
  // Filling a short name's key to full length lets the strip step give the whole name back.
  key.resize(kDateKeyLength, ' ');
  return key;
}

Text keyed_name(std::string_view name) { return text_concat(date_key(name), name); }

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

bool carries_date(std::string_view name) {
  if (name.size() < 12) return false;
  const std::string_view date = name.substr(4, 8);
  for (const char c : date) {
    if (c < '0' || c > '9') return false;
  }
  const int day = (date[0] - '0') * 10 + (date[1] - '0');
  const int month = (date[2] - '0') * 10 + (date[3] - '0');
  return day >= 1 && day <= 31 && month >= 1 && month <= 12;
}

Text order_key(std::string_view log_directory, std::string_view name) {
  if (carries_date(name)) return date_key(name);
  Text stamp = modification_stamp(Text(log_directory).append(name));
  return stamp.empty() ? date_key(name) : stamp;
}

void order_archives(ArchiveList& list, std::string_view log_directory) {
  statement_check();
  // Each archive keyed as it waits to be ordered: its key, then its name; the key's length is
  // kept, since a key from the modification time is longer than one from the name.
  struct Keyed {
    Text text;
    std::size_t key_length;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(list.size());
  for (const Text& name : list) {
    statement_check();
    Text key = order_key(log_directory, name);
    const std::size_t key_length = key.size();
    keyed.push_back({key.append(name), key_length});
  }
  // Two keyed texts can be the same bytes with the key cut elsewhere; their whole names decide.
  // Each comparison is a pass of the sort's loops, so a break takes effect within it too.
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    statement_check();
    const int order = text_compare(a.text, b.text);
    if (order != 0) return order < 0;
    return a.text.compare(a.key_length, Text::npos, b.text, b.key_length, Text::npos) < 0;
  });
  for (std::size_t index = 0; index < keyed.size(); ++index) {
    statement_check();
    list[index].assign(keyed[index].text, keyed[index].key_length);
  }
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

}  // namespace ketra
