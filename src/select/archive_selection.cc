// The choice of the run's archives by name and content.
#include "select/archive_selection.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "select/ledger.h"
#include "support/console/console.h"
#include "support/files/file_fingerprint.h"
#include "support/runtime/ending.h"
#include "support/runtime/statement_check.h"

namespace ketra {
namespace {

// Where a content lies in the listing: its first name, and whether another name has it too.
struct ListedContent {
  Text first_name;
  bool under_other_names = false;
};

// What the selection knows of each listed archive and of the contents counted as done.
class ContentState {
 public:
  ContentState(const std::vector<Text>& listed, std::string_view log_directory) {
    statement_check();
    fingerprints_.reserve(listed.size());
    Text path;
    for (const Text& name : listed) {
      statement_check();
      path.assign(log_directory).append(name);
      fingerprints_.push_back(file_fingerprint(path));
      if (!fingerprints_.back()) continue;
      const auto [place, added] = where_listed_.try_emplace(*fingerprints_.back());
      if (added) {
        place->second.first_name = name;
      } else if (place->second.first_name != name) {
        place->second.under_other_names = true;
      }
    }
  }

  // The fingerprint of the listing's archive `index`, as read now; nothing when unreadable.
  const std::optional<Text>& fingerprint(std::size_t index) const { return fingerprints_[index]; }

  // Counts the lines of ketra.fpr whose names the ledger holds.
  void count_recorded(const FingerprintsFileContents& contents, const LedgerLookup& ledger) {
    statement_check();
    for (const FingerprintEntry& entry : contents.entries) {
      statement_check();
      if (ledger.holds_read(entry.name)) count_line(entry.fingerprint, entry.name);
    }
  }
  // A line of ketra.fpr for a name the ledger holds.
  void count_line(const Text& fingerprint, const Text& name) {
    counted_.insert(fingerprint);
    last_counted_[name] = fingerprint;
  }
  // Content selected for the run, which is done for the rest of the listing.
  void count_selected(const Text& fingerprint) { counted_.insert(fingerprint); }

  bool counted(const Text& fingerprint) const { return counted_.contains(fingerprint); }
  // The fingerprint of `name`'s last counted line; nullptr when it has none.
  const Text* last_counted(const Text& name) const {
    const auto found = last_counted_.find(name);
    return found == last_counted_.end() ? nullptr : &found->second;
  }
  // Whether a listed archive other than `name` has `fingerprint`.
  bool listed_under_other_name(const Text& fingerprint, const Text& name) const {
    const auto found = where_listed_.find(fingerprint);
    if (found == where_listed_.end()) return false;
    return found->second.first_name != name || found->second.under_other_names;
  }

