// Every archive's lines reach the day files and the error report exactly once, whatever ends a
// run: a run killed (SIGKILL) or sent SIGTERM at each moment of a given kind, then run again,
// leaves the files of a clean run. The run meets its end in a forked child, through the fault
// seam; the next run is the real binary.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/run_driver.h"
#include "archive_util.h"
#include "platform/fault_seam.h"
#include "run_util.h"

namespace ketra {
namespace {

namespace fs = std::filesystem;
using ketra_test::gzip_member;
using ketra_test::log_line;
using ketra_test::read_file;
using ketra_test::run_ketra;
using ketra_test::ScopedTempDir;
using ketra_test::write_archive;
using ketra_test::write_file;

// The archives of every run, in the order a run handles them.
const char* const kArchives[] = {"ex0117052015.gz", "ex0118052015.gz", "ex0119052015.gz",
                                 "ex0120052015.gz"};
constexpr int kArchiveCount = 4;

// A line of ten fields: it goes to its day file and to the error report.
std::string malformed(int day, int second) {
  std::string line = log_line(day, "May", 2015, second, "/bad");
  line.insert(line.size() - 1, " \"extra\"");
  return line;
}

// The log of each archive: days that alternate, so that the day file changes inside the line
// loop; malformed lines after a good one; a day of more than one channel buffer; and an archive
// that gives no data.
std::string archive_log(int index) {
  std::string log;
  switch (index) {
    case 0:
      for (int i = 0; i < 12; ++i) log += log_line(i % 3 == 0 ? 18 : 17, "May", 2015, i, "/a");
      log += malformed(17, 50);
      log += log_line(18, "May", 2015, 51, "/a");
      break;
    case 1:
      for (int i = 0; i < 1500; ++i) {
        log +=
            log_line(18, "May", 2015, i, "/" + std::string(120, static_cast<char>('a' + i % 26)));
      }
      log += malformed(18, 1501);
      for (int i = 0; i < 5; ++i) log += log_line(19, "May", 2015, i, "/b");
      break;
    case 2:
      break;
    default:
      for (int i = 0; i < 9; ++i) log += log_line(i % 2 == 0 ? 20 : 19, "May", 2015, i, "/c");
      log += malformed(20, 70);
      log += malformed(19, 71);
      break;
  }
  return log;
}

// The files that hold the lines, by name; empty files left out (a rollback leaves a day file it
// created at 0 bytes). The date and time line of each malformed-line record is masked.
using Files = std::map<std::string, std::string>;

std::string masked_error_report(const std::string& report) {
  std::string masked;
  bool stamp_next = false;
  for (std::size_t start = 0; start < report.size();) {
    std::size_t end = report.find("\r\n", start);
    end = end == std::string::npos ? report.size() : end + 2;
    const std::string line = report.substr(start, end - start);
    masked += stamp_next ? "<date time>\r\n" : line;
    stamp_next = line.starts_with("Anzahl ungleich 9:");
    start = end;
  }
  return masked;
}

Files result_files(const fs::path& directory) {
  Files files;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".dls") && name != "ketra.err" && name != "ketra.shn") continue;
    std::string bytes = read_file(entry.path());
    if (bytes.empty()) continue;
    files[name] = name == "ketra.err" ? masked_error_report(bytes) : bytes;
  }
  return files;
}

int ledger_lines(const fs::path& directory) {
  const std::string ledger = read_file(directory / "ketra.shn");
  int lines = 0;
  for (std::size_t at = 0; (at = ledger.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  return lines;
}

// The files of a clean run of the first k archives, for every k (k = kArchiveCount: all of
// them), and the log directory of all the archives. Made once for the suite.
Files g_prefix_files[kArchiveCount + 1];
fs::path g_all_logs;

// A fresh working directory `directory` for all the archives.
void prepare_working_directory(const fs::path& directory) {
  fs::remove_all(directory);
  fs::create_directories(directory);
  write_file(directory / "ketra.pfd", g_all_logs.string() + "\r\n");
}

class ExactlyOnce : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    store_ = new ScopedTempDir;
    for (int k = 0; k <= kArchiveCount; ++k) {
      const fs::path logs = store_->path() / ("logs" + std::to_string(k));
      fs::create_directories(logs);
      for (int i = 0; i < k; ++i) write_archive(logs / kArchives[i], gzip_member(archive_log(i)));
      const fs::path run = store_->path() / ("run" + std::to_string(k));
      fs::create_directories(run);
      write_file(run / "ketra.pfd", logs.string() + "\r\n");
      clean_status_ &= run_ketra(run).status == 0 && ledger_lines(run) == k;
      g_prefix_files[k] = result_files(run);
    }
    g_all_logs = store_->path() / ("logs" + std::to_string(kArchiveCount));
  }
  static void TearDownTestSuite() {
    delete store_;
    store_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(clean_status_); }

  static ScopedTempDir* store_;
  static bool clean_status_;
  ScopedTempDir dir_;
};

