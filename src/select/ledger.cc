// The ledger and the date ordering.
#include "select/ledger.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "support/console/console.h"
#include "support/files/channel.h"
#include "support/runtime/error.h"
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
    if (failure_) raise_error(failure_->number, failure_->where);
    return false;
  }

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

std::int64_t select_archives(ArchiveList& list) {
  statement_check();
  channel_open(kListingChannel, kListingFile, "I");
  list.clear();
  // Read at the first listing line, where the first lookup would have opened the ledger.
  std::optional<LedgerNames> ledger;
  Text line;
  Text notice;
  while (!channel_at_end(kListingChannel)) {
    statement_check();
    channel_read_line(kListingChannel, line);
    if (!ledger) ledger.emplace();
    if (!ledger->holds(line)) {
      list.push_back(keyed_name(line));
    } else {
      notice.assign(line).append(kHandledNotice);
      console_print({notice});
    }
  }
  channel_close(kListingChannel);
  return static_cast<std::int64_t>(list.size());
}

void order_archives(ArchiveList& list) {
  statement_check();
  // Entries that compare equal are the same bytes, so the order of equals cannot show.
  // Each comparison is a pass of the sort's loops, so a break takes effect within it too.
  std::sort(list.begin(), list.end(), [](const Text& a, const Text& b) {
    statement_check();
    return text_compare(a, b) < 0;
  });
  for (Text& entry : list) {
    statement_check();
    entry.erase(0, kDateKeyLength);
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
