// Test helpers for runs that meet their end at each moment of a kind.
#include "moment_util.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "app/run_driver.h"
#include "archive_util.h"

namespace ketra_test {

namespace fs = std::filesystem;

// archive_log picks each log by its index here, so the order must match its cases; an index past
// the last falls into its `default`.
const char* const kArchives[kArchiveCount] = {"ex0117052015.gz", "ex0118052015.gz",
                                              "ex0119052015.gz", "ex0120052015.gz"};

namespace {

// A line of ten fields: it goes to its day file and to the error report.
std::string malformed(int day, int second) {
  std::string line = log_line(day, "May", 2015, second, "/bad");
  // Goes in before the line's last character, so that whatever ended the line still ends it.
  line.insert(line.size() - 1, " \"extra\"");
  return line;
}

// The log of each archive.
std::string archive_log(int index) {
  std::string log;
  switch (index) {
    case 0:
      // Every third line, from i = 0, is of day 18: 18, 17, 17, 18 and so on, four lines of day 18
      // and eight of day 17.
      for (int i = 0; i < 12; ++i) log += log_line(i % 3 == 0 ? 18 : 17, "May", 2015, i, "/a");
      log += malformed(17, 50);
      log += log_line(18, "May", 2015, 51, "/a");
      break;
    case 1:
      for (int i = 0; i < 1500; ++i) {
        // The paths alone come to 1500 * 121 = 181500 bytes; the letter changes from line to line,
        // so lost or swapped lines would show in the day file.
        log +=
            log_line(18, "May", 2015, i, "/" + std::string(120, static_cast<char>('a' + i % 26)));
      }
      log += malformed(18, 1501);
      for (int i = 0; i < 5; ++i) log += log_line(19, "May", 2015, i, "/b");
      break;
    case 2:
      // The log stays empty, yet the archive still counts: the corpus expects a ledger line for it
      // too.
      break;
    default:
      for (int i = 0; i < 9; ++i) log += log_line(i % 2 == 0 ? 20 : 19, "May", 2015, i, "/c");
      log += malformed(20, 70);
      log += malformed(19, 71);
      break;
  }
  return log;
}

std::string masked_error_report(const std::string& report) {
  std::string masked;
  // Set by a record's "Anzahl ungleich 9:" line, so that the line after it is masked; otherwise
  // two runs at different times would leave reports that don't compare equal.
  bool stamp_next = false;
  for (std::size_t start = 0; start < report.size();) {
    std::size_t end = report.find("\r\n", start);
    // The end takes the "\r\n" along, so unmasked lines are copied byte for byte; a last line
    // without one runs to the end of the report.
    end = end == std::string::npos ? report.size() : end + 2;
    const std::string line = report.substr(start, end - start);
    masked += stamp_next ? "<date time>\r\n" : line;
    stamp_next = line.starts_with("Anzahl ungleich 9:");
    start = end;
  }
  return masked;
}

fs::path logs_of(const fs::path& store, int k) { return store / ("logs" + std::to_string(k)); }
fs::path run_of(const fs::path& store, int k) { return store / ("run" + std::to_string(k)); }

// The moments `first`, `first + stride`, ... of `kind`, `count` of them, run at once, each in a
// fresh directory under `base`; the runs whose moment came, in order.
std::vector<MomentRun> run_moments(const MomentKind& kind, int first, int count,
                                   const std::function<void(const fs::path&)>& prepare,
                                   const fs::path& base) {
  std::vector<ChildOptions> options;
  for (int i = 0; i < count; ++i) {
    // The number of calls let through before the fault, which also names the run's directory: from
    // 48 with stride 3 come 48, 51, 54 and so on.
    const int passes = first + i * kind.stride;
    prepare(base / std::to_string(passes));
    const ketra::Fault fault{kind.operation, kind.file, 0, passes, kind.action};
    // The fault is captured by value because the body runs only in run_at_once, when this loop's
    // variable is gone.
    options.push_back({.body = [fault] { return run_meeting_fault(fault); },
                       .directory = base / std::to_string(passes)});
  }
  const auto results = run_at_once(options);
  std::vector<MomentRun> runs;
  for (int i = 0; i < count; ++i) {
    // A dropped run makes the result shorter than `count`, which at_every_moment takes as the end
    // of the moments.
    if (results[i].status == kNotFired) continue;
    runs.push_back({first + i * kind.stride, options[i].directory, results[i]});
  }
  return runs;
}

}  // namespace

ResultFiles result_files(const fs::path& directory) {
  ResultFiles files;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".dls") && name != "ketra.err" && name != "ketra.shn" &&
        name != "ketra.fpr") {
      continue;
    }
    std::string bytes = read_file(entry.path());
    if (bytes.empty()) continue;
    files[name] = name == "ketra.err" ? masked_error_report(bytes) : bytes;
  }
  return files;
}