ScopedTempDir* ExactlyOnce::store_ = nullptr;
bool ExactlyOnce::clean_status_ = true;

// The child's exit status when its fault never fired: the run had no such moment left.
constexpr int kNotFired = 99;

// A run in the current directory that meets `fault`.
int run_meeting_fault(const Fault& fault) {
  arm_fault(fault);
  const int status = ketra_main({});
  return unfired_fault_count() == 0 ? status : kNotFired;
}

// A kind of moment: the calls of an operation on a file ("*": on any file), every `stride`th
// of them in turn, each met with `action`.
struct MomentKind {
  FaultOperation operation;
  const char* file;
  int stride;
  FaultAction action;
};

std::string label(const MomentKind& kind, int passes) {
  static const char* const kOperations[] = {"open",   "read",   "write",   "sync",
                                            "rename", "thread", "truncate"};
  static const char* const kActions[] = {"fail", "kill before", "kill after", "SIGTERM at"};
  return std::string(kActions[static_cast<int>(kind.action)]) + " " +
         kOperations[static_cast<int>(kind.operation)] + " " + std::to_string(passes + 1) + " of " +
         kind.file;
}

// A run that met its moment, in a working directory of its own.
struct MomentRun {
  int passes;
  fs::path directory;
  ketra_test::RunResult result;
};

// Starts one child per entry at once and collects each one's status and console.
std::vector<ketra_test::RunResult> run_at_once(const std::vector<ketra_test::ChildOptions>& runs) {
  std::vector<std::unique_ptr<ketra_test::Child>> children;
  for (const auto& options : runs) children.push_back(std::make_unique<ketra_test::Child>(options));
  std::vector<ketra_test::RunResult> results;
  for (auto& child : children) {
    const int status = child->finish();
    results.push_back({status, child->output()});
  }
  return results;
}

// The moments `first`, `first + stride`, ... of `kind`, `count` of them, run at once, each in a
// fresh directory under `base`; the runs whose moment came, in order.
std::vector<MomentRun> run_moments(const MomentKind& kind, int first, int count,
                                   const fs::path& base) {
  std::vector<ketra_test::ChildOptions> options;
  for (int i = 0; i < count; ++i) {
    const int passes = first + i * kind.stride;
    prepare_working_directory(base / std::to_string(passes));
    const Fault fault{kind.operation, kind.file, 0, passes, kind.action};
    options.push_back({.body = [fault] { return run_meeting_fault(fault); },
                       .directory = base / std::to_string(passes)});
  }
  const auto results = run_at_once(options);
  std::vector<MomentRun> runs;
  for (int i = 0; i < count; ++i) {
    if (results[i].status == kNotFired) continue;
    runs.push_back({first + i * kind.stride, options[i].directory, results[i]});
  }
  return runs;
}

// The moments of `kind` in turn, a batch at a time, until the run has no such moment left.
// `check_left` sees what each run that met its moment left; then the next run in the same
// directory must complete and leave the files of a clean run. Returns the number of moments.
template <typename Check>
int at_every_moment(const MomentKind& kind, Check check_left) {
  constexpr int kBatch = 16;
  constexpr int kMostMoments = 1000;
  const fs::path base = fs::current_path() / "moments";
  for (int batch = 0; batch * kBatch < kMostMoments; ++batch) {
    const std::vector<MomentRun> runs =
        run_moments(kind, batch * kBatch * kind.stride, kBatch, base);
    std::vector<ketra_test::ChildOptions> again;
    for (const MomentRun& run : runs) {
      SCOPED_TRACE(label(kind, run.passes) + "\n" + run.result.output);
      check_left(run);
      again.push_back({.program = {KETRA_BINARY}, .directory = run.directory});
    }
    const auto nexts = run_at_once(again);
    for (std::size_t i = 0; i < runs.size(); ++i) {
      SCOPED_TRACE(label(kind, runs[i].passes) + "\n" + runs[i].result.output +
                   "\nthe next run:\n" + nexts[i].output);
      EXPECT_EQ(nexts[i].status, 0);
      EXPECT_EQ(result_files(runs[i].directory), g_prefix_files[kArchiveCount]);
    }
    fs::remove_all(base);
    const int met = static_cast<int>(runs.size());
    if (met < kBatch) return batch * kBatch + met;
  }
  ADD_FAILURE() << label(kind, 0) << ": more than " << kMostMoments << " moments";
  return kMostMoments;
}

