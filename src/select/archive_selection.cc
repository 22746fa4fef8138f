// The choice of the run's archives by name and content.
#include "select/archive_selection.h"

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
      list.push_back(name);
      if (fingerprint) {
        state.count_selected(*fingerprint);
        fingerprints.keep(name, *fingerprint);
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
      appender.append(*fingerprint, name);
      state.count_line(*fingerprint, name);
      print_done(name, notice);
      continue;
    }
    if (state.listed_under_other_name(*last, name)) {
      // The content last recorded under this name moved on to another name: a rotation, and
      // this is a new archive under the old name.
      list.push_back(name);
      state.count_selected(*fingerprint);
      fingerprints.keep(name, *fingerprint);
      continue;
    }
    report_changed_in_place(name, report_changed);
  }
  appender.close();
  fingerprints.set_complete_length(appender.complete_length());
}

}  // namespace ketra