int ledger_lines(const fs::path& directory) {
  const std::string ledger = read_file(directory / "ketra.shn");
  int lines = 0;
  // Counts line ends, so a last line cut off before its "\r\n" is not counted: "a\r\nb" gives 1.
  // Each step of 2 passes the pair just found.
  for (std::size_t at = 0; (at = ledger.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  return lines;
}

namespace {

// The names of the archives, and their logs: kArchives, then `more` archives of June, each of
// a day and the first lines of the next.
std::vector<std::pair<std::string, std::string>> corpus_archives(int more) {
  std::vector<std::pair<std::string, std::string>> archives;
  for (int i = 0; i < kArchiveCount; ++i) archives.emplace_back(kArchives[i], archive_log(i));
  // Keep `more` at 29 or less: each archive also holds a line of day + 1, and June ends at 30. Day
  // 7 gives the name ex0107062015.gz.
  for (int day = 1; day <= more; ++day) {
    std::string log;
    for (int i = 0; i < 3; ++i) log += log_line(day, "Jun", 2015, i, "/d");
    log += log_line(day + 1, "Jun", 2015, 0, "/e");
    std::string name = "ex01";
    name += static_cast<char>('0' + day / 10);
    name += static_cast<char>('0' + day % 10);
    archives.emplace_back(name + "062015.gz", log);
  }
  return archives;
}

}  // namespace

ArchiveCorpus::ArchiveCorpus(int more) {
  const auto archives = corpus_archives(more);
  const int count = static_cast<int>(archives.size());
  // One entry more than there are archives, for k = 0; count() takes that one off again.
  files_.resize(count + 1);
  for (int k = 0; k <= count; ++k) {
    const fs::path logs = logs_of(store_.path(), k);
    fs::create_directories(logs);
    for (int i = 0; i < k; ++i) {
      write_archive(logs / archives[i].first, gzip_member(archives[i].second));
    }
    const fs::path run = run_of(store_.path(), k);
    fs::create_directories(run);
    write_file(run / "ketra.pfd", logs.string() + "\r\n");
    // One bad run leaves clean_ false for good while the loop goes on, so a test should check
    // clean() before it relies on files().
    clean_ &= run_ketra(run).status == 0 && ledger_lines(run) == k;
    files_[k] = result_files(run);
  }
}

void ArchiveCorpus::prepare(const fs::path& directory, int k) const {
  // Needed before the copy below, which fails on a file that already exists.
  fs::remove_all(directory);
  fs::create_directories(directory);
  if (k > 0) fs::copy(run_of(store_.path(), k), directory, fs::copy_options::recursive);
  // Must follow the copy, which brings the ketra.pfd of run k, naming only the first k archives.
  // With k = 2 of 4, the next run then finds two archives not yet handled.
  write_file(directory / "ketra.pfd", logs_of(store_.path(), count()).string() + "\r\n");
}

int run_meeting_fault(const ketra::Fault& fault) {
  ketra::arm_fault(fault);
  const int status = ketra::ketra_main({});
  // Reached only if the action lets ketra_main return; a run killed at its moment ends before
  // this, and its status comes from the parent's finish().
  return ketra::unfired_fault_count() == 0 ? status : kNotFired;
}

std::string moment_label(const MomentKind& kind, int passes) {
  // Both tables are indexed by the enum's value, so their order must follow the enums, and a new
  // enumerator needs its word here.
  static const char* const kOperations[] = {"open",   "read",   "write",   "sync",
                                            "rename", "thread", "truncate"};
  static const char* const kActions[] = {"fail", "kill before", "kill after", "SIGTERM at",
                                         "power cut at"};
  return std::string(kActions[static_cast<int>(kind.action)]) + " " +
         kOperations[static_cast<int>(kind.operation)] + " " + std::to_string(passes + 1) + " of " +
         kind.file;
}

std::vector<RunResult> run_at_once(const std::vector<ChildOptions>& runs) {
  std::vector<std::unique_ptr<Child>> children;
  // All children are started before the first is waited for, which is what makes them run side by
  // side.
  for (const auto& options : runs) children.push_back(std::make_unique<Child>(options));
  std::vector<RunResult> results;
  // Collected in the order of starting, not of ending, so that results[i] belongs to runs[i]; the
  // callers rely on this.
  for (auto& child : children) {
    const int status = child->finish();
    results.push_back({status, child->output(), child->error_output()});
  }
  return results;
}

int at_every_moment(const MomentKind& kind, const std::function<void(const fs::path&)>& prepare,
                    const std::function<void(const MomentRun&)>& check_left,
                    const ResultFiles& expected) {
  constexpr int kBatch = 16;
  constexpr int kMostMoments = 1000;
  const fs::path base = fs::current_path() / "moments";
  for (int batch = 0; batch * kBatch < kMostMoments; ++batch) {
    // Each batch goes on where the last one stopped: with stride 3, batch 0 covers 0 to 45 passes
    // and batch 1 starts at 48.
    const std::vector<MomentRun> runs =
        run_moments(kind, batch * kBatch * kind.stride, kBatch, prepare, base);
    std::vector<ChildOptions> again;
    for (const MomentRun& run : runs) {
      SCOPED_TRACE(moment_label(kind, run.passes) + "\n" + run.result.output);
      // Must look before the next run starts, since that run works in the same directory and
      // changes what was left.
      check_left(run);
      again.push_back({.program = {KETRA_BINARY}, .directory = run.directory});
    }
    const auto nexts = run_at_once(again);
    for (std::size_t i = 0; i < runs.size(); ++i) {
      SCOPED_TRACE(moment_label(kind, runs[i].passes) + "\n" + runs[i].result.output +
                   "\nthe next run:\n" + nexts[i].output);
      EXPECT_EQ(nexts[i].status, 0);
      EXPECT_EQ(result_files(runs[i].directory), expected);
    }
    fs::remove_all(base);
    const int met = static_cast<int>(runs.size());
    // A batch not full means that the calls ran out. With 5 met in batch 2 the count is 2 * 16 + 5
    // = 37; if the moments fill a batch exactly, the next one meets 0 and ends the loop.
    if (met < kBatch) return batch * kBatch + met;
  }
  // Reached only when every batch was full, so a run whose calls don't run out fails the test
  // rather than looping on.
  ADD_FAILURE() << moment_label(kind, 0) << ": more than " << kMostMoments << " moments";
  return kMostMoments;
}

}  // namespace ketra_test