// The moments of a run that are met with `action`: every write of each file that holds lines,
// the ledger and the journal; every sync and every truncation; every `stride`th write of all,
// for the work files, the run log and the commands that write them.
std::vector<MomentKind> moments_met_with(FaultAction action, int stride) {
  std::vector<MomentKind> kinds;
  for (const char* file : {"20150517.dls", "20150518.dls", "20150519.dls", "20150520.dls",
                           "ketra.err", "ketra.shn", "ketra.jnl"}) {
    kinds.push_back({FaultOperation::kWrite, file, 1, action});
  }
  kinds.push_back({FaultOperation::kSync, "*", 1, action});
  kinds.push_back({FaultOperation::kTruncate, "*", 1, action});
  kinds.push_back({FaultOperation::kWrite, "*", stride, action});
  return kinds;
}

TEST_F(ExactlyOnce, AKilledRunAndTheNextLeaveEveryLineOnce) {
  for (const FaultAction action : {FaultAction::kKillBefore, FaultAction::kKillAfter}) {
    for (const MomentKind& kind : moments_met_with(action, 7)) {
      const int moments = at_every_moment(
          kind, [](const MomentRun& run) { EXPECT_EQ(run.result.status, 128 + SIGKILL); });
      EXPECT_GT(moments, 0) << label(kind, 0);
    }
  }
}

TEST_F(ExactlyOnce, ARunEndedBySigtermLeavesWholeArchivesOnly) {
  // Every write of all: a signal that cuts a command short must still end the run as a break.
  for (const MomentKind& kind : moments_met_with(FaultAction::kTerminate, 1)) {
    const int moments = at_every_moment(kind, [](const MomentRun& run) {
      // A signal that comes while the ending closes the files finds no statement left.
      EXPECT_TRUE(run.result.status == 130 || run.result.status == 0) << run.result.status;
      // Put back inside the run: the archives recorded are there whole, and nothing else.
      const int recorded = ledger_lines(run.directory);
      ASSERT_LE(recorded, kArchiveCount);
      EXPECT_EQ(result_files(run.directory), g_prefix_files[recorded]);
      EXPECT_EQ(read_file(run.directory / "ketra.jnl"), "");
    });
    EXPECT_GT(moments, 0) << label(kind, 0);
  }
}

TEST_F(ExactlyOnce, ARunKilledWhilePuttingBackIsPutBackByTheNext) {
  // The first run is killed in the second archive's line loop, after a full buffer of its day
  // reached the day file.
  const Fault in_line_loop{FaultOperation::kWrite, "20150518.dls", 0, 5, FaultAction::kKillAfter};
  const fs::path work = fs::current_path() / "work";
  for (const FaultAction action : {FaultAction::kKillBefore, FaultAction::kKillAfter}) {
    for (int passes = 0;; ++passes) {
      SCOPED_TRACE(passes);
      prepare_working_directory(work);
      const auto killed = ketra_test::run_child(
          {.body = [&] { return run_meeting_fault(in_line_loop); }, .directory = work});
      ASSERT_EQ(killed.status, 128 + SIGKILL);
      // The journal may still hold the first archive's entry, recorded behind the second.
      ASSERT_NE(read_file(work / "ketra.jnl").find("ex0118052015.gz\r\n"), std::string::npos);
      // The next run is killed at one of its truncations: while it puts the files back, or
      // later, when it empties the journal of an archive it recorded.
      const Fault truncation{FaultOperation::kTruncate, "*", 0, passes, action};
      const auto replay = ketra_test::run_child(
          {.body = [&] { return run_meeting_fault(truncation); }, .directory = work});
      if (replay.status == kNotFired) {
        EXPECT_GT(passes, 2);
        break;
      }
      EXPECT_EQ(replay.status, 128 + SIGKILL);
      const auto last = run_ketra(work);
      EXPECT_EQ(last.status, 0) << last.output;
      EXPECT_EQ(result_files(work), g_prefix_files[kArchiveCount]);
    }
  }
}

}  // namespace
}  // namespace ketra