 private:
  std::vector<std::optional<Text>> fingerprints_;
  std::unordered_map<Text, ListedContent> where_listed_;
  std::unordered_set<Text> counted_;
  std::unordered_map<Text, Text> last_counted_;
};

// How an archive stands to the content last recorded under its name.
enum class Beginning { kAsRecorded, kOther, kUnreadable };

// Whether the archive `path` with fingerprint `now` begins as the content `recorded` did: the
// CRC-32 of its first min(4,096, recorded size) bytes is the recorded one; an archive shorter
// than that does not. Its own fingerprint's CRC covers just those bytes when both are 4,096 bytes
// or longer, or both of one size; only an archive longer than a recorded content under 4,096
// bytes has its first bytes read again.
Beginning beginning_of(const Text& path, std::string_view now, std::string_view recorded) {
  statement_check();
  const FingerprintFields archive = fingerprint_fields(now);
  const FingerprintFields last = fingerprint_fields(recorded);
  const std::int64_t head = std::min<std::int64_t>(kFingerprintHeadSize, last.size);
  if (archive.size < head) return Beginning::kOther;
  if (std::min<std::int64_t>(kFingerprintHeadSize, archive.size) == head) {
    return archive.head_crc == last.head_crc ? Beginning::kAsRecorded : Beginning::kOther;
  }
  const std::optional<Text> crc = file_head_crc(path, static_cast<std::size_t>(head));
  if (!crc) return Beginning::kUnreadable;
  return *crc == last.head_crc ? Beginning::kAsRecorded : Beginning::kOther;
}

void print_done(const Text& name, Text& notice) {
  notice.assign(name).append(kHandledNotice);
  console_print({notice});
}

// The record first, then the notice, which continues the name as one item.
void report_changed_in_place(const Text& name, ChangedArchiveReport report_changed) {
  statement_check();
  report_changed(name);
  statement_check();
  console_print({name}, LineEnd::kNo);
  console().print_message(kChangedNotice);
  console().line_end();
  note_archive_left_unhandled();
}

}  // namespace

void choose_archives(const std::vector<Text>& listed, std::string_view log_directory,
                     const LedgerLookup& ledger, ArchiveList& list,
                     SelectedFingerprints& fingerprints, ChangedArchiveReport report_changed) {
  statement_check();
  ContentState state(listed, log_directory);
  const FingerprintsFileContents contents = read_fingerprints_file();
  state.count_recorded(contents, ledger);
  FingerprintsAppender appender(contents);
  Text notice;
  Text path;
  const auto select = [&](const Text& name, const Text& fingerprint) {
    list.push_back(name);
    state.count_selected(fingerprint);
    fingerprints.keep(name, fingerprint);
  };
  // Done by a name that the fingerprints file did not tell by this content: the line is
  // appended at once, and the content counts for the later names of the listing.
  const auto adopt = [&](const Text& name, const Text& fingerprint) {
    appender.append(fingerprint, name);
    state.count_line(fingerprint, name);
    print_done(name, notice);
  };
  for (std::size_t index = 0; index < listed.size(); ++index) {
    statement_check();
    const Text& name = listed[index];
    const std::optional<Text>& fingerprint = state.fingerprint(index);
    // Content already counted is done under any name: a renamed archive, a second copy.
    if (fingerprint && state.counted(*fingerprint)) {
      print_done(name, notice);
      continue;
    }
    if (!ledger.holds(name)) {
      if (fingerprint) {
        select(name, *fingerprint);
      } else {
        list.push_back(name);
      }
      continue;
    }
    // A recorded name that cannot be read now is done by its name, as before.
    if (!fingerprint) {
      print_done(name, notice);
      continue;
    }
    const Text* last = state.last_counted(name);
    if (last == nullptr) {
      // Recorded before its content was: done by name, and known by content from now on.
      adopt(name, *fingerprint);
      continue;
    }
    if (state.listed_under_other_name(*last, name)) {
      // The content last recorded under this name moved on to another name: a rotation, and
      // this is a new archive under the old name.
      select(name, *fingerprint);
      continue;
    }
    if (fingerprint_fields(*fingerprint).tail == fingerprint_fields(*last).tail) {
      // The gzip trailer, the CRC-32 and length of the data, is the recorded content's: the same
      // log compressed again or with its header rewritten. Done, and known by this content too.
      adopt(name, *fingerprint);
      continue;
    }
    path.assign(log_directory).append(name);
    switch (beginning_of(path, *fingerprint, *last)) {
      case Beginning::kAsRecorded:
        // Grown by an appended member, or rewritten after it was handled.
        report_changed_in_place(name, report_changed);
        break;
      case Beginning::kOther:
        // Another archive under a name used before, its old content gone from the listing: a
        // rotation after a missed run, or one that keeps a single archive.
        select(name, *fingerprint);
        break;
      case Beginning::kUnreadable:
        // Gone or unreadable since its fingerprint was taken: done by its name, as a recorded
        // name that cannot be read is.
        print_done(name, notice);
        break;
    }
  }
  appender.close();
  fingerprints.set_complete_length(appender.complete_length());
}

}  // namespace ketra
